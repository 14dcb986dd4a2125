#include "bench/bench_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

#include "platform/files.h"
#include "questionnaire/model.h"

extern char** environ;

namespace kavrel::bench {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kResponseRecordBytes = 50;
constexpr std::size_t kStatsFileBytes = 1000;

std::string TextLine(int question, int line) {
  char text[96];
  std::snprintf(text, sizeof text,
                "* Question %2d, line %6d: how would you rate this part of "
                "the board?\r\n",
                question, line);
  return text;
}

std::string ChoiceLine(int question, int choice, int next) {
  char text[96];
  std::snprintf(text, sizeof text,
                "+%d,Choice %c of question %2d: yes, more or less, now and "
                "then\r\n",
                next, 'A' + choice, question);
  return text;
}

}  // namespace

std::string QuestionnaireText(int questions, int choices, int text_lines) {
  std::string text = "A questionnaire laid out for the benchmarks.\r\n\r\n";
  for (int q = 1; q <= questions; ++q) {
    int next = q < questions ? q + 1 : 0;
    for (int l = 1; l <= text_lines; ++l) text += TextLine(q, l);
    for (int c = 0; c < choices; ++c) text += ChoiceLine(q, c, next);
    text += "\r\n";
  }
  return text;
}

int TextLinesForSize(int questions, int choices, std::size_t bytes) {
  // Every text line has the same length, so the size grows by the same
  // step with each line added to every question.
  std::size_t base = QuestionnaireText(questions, choices, 0).size();
  std::size_t step = QuestionnaireText(questions, choices, 1).size() - base;
  if (bytes <= base) return 0;
  return static_cast<int>((bytes - base + step - 1) / step);
}

std::string ExclusionText(int names) {
  std::string text;
  char line[32];
  for (int i = 1; i <= names; ++i) {
    std::snprintf(line, sizeof line, "Caller %06d\r\n", i);
    text += line;
  }
  return text;
}

std::string ResponseBytes(int records) {
  std::string bytes(kResponseRecordBytes * static_cast<std::size_t>(records),
                    '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    bytes[i] = static_cast<char>(1 + (i / kResponseRecordBytes + i) % 10);
  }
  return bytes;
}

std::string StatsBytes(int questions, int choices) {
  std::string bytes(kStatsFileBytes, '\0');
  for (int q = 0; q < questions; ++q) {
    for (int c = 0; c < choices; ++c) {
      std::uint16_t count =
          static_cast<std::uint16_t>(1 + (q * 7 + c * 3) % 40);
      bytes[20 * q + 2 * c] = static_cast<char>(count & 0xFF);
      bytes[20 * q + 2 * c + 1] = static_cast<char>(count >> 8);
    }
  }
  return bytes;
}

void LoadBenchQuestionnaire(const std::string& path) {
  Error unread;
  LoadQuestionnaireFile(path, nullptr, &unread);
}

namespace {

// The choice letter AnsweringSteps picks at question `q` (from 0).
int ChoiceAt(int q, int choices, int first_choice) {
  return (first_choice + q) % choices;
}

// A visit under way: its program, the caller's end of its line, the step
// it waits for and what came on the line since the last step's text.
struct Caller {
  Visit* visit = nullptr;
  pid_t pid = -1;
  int line = -1;
  std::size_t step = 0;
  std::string unmatched;
  Clock::time_point start;
  Clock::time_point progress;  // the start, then the last step's text
};

double MillisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start)
      .count();
}

// The peak resident memory of the running process `pid`: VmHWM of
// /proc/PID/status, in kilobytes; 0 when it cannot be read.
long ResidentPeakKilobytes(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  const std::string text{std::istreambuf_iterator<char>(in), {}};
  const std::size_t at = text.find("VmHWM:");
  if (at == std::string::npos) return 0;
  return std::strtol(text.c_str() + at + 6, nullptr, 10);
}

// Starts `visit`'s program for `*caller`, which must be free.
bool Start(Visit* visit, Caller* caller, std::string* err) {
  if (!visit->record_path.empty()) {
    std::ofstream out(visit->record_path, std::ios::binary | std::ios::trunc);
    if (!(out << visit->record) || !out.flush()) {
      *err = "cannot write " + visit->record_path;
      return false;
    }
  }
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
    *err = "socketpair failed";
    return false;
  }
  std::vector<char*> args;
  args.reserve(visit->argv.size() + 1);
  for (std::string& arg : visit->argv) args.push_back(arg.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, visit->dir.c_str());
  posix_spawn_file_actions_adddup2(&actions, pair[1], 0);
  posix_spawn_file_actions_adddup2(&actions, pair[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const Clock::time_point start = Clock::now();
  pid_t pid = -1;
  int error =
      posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pair[1]);
  if (error != 0) {
    close(pair[0]);
    *err = "cannot start " + visit->argv[0];
    return false;
  }
  fcntl(pair[0], F_SETFL, fcntl(pair[0], F_GETFL) | O_NONBLOCK);
  *caller = Caller{visit, pid, pair[0], 0, "", start, start};
  visit->arrived_ms.clear();
  return true;
}

// Types the keys of every step whose text has come, in order.
void Answer(Caller* caller) {
  Visit& visit = *caller->visit;
  while (caller->step < visit.steps.size()) {
    const Step& step = visit.steps[caller->step];
    const std::size_t at = caller->unmatched.find(step.awaited);
    if (at == std::string::npos) {
      // Only the end can still begin the awaited text.
      const std::size_t keep = step.awaited.size() - 1;
      if (caller->unmatched.size() > keep) {
        caller->unmatched.erase(0, caller->unmatched.size() - keep);
      }
      return;
    }
    caller->progress = Clock::now();
    visit.arrived_ms.push_back(MillisecondsSince(caller->start));
    if (caller->step + 1 == visit.steps.size()) {
      visit.peak_kb = ResidentPeakKilobytes(caller->pid);
    }
    caller->unmatched.erase(0, at + step.awaited.size());
    if (!step.keys.empty() && send(caller->line, step.keys.data(),
                                   step.keys.size(), MSG_NOSIGNAL) < 0) {
      return;  // the program has gone: its end tells the rest
    }
    ++caller->step;
  }
  caller->unmatched.clear();
}

// Takes what came on the line; true at its end, once the program has.
bool Read(Caller* caller) {
  char buffer[65536];
  for (;;) {
    ssize_t got = read(caller->line, buffer, sizeof buffer);
    if (got > 0) {
      caller->unmatched.append(buffer, static_cast<std::size_t>(got));
      Answer(caller);
      continue;
    }
    if (got < 0 && (errno == EAGAIN || errno == EINTR)) return false;
    return true;
  }
}

// Waits for the end of the visit's program and checks that it went
// through every step and ended with 0.
bool Finish(Caller* caller, std::string* err) {
  Visit& visit = *caller->visit;
  close(caller->line);
  int status = 0;
  if (waitpid(caller->pid, &status, 0) != caller->pid) status = -1;
  visit.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  caller->visit = nullptr;
  if (caller->step < visit.steps.size()) {
    *err = visit.argv[0] + ": \"" + visit.steps[caller->step].awaited +
           "\" did not come";
    return false;
  }
  if (visit.code != 0) {
    *err = visit.argv[0] + " ended with " + std::to_string(visit.code);
    return false;
  }
  return true;
}

}  // namespace

std::vector<Step> AnsweringSteps(int questions, int choices, int first_choice) {
  std::vector<Step> steps = {{"Select: ", "1"}, {"Select: ", "a"}};
  for (int q = 0; q < questions; ++q) {
    const char letter =
        static_cast<char>('a' + ChoiceAt(q, choices, first_choice));
    steps.push_back({"Select: ", std::string(1, letter)});
    steps.push_back({"[Yes]/No?", "\r"});
  }
  steps.push_back({"Thank you for answering this questionnaire.", ""});
  steps.push_back({"Press a key to continue", " "});
  steps.push_back({"Select: ", "q"});
  steps.push_back({"Select: ", "q"});
  return steps;
}

std::size_t ThankYouStep(int questions) {
  return kFirstQuestionStep + 2 * static_cast<std::size_t>(questions);
}

namespace {

// The nodes `first`, `first` + `stride`... of RunVisits, on one thread:
// each node's visits one after another. A visit that fails clears `*ok`,
// which stops every thread's visits; the first failure goes into `*err`.
void RunNodes(std::vector<Visit>* visits, std::size_t nodes, std::size_t first,
              std::size_t stride, std::atomic<bool>* ok, std::mutex* failure,
              std::string* err) {
  constexpr double kStepLimitMs = 60000;
  std::vector<std::size_t> mine;
  for (std::size_t node = first; node < nodes; node += stride) {
    mine.push_back(node);
  }
  std::vector<Caller> callers(mine.size());
  // The next visit of each node.
  std::vector<std::size_t> next(mine);
  std::vector<pollfd> lines;
  std::vector<Caller*> of;
  auto fail = [&](const std::string& why) {
    std::lock_guard<std::mutex> hold(*failure);
    if (ok->exchange(false)) *err = why;
  };
  for (;;) {
    lines.clear();
    of.clear();
    for (std::size_t n = 0; n < callers.size(); ++n) {
      Caller& caller = callers[n];
      if (caller.visit == nullptr && *ok && next[n] < visits->size()) {
        std::string why;
        if (!Start(&(*visits)[next[n]], &caller, &why)) fail(why);
        next[n] += nodes;
      }
      if (caller.visit != nullptr) {
        lines.push_back({caller.line, POLLIN, 0});
        of.push_back(&caller);
      }
    }
    if (lines.empty()) break;
    if (poll(lines.data(), lines.size(), 100) < 0 && errno != EINTR) {
      fail("poll failed");
    }
    for (std::size_t i = 0; i < lines.size(); ++i) {
      Caller* caller = of[i];
      // A visit that failed stops the others; one stuck is ended.
      if (!*ok || (lines[i].revents == 0 &&
                   MillisecondsSince(caller->progress) > kStepLimitMs)) {
        kill(caller->pid, SIGKILL);
      } else if (lines[i].revents == 0 || !Read(caller)) {
        continue;
      }
      std::string why;
      if (!Finish(caller, &why)) fail(why);
    }
  }
}

}  // namespace

bool RunVisits(std::vector<Visit>* visits, int nodes, double* elapsed_ms,
               std::string* err) {
  // Callers typed by one thread for every few nodes, so that the typing
  // keeps up with the doors on every core they have.
  const auto node_count = static_cast<std::size_t>(nodes);
  const std::size_t threads = std::min<std::size_t>(
      node_count, std::max(1u, std::thread::hardware_concurrency() / 4));
  std::atomic<bool> ok = true;
  std::mutex failure;
  std::vector<std::thread> typing;
  const Clock::time_point start = Clock::now();
  for (std::size_t t = 0; t < threads; ++t) {
    typing.emplace_back(RunNodes, visits, node_count, t, threads, &ok, &failure,
                        err);
  }
  for (std::thread& thread : typing) thread.join();
  *elapsed_ms = MillisecondsSince(start);
  return ok;
}

std::string SqliteSchema() {
  return "PRAGMA journal_mode = WAL;"
         "CREATE TABLE counters (id INTEGER PRIMARY KEY, n INTEGER NOT NULL);"
         "WITH RECURSIVE i(id) AS (SELECT 0 UNION ALL SELECT id + 1 FROM i "
         "WHERE id < 499) INSERT INTO counters SELECT id, 0 FROM i;"
         "CREATE TABLE callers (name TEXT PRIMARY KEY);"
         "CREATE TABLE responses (record BLOB NOT NULL);";
}

std::string SqliteAnswering(std::string_view name, int questions, int choices,
                            int first_choice) {
  std::string ids, record;
  char hex[8];
  for (int q = 0; q < questions; ++q) {
    const int choice = ChoiceAt(q, choices, first_choice);
    ids += (q == 0 ? "" : ",") + std::to_string(q * choices + choice);
    std::snprintf(hex, sizeof hex, "%02x", choice + 1);
    record += hex;
  }
  record.resize(2 * kResponseRecordBytes, '0');
  return "PRAGMA synchronous = FULL; BEGIN IMMEDIATE;"
         "INSERT INTO callers VALUES ('" +
         std::string(name) +
         "');"
         "UPDATE counters SET n = n + 1 WHERE id IN (" +
         ids +
         ");"
         "INSERT INTO responses VALUES (x'" +
         record + "'); COMMIT;";
}

}  // namespace kavrel::bench
