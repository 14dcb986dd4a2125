// The door's figures at the host's limits, printed as one table. Every
// figure is the door's measurement beside a yardstick's taken side by side
// in this run (a program a sysop knows doing the same work), with the
// ratio of the two and its target; timed figures are medians of repeated
// runs, so that a busy machine moves both sides alike. Whole visits run
// the built door through the test harness; timed runs start it as a board
// would. The exit code is 1 when a target is missed.
//
// Usage: kavrel_figures [DOOR]   DOOR: another build of the door to measure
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
// page, every More? pause answered as soon as it comes.
double TimeListing(DoorProcess* process, const std::string& key, int pages) {
  if (!process->WaitIdle()) return -1;
  process->TakeNew();
  auto start = Clock::now();
  process->Type(key);
  for (int page = 1; page < pages; ++page) process->Type("\r");
  if (!process->WaitIdle(60000)) return -1;
  return Milliseconds(Clock::now() - start);
}

// 3. A D listing goes out as fast as a pager that replays its pages: 1, 10
// and 100 MB questionnaires at 255 lines, into a socketpair, with cat of
// the same bytes for scale.
std::vector<Row> Listing() {
  std::vector<Row> rows;
  for (int megabytes : {1, 10, 100}) {
    std::string figure =
        "3 D listing of " + std::to_string(megabytes) + " MB, bytes/s";
    const std::string target = "<= 2 x";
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
    int count = static_cast<int>(pages.size());
    double door_ms = 0, pager_ms = 0;
    bool ok = SideBySide(
        2,
        [&] {
          // The key that ends the last listing's pause, then the listing.
          door->Type(" ");
          return TimeListing(door.get(), "d", count);
        },
        [&] {
          // A pager replays once: a fresh one for each run.
          pager = std::make_unique<DoorProcess>(dir.path(), pager_options);
          return TimeListing(pager.get(), "x", count);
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
                    Format("%.2f x", ratio), target, ratio <= 2});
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

void PrintTable(const std::vector<Row>& rows) {
  std::printf(
      "Each figure is the door's beside a yardstick's, measured side by "
      "side in this\nrun; timed figures are medians of repeated runs.\n\n");
  std::printf("%-48s %-32s %-42s %-12s %-11s %s\n", "figure", "door",
              "yardstick", "ratio", "target", "result");
  for (const Row& row : rows) {
    std::printf("%-48s %-32s %-42s %-12s %-11s %s\n", row.figure.c_str(),
                row.door.c_str(), row.yardstick.c_str(), row.ratio.c_str(),
                row.target.c_str(), row.met ? "met" : "NOT MET");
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
  if (argc == 2) door_binary = std::filesystem::absolute(argv[1]);
  std::fprintf(stderr, "Measuring the door's figures (about 2 minutes)...\n");
  std::vector<Row> rows;
  for (auto* figures : {&Waiting, &WritesPerPage, &Listing, &Report}) {
    for (Row& row : figures()) rows.push_back(row);
  }
  rows.push_back(TwoMillionLines());
  rows.push_back(FirstByte());
  rows.push_back(ManyNodes());
  rows.push_back(RelayLatency());
  rows.push_back(RelayWaiting());
  rows.push_back(RelayHangUp());
  rows.push_back(NetworkReceive());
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
