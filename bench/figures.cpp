// The door's figures at the host's limits, printed as one table. Every
// figure is the door's measurement beside a yardstick's taken side by side
// in this run (a program a sysop knows doing the same work), with the
// ratio of the two and its target; timed figures are medians of repeated
// runs, so that a busy machine moves both sides alike. Whole visits run
// the built door through the test harness; timed runs start it as a board
// would. The exit code is 1 when a target is missed.
//
// Usage: kavrel_figures [--only N,...] [DOOR]   DOOR: another build of the
//        door to measure; --only: those figures alone
//        kavrel_figures --pager PAGES SIZES   (the replaying pager, below)
//        kavrel_figures --peak DIR PROGRAM [ARG ...]   (see PeakRun)
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "tests/fixtures.h"
#include "tests/harness.h"

extern char** environ;

namespace kavrel::bench {
namespace {

using Clock = std::chrono::steady_clock;
using testing::DoorOptions;
using testing::DoorProcess;
using testing::LineKind;
using testing::TempDir;
using testing::WriteFile;

constexpr double kMegabyte = 1 << 20;

std::string door_binary = KAVREL_BINARY;

struct Row {
  std::string figure;
  std::string door;       // the door's measurement
  std::string yardstick;  // the other side's, measured beside it
  std::string ratio;
  std::string target;
  bool met = false;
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

Row Failed(const std::string& figure, const std::string& target,
           const std::string& why) {
  return {figure, why, "-", "-", target, false};
}

// A finished run: its wall time, its exit code (128 + signal when killed)
// and its peak resident memory. The kernel carries the peak of the
// process that spawns across the exec, so a peak is only the program's
// own when it is spawned from a small process (see PeakRun).
struct Run {
  double ms = -1;
  int code = -1;
  long peak_kb = 0;
};

// Runs `argv` (the first looked up in PATH) in `dir` with standard input
// from `in`, standard output appended to `out` (both /dev/null unless
// given), standard error on /dev/null.
Run TimedRun(const std::string& dir, std::vector<std::string> argv,
             const std::string& in = "/dev/null",
             const std::string& out = "/dev/null") {
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (std::string& arg : argv) args.push_back(arg.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(),
                                   O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  Run run;
  auto start = Clock::now();
  pid_t pid = -1;
  int status = 0;
  rusage usage{};
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) ==
      0) {
    wait4(pid, &status, 0, &usage);
    run.ms = Milliseconds(Clock::now() - start);
    run.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.peak_kb = usage.ru_maxrss;
  }
  posix_spawn_file_actions_destroy(&actions);
  return run;
}

// Medians of `a` and `b`, run in turn `runs` times after one run of each
// that is not counted; false when a run failed (a result below 0).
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

// Runs `argv` in `dir` as TimedRun does, but spawned by a fresh copy of
// this program, which is small: the peak is the program's own.
Run PeakRun(const std::string& dir, const std::vector<std::string>& argv) {
  std::vector<std::string> helper = {
      std::filesystem::read_symlink("/proc/self/exe"), "--peak", dir};
  helper.insert(helper.end(), argv.begin(), argv.end());
  const std::string out = dir + "/peak";
  std::filesystem::remove(out);
  TimedRun(dir, helper, "/dev/null", out);
  Run run;
  std::ifstream in(out);
  // No figure read (the helper failed) leaves the run failed, not 0 KB.
  if (!(in >> run.code >> run.peak_kb)) run = Run{};
  return run;
}

// Times the process was woken: each wake-up ends in a switch.
long WakeUps(pid_t pid) {
  return testing::StatusKilobytes(pid, "voluntary_ctxt_switches:") +
         testing::StatusKilobytes(pid, "nonvoluntary_ctxt_switches:");
}

std::string LastUser(unsigned lines, bool ansi) {
  return testing::UserRecordBytes("Bench Caller", 2400, ansi, lines);
}

// A data folder: a menu of one entry for BENCH.QNR, its stats, a caller.
void LayOut(const TempDir& dir, const std::string& questionnaire,
            unsigned lines) {
  WriteFile(dir.File("kavrel.mnu"), "*1-The benchmark's questionnaire\r\n" +
                                        std::string(kPrefix) + "\r\n");
  WriteFile(dir.File("BENCH.QNR"), questionnaire);
  WriteFile(dir.File("BENCH.STS"), StatsBytes(50, 10));
  WriteFile(dir.File("lastuser.bbs"), LastUser(lines, true));
}

std::string TraceName(pid_t pid) { return "trace." + std::to_string(pid); }

// Starts strace on `pid`, its calls written to `out`; -1 without strace.
pid_t StartTrace(pid_t pid, const std::string& out) {
  std::vector<std::string> argv = {"strace", "-q", "-o",
                                   out,      "-p", std::to_string(pid)};
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (std::string& arg : argv) args.push_back(arg.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t tracer = -1;
  if (posix_spawnp(&tracer, args[0], &actions, nullptr, args.data(), environ) !=
      0) {
    tracer = -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  return tracer;
}

void StopTrace(pid_t tracer) {
  if (tracer <= 0) return;
  kill(tracer, SIGINT);
  waitpid(tracer, nullptr, 0);
}

// The calls strace saw: one a line, less the call it found the process
// sleeping in and left it in when it detached. -1 when nothing was traced.
long TracedCalls(const std::string& trace) {
  std::ifstream in(trace);
  if (!in) return -1;
  long calls = 0;
  std::string line;
  while (std::getline(in, line)) {
    if (line.find("<detached") == std::string::npos) ++calls;
  }
  return calls;
}

// 1. Waiting for a key costs nothing: the door at its menu and cat blocked
// on the same kind of line, over the same 10 s.
std::vector<Row> Waiting() {
  struct Line {
    const char* name;
    LineKind kind;
  };
  const Line lines[] = {{"socketpair", LineKind::kSocketPair},
                        {"pty", LineKind::kRawPty},
                        {"TCP", LineKind::kTcp}};
  TempDir dir;
  LayOut(dir, QuestionnaireText(50, 10, 3), 24);
  std::vector<std::unique_ptr<DoorProcess>> doors, cats;
  std::vector<Row> rows;
  for (const Line& line : lines) {
    DoorOptions options;
    options.binary = door_binary;
    options.line = line.kind;
    doors.push_back(std::make_unique<DoorProcess>(dir.path(), options));
    options.binary = "/bin/cat";
    cats.push_back(std::make_unique<DoorProcess>(dir.path(), options));
  }
  for (auto& door : doors) {
    if (!door->WaitFor(")uit this voting system") || !door->WaitIdle()) {
      return {Failed("1 waiting 10 s", "0", "the menu did not come")};
    }
  }
  for (auto& cat : cats) cat->WaitIdle();
  std::vector<long> before;
  for (std::size_t i = 0; i < doors.size(); ++i) {
    before.push_back(WakeUps(doors[i]->pid()));
    before.push_back(WakeUps(cats[i]->pid()));
  }
  std::this_thread::sleep_for(std::chrono::seconds(10));
  for (std::size_t i = 0; i < doors.size(); ++i) {
    long door = WakeUps(doors[i]->pid()) - before[2 * i];
    long cat = WakeUps(cats[i]->pid()) - before[2 * i + 1];
    rows.push_back({std::string("1 wake-ups in 10 s waiting, ") + lines[i].name,
                    std::to_string(door), std::to_string(cat) + " (cat)",
                    door == cat ? "same" : std::to_string(door - cat) + " more",
                    "0", door == 0});
  }
  // Then the system calls of a second 10 s, counted by strace where it is
  // installed: attaching wakes a process, so it has a window of its own.
  std::vector<pid_t> tracers;
  for (std::size_t i = 0; i < doors.size(); ++i) {
    for (const auto* process : {doors[i].get(), cats[i].get()}) {
      tracers.push_back(
          StartTrace(process->pid(), dir.File(TraceName(process->pid()))));
    }
  }
  std::this_thread::sleep_for(std::chrono::seconds(10));
  for (pid_t tracer : tracers) StopTrace(tracer);
  for (std::size_t i = 0; i < doors.size(); ++i) {
    long door = TracedCalls(dir.File(TraceName(doors[i]->pid())));
    long cat = TracedCalls(dir.File(TraceName(cats[i]->pid())));
    auto shown = [](long calls) {
      return calls < 0 ? std::string("- (no strace)") : std::to_string(calls);
    };
    rows.push_back(
        {std::string("1 system calls in 10 s waiting, ") + lines[i].name,
         shown(door), shown(cat) + " (cat)",
         door == cat ? "same" : std::to_string(door - cat) + " more", "0",
         door == 0 || door < 0});
  }
  for (auto& door : doors) door->HangUp();
  for (auto& cat : cats) cat->HangUp();
  for (auto& door : doors) door->WaitExit();
  for (auto& cat : cats) cat->WaitExit();
  return rows;
}

// Types `key` and answers every pause with Enter until `last` has come
// and the door waits again. Returns the pages: what was sent from one key
// to the next key wait, each.
std::vector<std::string> PagesOf(DoorProcess* door, const std::string& key,
                                 std::string_view last) {
  std::vector<std::string> pages;
  door->TakeNew();
  door->Type(key);
  for (;;) {
    if (!door->WaitIdle()) return {};
    pages.push_back(door->TakeNew());
    if (pages.back().find(last) != std::string::npos) return pages;
    door->Type("\r");
  }
}

// 2. One page is one write to the line, whatever its length: the door's
// write calls for a screen, over the screen's pages. Each screen is asked
// for in a visit of its own, with no local console, so that every write
// counted is one to the line.
std::vector<Row> WritesPerPage() {
  struct Screen {
    std::string name;
    std::string before;  // typed first, not counted
    std::string key;     // asks for the screen; none: the menu at the start
    std::string last;    // the screen's last words
  };
  const std::vector<Screen> screens = {
      {"the menu", "", "", "uit this voting system"},
      {"a question", "1", "a", "Choice J of question  1"},
      {"the results of 50 x 10", "1", "s", "Choice J of question 50"},
      {"the D listing of a long one", "2", "d", "Choice J of question  5"},
  };
  std::vector<Row> rows;
  for (unsigned lines : {24u, 255u}) {
    TempDir dir;
    LayOut(dir, QuestionnaireText(50, 10, 3), lines);
    WriteFile(dir.File("kavrel.mnu"),
              "*1-The benchmark's questionnaire\r\nBENCH\r\n"
              "*2-A long questionnaire\r\nLONG\r\n");
    WriteFile(dir.File("LONG.QNR"), QuestionnaireText(5, 10, 400));
    for (const Screen& screen : screens) {
      std::string figure = "2 writes per page, " + screen.name + ", " +
                           std::to_string(lines) + " lines";
      DoorOptions options;
      options.binary = door_binary;
      DoorProcess door(dir.path(), options);
      if (!door.WaitFor(")uit this voting system") || !door.WaitIdle()) {
        rows.push_back(Failed(figure, "1", "the menu did not come"));
        continue;
      }
      std::vector<std::string> pages = {door.TakeNew()};
      long long calls = 0;
      if (!screen.key.empty()) {
        door.Type(screen.before);
        door.WaitIdle();
        calls = testing::IoCounter(door.pid(), "syscw:");
        pages = PagesOf(&door, screen.key, screen.last);
      }
      long long writes = testing::IoCounter(door.pid(), "syscw:") - calls;
      door.HangUp();
      door.WaitExit();
      if (pages.empty()) {
        rows.push_back(Failed(figure, "1", "the screen did not come"));
        continue;
      }
      double per_page = static_cast<double>(writes) / pages.size();
      rows.push_back({figure, Format("%.2f", per_page),
                      std::to_string(pages.size()) + " pages",
                      std::to_string(writes) + " writes", "1",
                      per_page <= 1.0});
    }
  }
  return rows;
}

// The replaying pager: writes each page of PAGES (sizes in SIZES, one a
// line) in one write, then waits for one key on standard input before the
// next; the first page too waits for its key, as the door's listing does.
int Pager(const char* pages_file, const char* sizes_file) {
  std::ifstream pages(pages_file, std::ios::binary);
  std::ifstream sizes(sizes_file);
  std::string page;
  std::size_t size = 0;
  char key = 0;
  while (sizes >> size) {
    if (read(0, &key, 1) != 1) return 1;
    page.resize(size);
    pages.read(page.data(), static_cast<std::streamsize>(size));
    std::size_t sent = 0;
    while (sent < size) {
      ssize_t put = write(1, page.data() + sent, size - sent);
      if (put <= 0) return 1;
      sent += static_cast<std::size_t>(put);
    }
  }
  return read(0, &key, 1) == 1 ? 0 : 1;
}

// The time from the key that asks for a listing to the end of its last
// page (`end`, the last page's last bytes), each of the listing's More?
// pauses answered with Enter as soon as it has come.
double TimeListing(DoorProcess* process, const std::string& key, int pauses,
                   const std::string& end) {
  // The previous run's end has come whole: no pause of it is left to see.
  if (!process->WaitIdle()) return -1;
  auto start = Clock::now();
  process->SendRaw(key);
  for (int pause = 0; pause < pauses; ++pause) {
    if (!process->WaitFor("More? [Yes]/No", 60000)) return -1;
    process->SendRaw("\r");
  }
  if (!process->WaitFor(end, 60000)) return -1;
  return Milliseconds(Clock::now() - start);
}

// 3. A D listing goes out as fast as a pager that replays its pages: 1, 10
// and 100 MB questionnaires at 255 lines, into a socketpair, with cat of
// the same bytes for scale; medians of 5 runs.
std::vector<Row> Listing() {
  std::vector<Row> rows;
  for (int megabytes : {1, 10, 100}) {
    std::string figure =
        "3 D listing of " + std::to_string(megabytes) + " MB, bytes/s";
    const std::string target = "<= 1.5 x";
    TempDir dir;
    LayOut(dir,
           QuestionnaireText(
               50, 10,
               TextLinesForSize(50, 10,
                                static_cast<std::size_t>(megabytes) << 20)),
           255);
    DoorOptions options;
    options.binary = door_binary;
    auto door = std::make_unique<DoorProcess>(dir.path(), options);
    if (!door->WaitFor(")uit this voting system") || !door->WaitIdle()) {
      rows.push_back(Failed(figure, target, "the menu did not come"));
      continue;
    }
    door->Type("1");
    door->WaitIdle();
    std::vector<std::string> pages =
        PagesOf(door.get(), "d", "Choice J of question 50");
    if (pages.empty()) {
      rows.push_back(Failed(figure, target, "the listing did not come"));
      continue;
    }
    std::string all;
    std::ostringstream sizes;
    for (const std::string& page : pages) {
      all += page;
      sizes << page.size() << "\n";
    }
    WriteFile(dir.File("pages"), all);
    WriteFile(dir.File("sizes"), sizes.str());
    DoorOptions pager_options;
    pager_options.binary = std::filesystem::read_symlink("/proc/self/exe");
    pager_options.args = {"--pager", dir.File("pages"), dir.File("sizes")};
    auto pager = std::make_unique<DoorProcess>(dir.path(), pager_options);
    const int pauses = static_cast<int>(pages.size()) - 1;
    const std::string end = pages.back().substr(
        pages.back().size() - std::min<std::size_t>(pages.back().size(), 40));
    // The door's wait for the next run's key follows the last end found.
    door->WaitFor(end);
    double door_ms = 0, pager_ms = 0;
    bool ok = SideBySide(
        5,
        [&] {
          // The key that ends the last listing's pause, then the listing.
          door->Type(" ");
          return TimeListing(door.get(), "d", pauses, end);
        },
        [&] {
          // A pager replays once: a fresh one for each run.
          pager = std::make_unique<DoorProcess>(dir.path(), pager_options);
          return TimeListing(pager.get(), "x", pauses, end);
        },
        &door_ms, &pager_ms);
    // 5. Memory of a visit, which holds the whole questionnaire's text: the
    // peak of the door that listed the largest one.
    const std::size_t qnr_size =
        std::filesystem::file_size(dir.File("BENCH.QNR"));
    const long visit_peak_kb =
        kavrel::testing::StatusKilobytes(door->pid(), "VmHWM:");
    door->HangUp();
    door->WaitExit();
    if (megabytes == 100) {
      double per_byte = visit_peak_kb * 1024.0 / static_cast<double>(qnr_size);
      rows.push_back({"5 peak memory per questionnaire byte, a visit",
                      Format("%.0f MB", visit_peak_kb / 1024.0),
                      Format("%.0f MB file", qnr_size / kMegabyte),
                      Format("%.3f", per_byte), "<= 1.2",
                      visit_peak_kb > 0 && per_byte <= 1.2});
    }
    if (!ok) {
      rows.push_back(Failed(figure, target, "a listing failed"));
      continue;
    }
    DoorOptions cat_options;
    cat_options.binary = "/bin/cat";
    cat_options.args = {dir.File("pages")};
    auto cat_start = Clock::now();
    DoorProcess cat(dir.path(), cat_options);
    while (cat.Received().size() < all.size()) {
      if (Milliseconds(Clock::now() - cat_start) > 60000) break;
    }
    double cat_ms = Milliseconds(Clock::now() - cat_start);
    double ratio = door_ms / pager_ms;
    auto rate = [&](double ms) {
      return Format("%.1f MB/s", all.size() / kMegabyte / (ms / 1000));
    };
    rows.push_back({figure, rate(door_ms),
                    rate(pager_ms) + " (pager), " + rate(cat_ms) + " (cat)",
                    Format("%.2f x", ratio), target, ratio <= 1.5});
  }
  return rows;
}

// The report of -W printed by awk from the same files: the stats file read
// through od, the questionnaire by its lines.
constexpr char kReportAwk[] = R"(BEGIN {
  ORS = "\n\r"
  cmd = "od -An -v -td2 -w2 " prefix ".STS"
  n = 0
  while ((cmd | getline v) > 0) count[n++] = v + 0
  close(cmd)
  answered = 0
  for (c = 0; c < 10; c++) answered += count[c]
  print "Statistics for '" prefix ".QNR' as of, 24 Dec 2026 12:00:00"
  print ""; print ""
  printf "%4d user(s) have answered this questionnaire.\n\r", answered
  q = 0; inq = 0
}
{ sub(/\r$/, "") }
/^\*/ {
  if (!inq) { q++; inq = 1; c = 0; total = 0
    for (i = 0; i < 10; i++) total += count[(q - 1) * 10 + i]
    print ""; printf "Question %2d\n\r", q }
  print substr($0, 1, 80); next }
/^\+/ {
  if (inq) { inq = 0; print "" }
  k = count[(q - 1) * 10 + c]
  p = total > 0 ? k * 100 / total : 0
  t = $0; sub(/^[^,]*,/, "", t)
  printf "%6.2f%% %c)%s\n\r", p, 65 + c, t
  c++; if (c == 10) print ""; next }
)";

// 4. -W costs little more than copying its report: beside cat of the
// report appended to a file, and beside the awk script above.
std::vector<Row> Report() {
  std::vector<Row> rows;
  TempDir dir;
  const std::string qnr =
      QuestionnaireText(50, 10, TextLinesForSize(50, 10, 100 << 20));
  const std::size_t qnr_size = qnr.size();
  WriteFile(dir.File("BENCH.QNR"), qnr);
  WriteFile(dir.File("BENCH.STS"), StatsBytes(50, 10));
  WriteFile(dir.File("report.awk"), kReportAwk);
  const std::string copy = dir.File("copy");
  // Both write a file that does not exist yet: removing the last one is
  // not part of either run.
  auto door = [&] {
    std::filesystem::remove(dir.File("BENCH.PRN"));
    return TimedRun(dir.path(), {door_binary, "-WBENCH"}).ms;
  };
  auto cat = [&] {
    std::filesystem::remove(copy);
    return TimedRun(dir.path(), {"cat", "BENCH.PRN"}, "/dev/null", copy).ms;
  };
  auto awk = [&] {
    return TimedRun(dir.path(), {"awk", "-v", "prefix=BENCH", "-f",
                                 "report.awk", "BENCH.QNR"})
        .ms;
  };
  double door_ms = 0, cat_ms = 0, door2_ms = 0, awk_ms = 0;
  const std::string target_cat = "<= 2 x";
  const std::string target_awk = "< 1 x";
  if (!SideBySide(5, door, cat, &door_ms, &cat_ms) ||
      !SideBySide(3, door, awk, &door2_ms, &awk_ms)) {
    rows.push_back(Failed("4 -W of 100 MB", target_cat, "a run failed"));
    return rows;
  }
  double to_cat = door_ms / cat_ms;
  double to_awk = door2_ms / awk_ms;
  rows.push_back({"4 -W of 100 MB vs cat >> file", Format("%.0f ms", door_ms),
                  Format("%.0f ms", cat_ms), Format("%.2f x", to_cat),
                  target_cat, to_cat <= 2});
  rows.push_back({"4 -W of 100 MB vs awk", Format("%.0f ms", door2_ms),
                  Format("%.0f ms", awk_ms), Format("%.2f x", to_awk),
                  target_awk, to_awk < 1});
  // 5. Memory: the peak of -W of the same questionnaire, per byte; the
  // report holds one question's text at a time.
  Run run = PeakRun(dir.path(), {door_binary, "-WBENCH"});
  double per_byte = run.peak_kb * 1024.0 / static_cast<double>(qnr_size);
  rows.push_back({"5 peak memory per questionnaire byte, -W",
                  Format("%.0f MB", run.peak_kb / 1024.0),
                  Format("%.0f MB file", qnr_size / kMegabyte),
                  Format("%.3f", per_byte), "<= 1.2",
                  run.code == 0 && run.peak_kb > 0 && per_byte <= 1.2});
  return rows;
}

std::string Ending(int code) {
  if (code > 128) return "signal " + std::to_string(code - 128);
  return "exit " + std::to_string(code);
}

// 6. No size crashes the door: one question of 2,000,000 lines, written
// (-W) and listed (-V, every pause taking Enter at the end of input).
Row TwoMillionLines() {
  const std::string figure = "6 a question of 2,000,000 lines";
  TempDir dir;
  std::string qnr;
  const std::string line = "* " + std::string(68, 'x') + "\r\n";
  qnr.reserve(2000000 * line.size() + 64);
  for (int i = 0; i < 2000000; ++i) qnr += line;
  qnr += "+0,Yes\r\n+0,No\r\n\r\n";
  WriteFile(dir.File("HUGE.QNR"), qnr);
  WriteFile(dir.File("HUGE.STS"), StatsBytes(1, 2));
  const double megabytes = qnr.size() / kMegabyte;
  Run write = TimedRun(dir.path(), {door_binary, "-WHUGE"});
  Run view = TimedRun(dir.path(), {door_binary, "-VHUGE"});
  return {figure,
          Ending(write.code) + " (-W), " + Ending(view.code) + " (-V)",
          Format("%.0f MB", megabytes),
          "-",
          "exit 0",
          write.code == 0 && view.code == 0};
}

// 7. The time to the first byte of the menu, beside /bin/true's whole run.
Row FirstByte() {
  const std::string figure = "7 time to the first byte of the menu";
  TempDir dir;
  LayOut(dir, QuestionnaireText(50, 10, 3), 24);
  DoorOptions options;
  options.binary = door_binary;
  auto door = [&] {
    auto start = Clock::now();
    DoorProcess process(dir.path(), options);
    while (process.Received().empty()) {
      if (Milliseconds(Clock::now() - start) > 5000) return -1.0;
    }
    return Milliseconds(Clock::now() - start);
  };
  auto truth = [&] { return TimedRun(dir.path(), {"/bin/true"}).ms; };
  double door_ms = 0, true_ms = 0;
  if (!SideBySide(21, door, truth, &door_ms, &true_ms)) {
    return Failed(figure, "-", "the door did not start");
  }
  return {figure,
          Format("%.2f ms", door_ms),
          Format("%.2f ms (true)", true_ms),
          Format("%.2f x", door_ms / true_ms),
          "-",
          true};
}

// One caller's visit: picks the questionnaire, answers its one question
// with A, takes the thank-you pause, quits.
bool Answer(DoorProcess* door) {
  if (!door->WaitFor("Select: ")) return false;
  door->Type("1aa\r q");
  door->Type("q");
  return door->WaitExit(60000) == 0;
}

// 8. 200 doors answering at once, each its own caller: answerings a second
// beside one door's alone, and every count arriving in the stats file.
Row ManyNodes() {
  const std::string figure = "8 200 doors answering at once";
  constexpr int kDoors = 200;
  TempDir dir;
  WriteFile(dir.File("kavrel.mnu"), "*1-One question\r\nPOLL\r\n");
  WriteFile(dir.File("POLL.QNR"), "* Question?\r\n+0,Yes\r\n+0,No\r\n\r\n");
  auto options_for = [&](int caller) {
    std::string home = dir.File("caller" + std::to_string(caller));
    std::filesystem::create_directory(home);
    WriteFile(home + "/lastuser.bbs",
              testing::UserRecordBytes("Caller " + std::to_string(caller), 2400,
                                       false, 24));
    DoorOptions options;
    options.binary = door_binary;
    options.args = {"-D" + dir.path() + "/", "-L" + home + "/"};
    return options;
  };
  auto start = Clock::now();
  DoorProcess alone(dir.path(), options_for(0));
  bool ok = Answer(&alone);
  double alone_ms = Milliseconds(Clock::now() - start);
  std::vector<std::unique_ptr<DoorProcess>> doors;
  std::vector<DoorOptions> options;
  options.reserve(kDoors);
  doors.reserve(kDoors);
  for (int i = 1; i <= kDoors; ++i) options.push_back(options_for(i));
  start = Clock::now();
  for (int i = 0; i < kDoors; ++i) {
    doors.push_back(std::make_unique<DoorProcess>(dir.path(), options[i]));
  }
  std::vector<char> answered(kDoors, 0);
  std::vector<std::thread> callers;
  callers.reserve(kDoors);
  for (int i = 0; i < kDoors; ++i) {
    callers.emplace_back([&, i] { answered[i] = Answer(doors[i].get()); });
  }
  for (std::thread& caller : callers) caller.join();
  double all_ms = Milliseconds(Clock::now() - start);
  std::string stats = testing::ReadFile(dir.File("POLL.STS"));
  int count = stats.size() >= 2 ? static_cast<unsigned char>(stats[0]) |
                                      static_cast<unsigned char>(stats[1]) << 8
                                : 0;
  ok = ok && std::all_of(answered.begin(), answered.end(),
                         [](char a) { return a != 0; });
  double many_rate = kDoors / (all_ms / 1000);
  double alone_rate = 1 / (alone_ms / 1000);
  return {figure,
          Format("%.0f answerings/s", many_rate) + ", " +
              std::to_string(count) + " counted",
          Format("%.0f answerings/s (one door)", alone_rate),
          Format("%.1f x", many_rate / alone_rate),
          "201 counted",
          ok && count == kDoors + 1};
}

// The door for the caller of `dir`'s DOOR32.SYS, on a board's pty: alone
// (its record written beside it), or behind kavrel-tool door's relay.
DoorOptions BoardPty(const TempDir& dir, bool relayed) {
  DoorOptions options;
  options.line = LineKind::kCookedPty;
  if (relayed) {
    options.binary = KAVREL_TOOL_BINARY;
    options.args = {"door", "--idle", "10", dir.File("DOOR32.SYS"),
                    "--",   "-P1"};
  } else {
    options.binary = door_binary;
    options.args = {"-P1"};
  }
  return options;
}

void LayOutRelayVisit(const TempDir& dir) {
  LayOut(dir, QuestionnaireText(50, 10, 3), 24);
  WriteFile(dir.File("DOOR32.SYS"),
            "2\r\n5\r\n2400\r\nBoard\r\n17\r\nBench Caller\r\n"
            "Bench Caller\r\n90\r\n60\r\n1\r\n1\r\n");
}

// Milliseconds from a key to the whole screen it asks for, the door
// waiting for a key before and after.
double KeyToScreen(DoorProcess* door, const std::string& key,
                   const std::string& last_words) {
  if (!door->WaitIdle()) return -1;
  auto start = Clock::now();
  door->SendRaw(key);
  if (!door->WaitFor(last_words) || !door->WaitFor("Select: ")) return -1;
  return Milliseconds(Clock::now() - start);
}

// 9. The relay costs the caller no visible time: the answer to a key (the
// questionnaire screen, then the menu again) through kavrel-tool door's
// relay, beside the door alone on the same kind of line.
Row RelayLatency() {
  const std::string figure = "9 a key's answer through the relay";
  TempDir dir;
  LayOutRelayVisit(dir);
  DoorProcess alone(dir.path(), BoardPty(dir, false));
  DoorProcess relayed(dir.path(), BoardPty(dir, true));
  if (!alone.WaitFor(")uit this voting system") ||
      !relayed.WaitFor(")uit this voting system")) {
    return Failed(figure, "<= 1 ms more", "the menu did not come");
  }
  auto round = [&](DoorProcess* door) {
    double there = KeyToScreen(door, "1", ")uit to questionnaire menu");
    double back = KeyToScreen(door, "q", ")uit this voting system");
    return there < 0 || back < 0 ? -1 : (there + back) / 2;
  };
  double relay_ms = 0, alone_ms = 0;
  if (!SideBySide(
          51, [&] { return round(&relayed); }, [&] { return round(&alone); },
          &relay_ms, &alone_ms)) {
    return Failed(figure, "<= 1 ms more", "a screen did not come");
  }
  alone.HangUp();
  relayed.HangUp();
  alone.WaitExit();
  relayed.WaitExit();
  double added = relay_ms - alone_ms;
  return {figure,
          Format("%.3f ms", relay_ms),
          Format("%.3f ms (the door alone)", alone_ms),
          Format("%+.3f ms", added),
          "<= 1 ms more",
          added <= 1};
}

// 10. The relay waits as the door does: its wake-ups over 10 s while the
// caller reads the menu, with the inactivity limit of 10 minutes running.
Row RelayWaiting() {
  const std::string figure = "10 relay wake-ups in 10 s waiting";
  TempDir dir;
  LayOutRelayVisit(dir);
  DoorProcess relayed(dir.path(), BoardPty(dir, true));
  if (!relayed.WaitFor(")uit this voting system") || !relayed.WaitIdle()) {
    return Failed(figure, "0", "the menu did not come");
  }
  long before = WakeUps(relayed.pid());
  std::this_thread::sleep_for(std::chrono::seconds(10));
  long wake_ups = WakeUps(relayed.pid()) - before;
  relayed.HangUp();
  relayed.WaitExit();
  return {figure, std::to_string(wake_ups), "-", "-", "0", wake_ups == 0};
}

// 11. A hang-up ends the door at once through the relay: from the caller's
// closing his end to the end of the tool, which waits for the door's.
Row RelayHangUp() {
  const std::string figure = "11 hang-up to the end through the relay";
  TempDir dir;
  LayOutRelayVisit(dir);
  auto hang_up = [&](bool relayed) {
    DoorProcess door(dir.path(), BoardPty(dir, relayed));
    if (!door.WaitFor(")uit this voting system") || !door.WaitIdle()) {
      return -1.0;
    }
    auto start = Clock::now();
    door.HangUp();
    if (door.WaitExit() != 0) return -1.0;
    return Milliseconds(Clock::now() - start);
  };
  double relay_ms = 0, alone_ms = 0;
  if (!SideBySide(
          11, [&] { return hang_up(true); }, [&] { return hang_up(false); },
          &relay_ms, &alone_ms)) {
    return Failed(figure, "<= 100 ms", "a visit failed");
  }
  return {figure,
          Format("%.2f ms", relay_ms),
          Format("%.2f ms (the door alone)", alone_ms),
          Format("%.2f x", relay_ms / alone_ms),
          "<= 100 ms",
          relay_ms <= 100};
}

// The lines of a network file: this board, its hub ("" on the hub), its
// folders, then every member.
std::string NetworkFile(const std::string& address, const std::string& hub,
                        const std::string& folder, const std::string& members) {
  std::string text = "[network]\nname = bench\naddress = " + address + "\n";
  if (!hub.empty()) text += "hub = " + hub + "\n";
  return text + "key = " + folder + "/key\noutbound = " + folder +
         "/outb\ninbound = " + folder + "/inb\npolls = BENCH\n[members]\n" +
         members;
}

// Makes a board's folder with its key; returns its line of [members].
std::string MakeBoard(const std::string& folder, const std::string& address) {
  for (const char* part : {"", "/outb", "/inb"}) {
    std::filesystem::create_directories(folder + part);
  }
  const std::string out = folder + "/public";
  TimedRun(folder, {KAVREL_TOOL_BINARY, "net", "keygen", "--key", "key"},
           "/dev/null", out);
  std::ifstream in(out);
  std::string key;
  in >> key;
  return address + " = " + key + "\n";
}

// 12. The hub's net receive of 1,000 boards' packets, one file each, into
// a fresh network state, beside cat of the same files.
Row NetworkReceive() {
  const std::string figure = "12 hub: net receive of 1,000 boards' packets";
  constexpr int kBoards = 1000;
  TempDir dir;
  const std::string qnr = QuestionnaireText(50, 10, 3);
  std::string members = MakeBoard(dir.File("hub"), "21:1/1");
  for (int i = 0; i < kBoards; ++i) {
    members += MakeBoard(dir.File("b" + std::to_string(i)),
                         "21:2/" + std::to_string(i + 1));
  }
  for (int i = -1; i < kBoards; ++i) {
    const std::string folder =
        i < 0 ? dir.File("hub") : dir.File("b" + std::to_string(i));
    WriteFile(folder + "/BENCH.QNR", qnr);
    WriteFile(folder + "/BENCH.STS", StatsBytes(50, 10));
    WriteFile(folder + "/net.ini",
              NetworkFile(i < 0 ? "21:1/1" : "21:2/" + std::to_string(i + 1),
                          i < 0 ? "" : "21:1/1", folder, members));
    if (i >= 0) {
      TimedRun(folder,
               {KAVREL_TOOL_BINARY, "net", "send", "--network", "net.ini"});
    }
  }
  std::vector<std::string> packets;
  for (int i = 0; i < kBoards; ++i) {
    for (const auto& entry : std::filesystem::directory_iterator(
             dir.File("b" + std::to_string(i) + "/outb"))) {
      if (entry.path().extension() == ".kvp") packets.push_back(entry.path());
    }
  }
  if (packets.size() != kBoards) {
    return Failed(figure, "<= 1000 ms", "the members' sends failed");
  }
  const std::string inbound = dir.File("hub/inb");
  std::vector<std::string> cat = {"cat"};
  for (const std::string& packet : packets) {
    cat.push_back(inbound + "/" +
                  std::filesystem::path(packet).filename().string());
  }
  auto deliver = [&] {
    std::filesystem::remove(dir.File("hub/BENCH.NET"));
    for (std::size_t i = 0; i < packets.size(); ++i) {
      std::filesystem::copy_file(
          packets[i], cat[i + 1],
          std::filesystem::copy_options::overwrite_existing);
    }
  };
  auto receive = [&] {
    deliver();
    Run run = TimedRun(dir.File("hub"), {KAVREL_TOOL_BINARY, "net", "receive",
                                         "--network", "net.ini"});
    bool all_gone = std::filesystem::is_empty(inbound);
    return run.code == 0 && all_gone ? run.ms : -1.0;
  };
  auto read = [&] {
    deliver();
    return TimedRun(dir.path(), cat).ms;
  };
  double receive_ms = 0, cat_ms = 0;
  if (!SideBySide(5, receive, read, &receive_ms, &cat_ms)) {
    return Failed(figure, "<= 1000 ms", "a run failed");
  }
  return {figure,
          Format("%.0f ms", receive_ms),
          Format("%.1f ms (cat)", cat_ms),
          Format("%.1f x", receive_ms / cat_ms),
          "<= 1000 ms",
          receive_ms <= 1000};
}

constexpr int kQuestions = 50;
constexpr int kChoices = 10;

std::string CallerName(int caller) {
  return "Bench Caller " + std::to_string(caller);
}

// A board of `nodes` lines for answering visits in `dir`: the data folder
// data/ (a menu whose one entry keeps response records, the 50 x 10
// questionnaire and zeroed counters) and a folder for each node under
// nodes/. Returns the visits of `visits` callers, each in its node's
// folder with its record as lastuser.bbs there, as a board starts the
// door; visit N is on node N modulo `nodes` (see RunVisits).
std::vector<Visit> LayOutBoard(const std::string& dir, int visits, int nodes) {
  const std::string data = dir + "/data";
  std::filesystem::create_directories(data);
  WriteFile(data + "/kavrel.mnu", "+1-The benchmark's questionnaire\r\n" +
                                      std::string(kPrefix) + "\r\n");
  WriteFile(data + "/BENCH.QNR", QuestionnaireText(kQuestions, kChoices, 3));
  WriteFile(data + "/BENCH.STS", std::string(1000, '\0'));
  for (int node = 0; node < nodes; ++node) {
    std::filesystem::create_directories(dir + "/nodes/" + std::to_string(node));
  }
  std::vector<Visit> board;
  for (int caller = 0; caller < visits; ++caller) {
    const std::string node = dir + "/nodes/" + std::to_string(caller % nodes);
    Visit visit;
    visit.argv = {door_binary, "-D" + data + "/", "-L" + node + "/"};
    visit.dir = node;
    visit.record_path = node + "/lastuser.bbs";
    visit.record =
        testing::UserRecordBytes(CallerName(caller), 2400, false, 24);
    visit.steps = AnsweringSteps(kQuestions, kChoices, caller % kChoices);
    board.push_back(std::move(visit));
  }
  return board;
}

// The answerings counted in a board's stats file: the counters of its
// first question added up.
int Counted(const std::string& dir) {
  const std::string stats = testing::ReadFile(dir + "/data/BENCH.STS");
  int counted = 0;
  for (int c = 0; c < kChoices && 2 * c + 1 < static_cast<int>(stats.size());
       ++c) {
    counted += static_cast<unsigned char>(stats[2 * c]) |
               static_cast<unsigned char>(stats[2 * c + 1]) << 8;
  }
  return counted;
}

// The yardstick of the answerings: a database made in `dir` and one run of
// Debian's sqlite3 shell per answering, each waiting up to a minute for
// the write lock.
std::vector<Visit> LayOutDatabase(const std::string& dir, int visits) {
  const std::string database = dir + "/answers.db";
  std::vector<Visit> answerings;
  if (TimedRun(dir, {"sqlite3", database, SqliteSchema()}).code != 0) {
    std::fprintf(stderr,
                 "kavrel_figures: sqlite3 made no database (Debian: "
                 "sqlite3)\n");
    return answerings;
  }
  for (int caller = 0; caller < visits; ++caller) {
    Visit visit;
    visit.argv = {"sqlite3",
                  "-bail",
                  "-cmd",
                  ".timeout 60000",
                  database,
                  SqliteAnswering(CallerName(caller), kQuestions, kChoices,
                                  caller % kChoices)};
    visit.dir = dir;
    answerings.push_back(std::move(visit));
  }
  return answerings;
}

// Each visit's program run under strace, its calls of `calls` written to
// trace.N in `dir`, N the visit's place.
void Traced(std::vector<Visit>* visits, const std::string& dir,
            const std::vector<std::string>& calls) {
  for (std::size_t i = 0; i < visits->size(); ++i) {
    std::vector<std::string> argv = {
        "strace", "-f", "--seccomp-bpf",
        "-qq",    "-o", dir + "/trace." + std::to_string(i)};
    argv.insert(argv.end(), calls.begin(), calls.end());
    argv.insert(argv.end(), (*visits)[i].argv.begin(), (*visits)[i].argv.end());
    (*visits)[i].argv = std::move(argv);
  }
}

bool HaveStrace() { return TimedRun("/", {"strace", "-V"}).code == 0; }

// Answerings a second of `visits` run on `nodes` lines at once; -1 when one
// failed.
double Rate(std::vector<Visit> visits, int nodes) {
  double ms = 0;
  std::string err;
  if (visits.empty()) return -1;
  if (!RunVisits(&visits, nodes, &ms, &err)) {
    std::fprintf(stderr, "kavrel_figures: %s\n", err.c_str());
    return -1;
  }
  return visits.size() / (ms / 1000);
}

// 13. Answerings a second with 1, 10, 50 and 200 doors at once, each
// answering a caller's whole visit through the door to the 50-question
// questionnaire, beside SQLite in write-ahead-log mode making the same
// change (the counters, the caller's name, a 50-byte record) with
// synchronous=FULL, one sqlite3 process per answering; medians of 3 runs.
std::vector<Row> Answerings() {
  struct Load {
    int doors;
    int answerings;
  };
  const Load loads[] = {{1, 50}, {10, 150}, {50, 300}, {200, 600}};
  std::vector<Row> rows;
  for (const Load& load : loads) {
    const std::string figure = "13 answerings/s, " +
                               std::to_string(load.doors) +
                               (load.doors == 1 ? " door" : " doors at once");
    const std::string target = load.doors == 1 ? "-" : ">= 1 x";
    bool counted = true;
    auto door = [&] {
      TempDir dir;
      double rate = Rate(LayOutBoard(dir.path(), load.answerings, load.doors),
                         load.doors);
      counted = counted && Counted(dir.path()) == load.answerings;
      return rate;
    };
    auto sqlite = [&] {
      TempDir dir;
      return Rate(LayOutDatabase(dir.path(), load.answerings), load.doors);
    };
    double door_rate = 0, sqlite_rate = 0;
    if (!SideBySide(3, door, sqlite, &door_rate, &sqlite_rate) || !counted) {
      rows.push_back(Failed(figure, target,
                            counted ? "a visit failed" : "answerings lost"));
      continue;
    }
    const double ratio = door_rate / sqlite_rate;
    rows.push_back({figure, Format("%.0f/s", door_rate),
                    Format("%.0f/s (SQLite WAL)", sqlite_rate),
                    Format("%.2f x", ratio), target,
                    load.doors == 1 || ratio >= 1});
  }
  return rows;
}

// The syncs of one traced program: all of them, and those from its last
// key read on the line to the write that sends the thank-you line (-1
// without such a write).
struct Syncs {
  long all = 0;
  long before_thanks = -1;
};

// The calls that put a file's data on the disk.
const std::vector<std::string> kSyncCalls = {
    "fsync", "fdatasync", "sync_file_range", "msync", "sync", "syncfs"};

// A line of strace -f: the process's number, padded with spaces, then
// its call, or "<... NAME resumed>" for the end of one that another
// process's line cut in two. Returns the call; "" when there is none.
std::string_view CallOf(std::string_view line, std::string_view* pid) {
  const std::size_t end = line.find(' ');
  const std::size_t call = line.find_first_not_of(' ', end);
  if (call == std::string_view::npos) return "";
  *pid = line.substr(0, end);
  return line.substr(call);
}

Syncs CountSyncs(const std::string& trace) {
  std::ifstream in(trace);
  Syncs syncs;
  long at_last_key = 0;
  std::vector<std::string> key_reads;  // processes in a read of the line
  std::string line;
  while (std::getline(in, line)) {
    std::string_view pid;
    std::string_view rest = CallOf(line, &pid);
    // The result follows the last " = ": a key read is one of 1 or more.
    const std::size_t equals = rest.rfind(" = ");
    const bool read_something = equals != std::string_view::npos &&
                                rest.substr(equals + 3, 1) != "0" &&
                                rest.substr(equals + 3, 1) != "-";
    if (rest.starts_with("<... read resumed>")) {
      auto reader = std::find(key_reads.begin(), key_reads.end(), pid);
      if (reader == key_reads.end()) continue;
      key_reads.erase(reader);
      if (read_something) at_last_key = syncs.all;
      continue;
    }
    const std::string name(rest.substr(0, rest.find('(')));
    if (std::find(kSyncCalls.begin(), kSyncCalls.end(), name) !=
        kSyncCalls.end()) {
      ++syncs.all;
    } else if (rest.starts_with("read(0,")) {
      if (rest.ends_with("<unfinished ...>")) {
        key_reads.emplace_back(pid);
      } else if (read_something) {
        at_last_key = syncs.all;
      }
    } else if (rest.starts_with("write(1,") && syncs.before_thanks < 0 &&
               rest.find("Thank you for answering") != std::string::npos) {
      syncs.before_thanks = syncs.all - at_last_key;
    }
  }
  return syncs;
}

// 14. Syncs per answering over 1,000 answerings, 10 doors at once, each
// door traced by strace whatever it calls (a checkpoint included), beside
// SQLite's answerings of figure 13 traced alike; and the syncs from the
// last key to the thank-you line of every answering.
std::vector<Row> SyncsPerAnswering() {
  constexpr int kAnswerings = 1000;
  const std::string figure = "14 syncs per answering, 1,000 answerings";
  const std::string between = "14 syncs from the last key to the thank-you";
  if (!HaveStrace()) {
    return {Failed(figure, "<= 1.5", "- (no strace)"),
            Failed(between, "exactly 1", "- (no strace)")};
  }
  std::vector<std::string> calls = {"-s", "128", "-e", "trace=read,write"};
  for (const std::string& call : kSyncCalls) calls.back() += "," + call;
  TempDir board, database;
  std::vector<Visit> doors = LayOutBoard(board.path(), kAnswerings, 10);
  std::vector<Visit> sqlite = LayOutDatabase(database.path(), kAnswerings);
  Traced(&doors, board.path(), calls);
  Traced(&sqlite, database.path(), calls);
  if (Rate(doors, 10) < 0 || Rate(sqlite, 10) < 0) {
    return {Failed(figure, "<= 1.5", "a visit failed"),
            Failed(between, "exactly 1", "a visit failed")};
  }
  long door_syncs = 0, sqlite_syncs = 0;
  long fewest = std::numeric_limits<long>::max(), most = 0, unthanked = 0;
  for (int i = 0; i < kAnswerings; ++i) {
    const std::string name = "/trace." + std::to_string(i);
    Syncs door = CountSyncs(board.path() + name);
    door_syncs += door.all;
    sqlite_syncs += CountSyncs(database.path() + name).all;
    if (door.before_thanks < 0) {
      ++unthanked;
      continue;
    }
    fewest = std::min(fewest, door.before_thanks);
    most = std::max(most, door.before_thanks);
  }
  const double per_door = static_cast<double>(door_syncs) / kAnswerings;
  const double per_sqlite = static_cast<double>(sqlite_syncs) / kAnswerings;
  std::string range =
      fewest == most ? std::to_string(most) + " in every answering"
                     : std::to_string(fewest) + " to " + std::to_string(most);
  if (unthanked > 0) range = std::to_string(unthanked) + " without thank-you";
  return {{figure, Format("%.2f", per_door),
           Format("%.2f (SQLite WAL)", per_sqlite),
           Format("%.2f x", per_door / per_sqlite), "<= 1.5", per_door <= 1.5},
          {between, range, "-", "-", "exactly 1",
           unthanked == 0 && fewest == 1 && most == 1}};
}

// The times of one visit's steps: from its start to the menu, from A to
// the first question, from the last key to the thank-you line.
struct StepTimes {
  std::vector<double> menu, first_question, save;
  std::vector<long> peak_kb;
};

bool TimeVisit(Visit visit, StepTimes* times) {
  std::vector<Visit> one = {std::move(visit)};
  double ms = 0;
  std::string err;
  if (!RunVisits(&one, 1, &ms, &err)) {
    std::fprintf(stderr, "kavrel_figures: %s\n", err.c_str());
    return false;
  }
  const std::vector<double>& at = one[0].arrived_ms;
  const std::size_t thanks = ThankYouStep(kQuestions);
  times->menu.push_back(at[kMenuStep]);
  times->first_question.push_back(at[kFirstQuestionStep] - at[kScreenStep]);
  times->save.push_back(at[thanks] - at[thanks - 1]);
  times->peak_kb.push_back(one[0].peak_kb);
  return true;
}

// Visits 1 to `runs` of two boards in turn (visit 0 of each first, not
// counted), the first's step times in `*a`, the second's in `*b`.
bool VisitsSideBySide(int runs, const std::vector<Visit>& a,
                      const std::vector<Visit>& b, StepTimes* times_a,
                      StepTimes* times_b) {
  StepTimes unused;
  if (!TimeVisit(a[0], &unused) || !TimeVisit(b[0], &unused)) return false;
  for (int i = 1; i <= runs; ++i) {
    if (!TimeVisit(a[i], times_a) || !TimeVisit(b[i], times_b)) return false;
  }
  return true;
}

// The getdents64 calls that a traced visit made after its first write to
// the line (the menu, start-up done) on folders other than `data`.
long FolderReadsOutside(const std::string& trace, const std::string& data) {
  std::ifstream in(trace);
  std::string line;
  bool started = false;
  long reads = 0;
  while (std::getline(in, line)) {
    std::string_view pid;
    std::string_view rest = CallOf(line, &pid);
    if (rest.starts_with("write(1<")) started = true;
    if (!started || !rest.starts_with("getdents64(")) continue;
    const std::size_t open = rest.find('<'), close = rest.find(">,");
    if (open == std::string_view::npos || close == std::string_view::npos ||
        rest.substr(open + 1, close - open - 1) != data) {
      ++reads;
    }
  }
  return reads;
}

// The getdents64 calls outside the data folder after start-up of the
// last of `visits`, run traced; -1 when it failed.
long TracedFolderReads(std::vector<Visit> visits, const std::string& dir) {
  std::vector<Visit> last = {visits.back()};
  Traced(&last, dir, {"-y", "-s", "0", "-e", "trace=getdents64,write"});
  double ms = 0;
  std::string err;
  if (!RunVisits(&last, 1, &ms, &err)) return -1;
  return FolderReadsOutside(dir + "/trace.0",
                            std::filesystem::canonical(dir + "/data").string());
}

Row Beside(const std::string& figure, const std::vector<double>& a,
           const std::vector<double>& b, const std::string& b_is, double most) {
  const double ratio = Median(a) / Median(b);
  return {figure,
          Format("%.2f ms", Median(a)),
          Format("%.2f ms", Median(b)) + " (" + b_is + ")",
          Format("%.2f x", ratio),
          Format("<= %g x", most),
          ratio <= most};
}

// 15. Each step of a visit with 20,000 other entries beside the data
// folder (in its parent folder), beside the same visit without them,
// medians of 7 visits; and the folder reads outside the data folder after
// start-up, counted by strace.
std::vector<Row> CrowdedFolder() {
  constexpr int kRuns = 7;
  const std::string target = "<= 1.2 x";
  TempDir crowded, plain;
  for (int i = 0; i < 20000; ++i) {
    WriteFile(crowded.File("entry-" + std::to_string(i)), "");
  }
  std::vector<Visit> crowded_visits = LayOutBoard(crowded.path(), kRuns + 2, 1);
  std::vector<Visit> plain_visits = LayOutBoard(plain.path(), kRuns + 2, 1);
  StepTimes with, without;
  if (!VisitsSideBySide(kRuns, crowded_visits, plain_visits, &with, &without)) {
    return {
        Failed("15 a visit, 20,000 entries beside", target, "a visit failed")};
  }
  const std::string others = "without them";
  std::vector<Row> rows = {
      Beside("15 start to the menu, 20,000 entries beside", with.menu,
             without.menu, others, 1.2),
      Beside("15 A to the first question, 20,000 entries beside",
             with.first_question, without.first_question, others, 1.2),
      Beside("15 the save, 20,000 entries beside", with.save, without.save,
             others, 1.2)};
  const std::string figure = "15 getdents64 outside data/ after start-up";
  if (!HaveStrace()) {
    rows.push_back(Failed(figure, "0", "- (no strace)"));
    return rows;
  }
  long crowded_reads = TracedFolderReads(crowded_visits, crowded.path());
  long plain_reads = TracedFolderReads(plain_visits, plain.path());
  if (crowded_reads < 0 || plain_reads < 0) {
    rows.push_back(Failed(figure, "0", "a traced visit failed"));
    return rows;
  }
  rows.push_back({figure, std::to_string(crowded_reads),
                  std::to_string(plain_reads) + " (" + others + ")", "-", "0",
                  crowded_reads == 0});
  return rows;
}

// 16. The exclusion list of 1,000,000 names beside one of 10: the save and
// a visit's peak memory, medians and the largest of 5 visits; and the
// check before question 1 (A to question 1) beside grep -Fxq of a caller
// not listed on the same file.
std::vector<Row> LongList() {
  constexpr int kRuns = 5;
  TempDir long_list, short_list;
  std::vector<Visit> long_visits = LayOutBoard(long_list.path(), kRuns + 1, 1);
  std::vector<Visit> short_visits =
      LayOutBoard(short_list.path(), kRuns + 1, 1);
  const std::string list = long_list.path() + "/data/BENCH.XCL";
  WriteFile(list, ExclusionText(1000000));
  WriteFile(short_list.path() + "/data/BENCH.XCL", ExclusionText(10));
  StepTimes long_times, short_times;
  std::vector<double> grep_ms;
  auto grep = [&] {
    return TimedRun(long_list.path(),
                    {"grep", "-Fxq", CallerName(kRuns + 1), list})
        .ms;
  };
  grep();
  for (int i = 0; i < kRuns; ++i) grep_ms.push_back(grep());
  if (!VisitsSideBySide(kRuns, long_visits, short_visits, &long_times,
                        &short_times)) {
    return {Failed("16 the save, 1,000,000 names listed", "<= 2 x",
                   "a visit failed")};
  }
  const long long_peak =
      *std::max_element(long_times.peak_kb.begin(), long_times.peak_kb.end());
  const long short_peak =
      *std::max_element(short_times.peak_kb.begin(), short_times.peak_kb.end());
  const long more_kb = long_peak - short_peak;
  return {Beside("16 the save, 1,000,000 names listed", long_times.save,
                 short_times.save, "10 names", 2),
          {"16 a visit's peak memory, 1,000,000 names",
           Format("%.1f MB", long_peak / 1024.0),
           Format("%.1f MB (10 names)", short_peak / 1024.0),
           Format("%+.1f MB", more_kb / 1024.0), "<= 1 MB more",
           short_peak > 0 && more_kb <= 1024},
          Beside("16 check before question 1, 1,000,000 names",
                 long_times.first_question, grep_ms, "grep -Fxq", 1)};
}

void PrintTable(const std::vector<Row>& rows) {
  std::printf(
      "Each figure is the door's beside a yardstick's, measured side by "
      "side in this\nrun; timed figures are medians of repeated runs.\n\n");
  const std::vector<std::vector<std::string>> heading = {
      {"figure", "door", "yardstick", "ratio", "target", "result"}};
  std::vector<std::vector<std::string>> lines = heading;
  for (const Row& row : rows) {
    lines.push_back({row.figure, row.door, row.yardstick, row.ratio, row.target,
                     row.met ? "met" : "NOT MET"});
  }
  std::vector<std::size_t> widths(heading[0].size(), 0);
  for (const auto& line : lines) {
    for (std::size_t i = 0; i < line.size(); ++i) {
      widths[i] = std::max(widths[i], line[i].size());
    }
  }
  for (const auto& line : lines) {
    for (std::size_t i = 0; i + 1 < line.size(); ++i) {
      std::printf("%-*s ", static_cast<int>(widths[i]), line[i].c_str());
    }
    std::printf("%s\n", line.back().c_str());
  }
}

}  // namespace
}  // namespace kavrel::bench

int main(int argc, char** argv) {
  using namespace kavrel::bench;
  if (argc == 4 && std::string(argv[1]) == "--pager") {
    return Pager(argv[2], argv[3]);
  }
  if (argc >= 4 && std::string(argv[1]) == "--peak") {
    Run run =
        TimedRun(argv[2], std::vector<std::string>(argv + 3, argv + argc));
    std::printf("%d %ld\n", run.code, run.peak_kb);
    return 0;
  }
  // --only N,M,...: only those figures, as a developer measures the ones
  // a change is for.
  std::vector<int> only;
  if (argc >= 3 && std::string(argv[1]) == "--only") {
    std::istringstream list(argv[2]);
    for (std::string number; std::getline(list, number, ',');) {
      only.push_back(std::atoi(number.c_str()));
    }
    argc -= 2;
    argv += 2;
  }
  if (argc == 2) door_binary = std::filesystem::absolute(argv[1]);
  std::fprintf(stderr, "Measuring the door's figures (about 2 minutes)...\n");
  // Each measuring function and the figures its rows are of.
  struct Measuring {
    std::vector<int> figures;
    std::vector<Row> (*measure)();
  };
  const Measuring measurings[] = {
      {{1}, &Waiting},
      {{2}, &WritesPerPage},
      {{3, 5}, &Listing},
      {{4, 5}, &Report},
      {{6}, [] { return std::vector<Row>{TwoMillionLines()}; }},
      {{7}, [] { return std::vector<Row>{FirstByte()}; }},
      {{8}, [] { return std::vector<Row>{ManyNodes()}; }},
      {{9}, [] { return std::vector<Row>{RelayLatency()}; }},
      {{10}, [] { return std::vector<Row>{RelayWaiting()}; }},
      {{11}, [] { return std::vector<Row>{RelayHangUp()}; }},
      {{12}, [] { return std::vector<Row>{NetworkReceive()}; }},
      {{13}, &Answerings},
      {{14}, &SyncsPerAnswering},
      {{15}, &CrowdedFolder},
      {{16}, &LongList},
  };
  auto wanted = [&](int figure) {
    return only.empty() ||
           std::find(only.begin(), only.end(), figure) != only.end();
  };
  std::vector<Row> rows;
  for (const Measuring& measuring : measurings) {
    if (std::none_of(measuring.figures.begin(), measuring.figures.end(),
                     wanted)) {
      continue;
    }
    for (Row& row : measuring.measure()) {
      if (wanted(std::atoi(row.figure.c_str()))) rows.push_back(row);
    }
  }
  // Figures in their order: a function may measure one of a later figure
  // on the way, with the same run.
  std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
    return std::atoi(a.figure.c_str()) < std::atoi(b.figure.c_str());
  });
  PrintTable(rows);
  bool all_met = std::all_of(rows.begin(), rows.end(),
                             [](const Row& row) { return row.met; });
  return all_met ? 0 : 1;
}
