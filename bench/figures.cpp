// The door's figures at the host's limits, printed as one table with each
// figure's target. Every figure is a ratio of two measurements taken side
// by side in this run, each a median of repeated runs, so that a busy
// machine moves both sides alike. Whole visits run the built door through
// the test harness; timed runs start it as a board would. The exit code is
// 1 when a target is missed.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "records/response.h"
#include "tests/fixtures.h"
#include "tests/harness.h"

extern char** environ;

namespace kavrel::bench {
namespace {

using Clock = std::chrono::steady_clock;
using testing::DoorProcess;
using testing::TempDir;
using testing::WriteFile;

constexpr double kMegabyte = 1 << 20;

struct Row {
  std::string figure;
  std::string measured;
  std::string target;
  bool met = false;
  std::string detail;  // the two sides of the ratio
};

std::string Format(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

double Milliseconds(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// Runs `argv` (the first looked up in PATH) in `dir` with standard input,
// output and error on /dev/null. Returns the wall time from its start to
// its end in milliseconds, or -1 when it did not end with exit code 0.
double TimedRun(const std::string& dir, std::vector<std::string> argv) {
  std::vector<char*> args;
  for (std::string& arg : argv) args.push_back(arg.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  auto start = Clock::now();
  pid_t pid = -1;
  int status = -1;
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) ==
      0) {
    waitpid(pid, &status, 0);
  }
  auto end = Clock::now();
  posix_spawn_file_actions_destroy(&actions);
  bool ok = pid > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return ok ? Milliseconds(end - start) : -1;
}

// Wall time of `kavrel -W<prefix>` in `dir`, as TimedRun.
double TimeReport(const TempDir& dir, const std::string& prefix) {
  return TimedRun(dir.path(), {KAVREL_BINARY, "-W" + prefix});
}

// Medians of `a` and `b`, run in turn `runs` times after one run of each
// that is not counted; false when a run failed.
bool SideBySide(int runs, const std::function<double()>& a,
                const std::function<double()>& b, double* median_a,
                double* median_b) {
  if (a() < 0 || b() < 0) return false;
  std::vector<double> as, bs;
  for (int i = 0; i < runs; ++i) {
    as.push_back(a());
    bs.push_back(b());
    if (as.back() < 0 || bs.back() < 0) return false;
  }
  *median_a = Median(as);
  *median_b = Median(bs);
  return true;
}

// The processor time the process has used, in nanoseconds.
double CpuNanoseconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
  double on_cpu = -1;
  in >> on_cpu;
  return on_cpu;
}

// A counter of /proc/PID/io ("syscw": write system calls, "wchar": bytes).
long long IoCounter(pid_t pid, const std::string& name) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/io");
  std::string key;
  long long value = 0;
  while (in >> key >> value) {
    if (key == name + ":") return value;
  }
  return -1;
}

Row Failed(const std::string& figure, const std::string& target,
           const std::string& why) {
  return {figure, "-", target, false, why};
}

// A visit's data: a menu of nine entries, a 50 x 10 questionnaire with its
// stats file and exclusion list, and a caller with ANSI and 24 lines.
void LayOutVisit(const TempDir& dir) {
  std::string menu = "; the benchmark's menu\r\n";
  for (char key = '1'; key <= '9'; ++key) {
    menu += std::string("*") + key + "-Questionnaire number " + key + "\r\n" +
            std::string(kPrefix) + "\r\n";
  }
  WriteFile(dir.File("kavrel.mnu"), menu);
  WriteFile(dir.File("BENCH.QNR"), QuestionnaireText(50, 10, 3));
  WriteFile(dir.File("BENCH.STS"), StatsBytes(50, 10));
  WriteFile(dir.File("BENCH.XCL"), ExclusionText(10));
  WriteFile(dir.File("lastuser.bbs"),
            testing::UserRecordBytes("Bench Caller", 2400, true, 24));
}

// The door at its menu with the sysop watching: the line is a socketpair,
// the local console a pty.
testing::DoorOptions WatchedVisit() {
  testing::DoorOptions options;
  options.local_console = true;
  return options;
}

// 1. An idle caller costs nothing: the door's processor time over three
// windows of 3 s at the menu, as a share of each window's wall time.
Row WaitingAtTheMenu() {
  const std::string figure = "1 processor time waiting 3 s at the menu";
  const std::string target = "<= 1 %";
  TempDir dir;
  LayOutVisit(dir);
  DoorProcess door(dir.path(), WatchedVisit());
  if (!door.WaitFor(")uit this voting system") || !door.WaitIdle()) {
    return Failed(figure, target, "the menu did not come");
  }
  std::vector<double> shares, cpu_ms;
  for (int window = 0; window < 3; ++window) {
    double cpu_before = CpuNanoseconds(door.pid());
    auto start = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(3));
    double cpu_after = CpuNanoseconds(door.pid());
    double wall_ms = Milliseconds(Clock::now() - start);
    if (cpu_before < 0 || cpu_after < 0) {
      return Failed(figure, target, "no /proc/PID/schedstat");
    }
    cpu_ms.push_back((cpu_after - cpu_before) / 1e6);
    shares.push_back(cpu_ms.back() / wall_ms * 100);
  }
  door.HangUp();
  door.WaitExit();
  double share = Median(shares);
  return {figure, Format("%.3f %%", share), target, share <= 1,
          Format("%.2f ms of processor time in 3 s", Median(cpu_ms))};
}

// 2. Each screen goes out in as few writes as the line allows: the write
// system calls of the door (line and local console together) from the key
// that asks for a screen to the next key wait.
std::vector<Row> WritesPerScreen() {
  const std::string target = "<= 2";
  struct Screen {
    std::string figure;
    std::string keys;        // typed first, not counted
    std::string key;         // asks for the screen
    std::string last_words;  // shown at the screen's end
  };
  const std::vector<Screen> screens = {
      {"2 writes for one questionnaire screen", "", "1",
       ")uit to questionnaire menu"},
      {"2 writes for one menu screen", "", "q", ")uit this voting system"},
      {"2 writes for one question display", "1", "a",
       "Choice J of question  1"},
  };
  TempDir dir;
  LayOutVisit(dir);
  DoorProcess door(dir.path(), WatchedVisit());
  std::vector<Row> rows;
  bool ready = door.WaitFor(")uit this voting system") && door.WaitIdle();
  for (const Screen& screen : screens) {
    if (ready && !screen.keys.empty()) {
      door.Type(screen.keys);
      ready = door.WaitIdle();
    }
    long long calls = IoCounter(door.pid(), "syscw");
    long long bytes = IoCounter(door.pid(), "wchar");
    door.Type(screen.key);
    ready = ready && door.WaitFor(screen.last_words) && door.WaitIdle();
    long long calls_after = IoCounter(door.pid(), "syscw");
    long long bytes_after = IoCounter(door.pid(), "wchar");
    if (!ready) {
      rows.push_back(Failed(screen.figure, target, "the screen did not come"));
      continue;
    }
    if (calls < 0 || calls_after < 0) {
      rows.push_back(Failed(screen.figure, target, "no /proc/PID/io"));
      continue;
    }
    calls = calls_after - calls;
    bytes = bytes_after - bytes;
    rows.push_back({screen.figure, std::to_string(calls), target, calls <= 2,
                    std::to_string(bytes) + " bytes to the line and the "
                                            "console"});
  }
  door.HangUp();
  door.WaitExit();
  return rows;
}

// 3. Loading and reporting grow with the questionnaire and no faster: -W
// of a 1 MB questionnaire and of one ten times larger, both 50 x 10.
Row GrowthOfTheReport() {
  const std::string figure = "3 -W of a questionnaire 10 times larger";
  const std::string target = "<= 12 x";
  TempDir dir;
  const std::string base =
      QuestionnaireText(50, 10, TextLinesForSize(50, 10, 1 << 20));
  const std::string large =
      QuestionnaireText(50, 10, TextLinesForSize(50, 10, 10 * base.size()));
  WriteFile(dir.File("BASE.QNR"), base);
  WriteFile(dir.File("BASE.STS"), StatsBytes(50, 10));
  WriteFile(dir.File("LARGE.QNR"), large);
  WriteFile(dir.File("LARGE.STS"), StatsBytes(50, 10));
  double base_ms = 0, large_ms = 0;
  if (!SideBySide(
          5, [&] { return TimeReport(dir, "BASE"); },
          [&] { return TimeReport(dir, "LARGE"); }, &base_ms, &large_ms)) {
    return Failed(figure, target, "the door failed");
  }
  double ratio = large_ms / base_ms;
  return {figure, Format("%.2f x", ratio), target, ratio <= 12,
          Format("%.1f MB in ", large.size() / kMegabyte) +
              Format("%.1f ms, ", large_ms) +
              Format("%.1f MB in ", base.size() / kMegabyte) +
              Format("%.1f ms", base_ms)};
}

// Microseconds per StoreResponse, over a batch of stores into the
// response file of `prefix`, which is then cut back to `size` bytes.
double StoreBatch(const TempDir& dir, const char* prefix, std::uintmax_t size) {
  constexpr int kStores = 20;
  const std::string base = dir.File(prefix);
  auto start = Clock::now();
  for (int i = 0; i < kStores; ++i) StoreResponse(base);
  double us = Milliseconds(Clock::now() - start) * 1000 / kStores;
  std::filesystem::resize_file(dir.File(std::string(prefix) + ".RSP"), size);
  return us;
}

// 4. Storing a response touches two records, never the whole file: in
// this process, StoreResponse on files of 100,000 and of 10 records.
Row StoringAResponse() {
  const std::string figure = "4 StoreResponse, 100,000 vs 10 records";
  TempDir dir;
  const std::uintmax_t small_size = ResponseBytes(10).size();
  const std::uintmax_t large_size = ResponseBytes(100000).size();
  WriteFile(dir.File("SMALL.RSP"), ResponseBytes(10));
  WriteFile(dir.File("LARGE.RSP"), ResponseBytes(100000));
  double large_us = 0, small_us = 0;
  SideBySide(
      101, [&] { return StoreBatch(dir, "LARGE", large_size); },
      [&] { return StoreBatch(dir, "SMALL", small_size); }, &large_us,
      &small_us);
  double ratio = large_us / small_us;
  return {figure, Format("%.2f x", ratio), "<= 2 x", ratio <= 2,
          Format("%.1f us vs ", large_us) + Format("%.1f us", small_us)};
}

// 5. The report costs little more than copying it: -W of a 50 x 10
// questionnaire and cat of the report it wrote, both whole processes.
Row ReportAgainstCat() {
  const std::string figure = "5 -W of 50 x 10 vs cat of its report";
  const std::string target = "<= 3 x";
  TempDir dir;
  WriteFile(dir.File("REPORT.QNR"), QuestionnaireText(50, 10, 3));
  WriteFile(dir.File("REPORT.STS"), StatsBytes(50, 10));
  // The door's first run writes the report that cat's first run reads.
  double door_ms = 0, cat_ms = 0;
  if (!SideBySide(
          101, [&] { return TimeReport(dir, "REPORT"); },
          [&] {
            return TimedRun(dir.path(), {"cat", "REPORT.PRN"});
          },
          &door_ms, &cat_ms)) {
    return Failed(figure, target, "the door or cat failed");
  }
  double ratio = door_ms / cat_ms;
  auto report_kb =
      static_cast<double>(std::filesystem::file_size(dir.File("REPORT.PRN"))) /
      1024;
  return {figure, Format("%.2f x", ratio), target, ratio <= 3,
          Format("%.2f ms vs ", door_ms) + Format("%.2f ms", cat_ms) +
              Format(" for %.0f KB", report_kb)};
}

void PrintTable(const std::vector<Row>& rows) {
  std::printf(
      "Each figure is a ratio of two measurements taken side by side in this "
      "run,\neach a median of repeated runs.\n\n");
  std::printf("%-40s %10s  %-8s %-8s %s\n", "figure", "measured", "target",
              "result", "measured from");
  for (const Row& row : rows) {
    std::printf("%-40s %10s  %-8s %-8s %s\n", row.figure.c_str(),
                row.measured.c_str(), row.target.c_str(),
                row.met ? "met" : "NOT MET", row.detail.c_str());
  }
}

}  // namespace
}  // namespace kavrel::bench

int main() {
  using namespace kavrel::bench;
  std::fprintf(stderr, "Measuring the door's figures (about 15 s)...\n");
  std::vector<Row> rows;
  rows.push_back(WaitingAtTheMenu());
  for (Row& row : WritesPerScreen()) rows.push_back(row);
  rows.push_back(GrowthOfTheReport());
  rows.push_back(StoringAResponse());
  rows.push_back(ReportAgainstCat());
  PrintTable(rows);
  bool all_met = std::all_of(rows.begin(), rows.end(),
                             [](const Row& row) { return row.met; });
  return all_met ? 0 : 1;
}
