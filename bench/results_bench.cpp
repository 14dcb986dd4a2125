// The results of a 50 x 10 questionnaire sent to a caller: every
// character through SendLine and the driver to a socketpair, whose other
// end a caller thread reads, answering each pause with a key.
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "bench/bench_support.h"
#include "benchmark/benchmark.h"
#include "door/settings.h"
#include "platform/files.h"
#include "platform/line.h"
#include "platform/wait.h"
#include "questionnaire/model.h"
#include "questionnaire/results.h"
#include "terminal/screen_texts.h"
#include "terminal/state.h"
#include "tests/fixtures.h"

namespace kavrel::bench {
namespace {

constexpr std::string_view kPrompts[] = {"More? [Yes]/No",
                                         "Press a key to continue"};

// The caller's end of the line: reads everything until the door's end is
// shut, and types a space at every prompt that waits for a key.
struct Caller {
  int fd = -1;
  std::atomic<long long> received{0};
  std::thread thread;
};

// Types one key for each whole prompt in `*pending`, then keeps only a
// tail that may hold the start of the next one.
void AnswerPrompts(Caller* caller, std::string* pending) {
  for (;;) {
    std::size_t at = std::string::npos;
    std::size_t length = 0;
    for (std::string_view prompt : kPrompts) {
      std::size_t found = pending->find(prompt);
      if (found < at) {
        at = found;
        length = prompt.size();
      }
    }
    if (at == std::string::npos) break;
    pending->erase(0, at + length);
    char key = ' ';
    if (write(caller->fd, &key, 1) != 1) return;
  }
  if (pending->size() > 32) pending->erase(0, pending->size() - 32);
}

void ReadLine(Caller* caller) {
  std::string pending;
  char buffer[65536];
  for (;;) {
    ssize_t got = read(caller->fd, buffer, sizeof buffer);
    if (got <= 0) return;
    caller->received += got;
    pending.append(buffer, static_cast<std::size_t>(got));
    AnswerPrompts(caller, &pending);
  }
}

// The argument is the caller's screen length: 24 pauses about every 21
// lines, 255 shows the output path with few pauses.
void BM_ShowResults(benchmark::State& state) {
  testing::TempDir dir;
  testing::WriteFile(dir.File("BENCH.QNR"), QuestionnaireText(50, 10, 2));
  testing::WriteFile(dir.File("BENCH.STS"), StatsBytes(50, 10));
  SetSettings(DoorSettings{});
  LoadBenchQuestionnaire(dir.File("BENCH.QNR"));
  StartCallerTerminal(true,
                      PageLengthFor(static_cast<std::uint8_t>(state.range(0))));
  InitScreenTexts();

  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) {
    state.SkipWithError("socketpair failed");
    return;
  }
  platform::InstallSignalHandlers();
  platform::LineAttach(fds[1], fds[1]);
  Caller caller;
  caller.fd = fds[0];
  caller.thread = std::thread(ReadLine, &caller);

  for (auto _ : state) ShowResults(dir.File(std::string(kPrefix)));

  shutdown(fds[1], SHUT_RDWR);
  caller.thread.join();
  close(fds[0]);
  close(fds[1]);
  state.SetBytesProcessed(caller.received.load());
  ClearQuestionnaire();
}
BENCHMARK(BM_ShowResults)->Arg(24)->Arg(255)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kavrel::bench
