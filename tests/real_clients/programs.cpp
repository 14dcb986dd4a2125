/*
 * Runs outside programs for the tests and drives a private tmux server through its command line.
 * Every TmuxPane operation goes through Tmux, which starts a short-lived client with RunProgram
 * and returns what it printed. Nothing here is notified of a change, so the waits ask again after
 * a short pause until a deadline passes. Screen contents come back as plain rows, as cells parsed
 * from SGR sequences, or as a count of a text over the whole history, on which the typing helpers
 * rest.
 */
#include "tests/real_clients/programs.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <stdexcept>

#include "tests/fixtures.h"

namespace kavrel::testing {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kPollMilliseconds = 10;

// Sleeps one polling interval of a wait that has a time-out.
void PollPause() { poll(nullptr, 0, kPollMilliseconds); }

bool Expired(Clock::time_point deadline) { return Clock::now() >= deadline; }

// Taken once before a wait loop, so that the rounds share one limit; the steady clock keeps a
// change of the system time from moving it.
Clock::time_point Deadline(int timeout_ms) {
  return Clock::now() + std::chrono::milliseconds(timeout_ms);
}

// The pointers lead into the strings' own buffers, so `strings` must outlive the result and stay
// unchanged. The closing null is how execve finds the end of the list.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (std::string& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Applies the parameters of one SGR sequence to `cell`.
void ApplySgr(std::string_view parameters, Cell* cell) {
  std::size_t start = 0;
  for (;;) {
    std::size_t end = parameters.find(';', start);
    // On the last parameter `end` is npos and the length is huge, which substr cuts to what is
    // left: "1;33" gives "1", then "33".
    std::string_view number = parameters.substr(start, end - start);
    // An empty parameter counts as 0, so a bare ESC [ m resets the cell.
    int code = number.empty() ? 0 : std::stoi(std::string(number));
    if (code == 0) {
      *cell = Cell{};
    } else if (code == 1) {
      cell->bold = true;
    } else if (code == 22) {
      cell->bold = false;
    } else if ((code >= 30 && code <= 37) || code == 39) {
      cell->foreground = code;
    } else if ((code >= 40 && code <= 47) || code == 49) {
      cell->background = code;
    } else if (code >= 90 && code <= 97) {
      // Bright colours are folded into bold plus the plain colour, so 93 becomes bold and 33 and a
      // Cell keeps to its documented range.
      cell->bold = true;
      cell->foreground = code - 60;
    }
    if (end == std::string_view::npos) return;
    start = end + 1;
  }
}

// A process that has ended may wait as a zombie until its parent, or
// whoever inherits it, takes its exit status.
bool Ended(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  // "pid (name) state ...", where the name may hold spaces.
  std::size_t name_end = line.rfind(')');
  // The state stands two places after the last bracket: in "12 (sh) S" that is index 8, with the
  // bracket at 6.
  if (name_end == std::string::npos || name_end + 2 >= line.size()) {
    return true;
  }
  char state = line[name_end + 2];
  return state == 'Z' || state == 'X';
}

}  // namespace

std::string FindProgram(std::string_view name) {
  for (const char* dir : {"/usr/bin", "/bin", "/usr/local/bin"}) {
    std::string path = std::string(dir) + "/" + std::string(name);
    if (access(path.c_str(), X_OK) == 0) return path;
  }
  return "";
}

// The child writes into a pipe that the parent reads to its end before it takes the exit status;
// waiting first could hang on a child blocked by a full pipe.
int RunProgram(const std::vector<std::string>& argv,
               const std::vector<std::string>& env, std::string* output) {
  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("pipe failed");
  pid_t pid = fork();
  if (pid == 0) {
    int null_fd = open("/dev/null", O_RDWR);
    dup2(null_fd, 0);
    dup2(out[1], 1);
    dup2(null_fd, 2);
    // A server started here must hold none of the test's descriptors.
    for (int fd = 3; fd < 1024; ++fd) close(fd);
    std::vector<std::string> args = argv;
    std::vector<std::string> environment = env;
    execve(args[0].c_str(), Pointers(args).data(),
           Pointers(environment).data());
    // Reached only when execve failed. _exit leaves the exit handlers and stdio buffers copied
    // from the test process alone.
    _exit(127);
  }
  // The parent's own copy of the write end must go first, or the read below would never see the
  // end of the output.
  close(out[1]);
  output->clear();
  char buffer[65536];
  ssize_t got;
  while ((got = read(out[0], buffer, sizeof buffer)) != 0) {
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) break;
    output->append(buffer, static_cast<std::size_t>(got));
  }
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // A death by signal is reported as a shell does it: signal 9 gives 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool WaitForFile(const std::string& path, int timeout_ms) {
  auto deadline = Deadline(timeout_ms);
  // The condition is tested before the deadline, so a file already there succeeds even with a
  // time-out of 0.
  while (!FileExists(path)) {
    if (Expired(deadline)) return false;
    PollPause();
  }
  return true;
}

// Works for a process that is not the test's child, since it looks in /proc and takes no exit
// status.
bool WaitForEnd(pid_t pid, int timeout_ms) {
  auto deadline = Deadline(timeout_ms);
  while (!Ended(pid)) {
    if (Expired(deadline)) return false;
    PollPause();
  }
  return true;
}

std::vector<std::vector<Cell>> ParseScreen(std::string_view capture) {
  std::vector<std::vector<Cell>> rows(1);
  // Lives across rows, which carries a colour over a line break; only its character is replaced
  // for each cell.
  Cell current;
  for (std::size_t i = 0; i < capture.size(); ++i) {
    if (capture[i] == '\n') {
      rows.emplace_back();
      continue;
    }
    if (capture[i] != '\x1b' || i + 1 >= capture.size() ||
        capture[i + 1] != '[') {
      current.ch = capture[i];
      rows.back().push_back(current);
      continue;
    }
    std::size_t end = i + 2;
    // A sequence ends at its first byte from 0x40 to 0x7e. In ESC [1;33m the "m" is at index 6, so
    // the parameters are the 4 bytes from index 2. Sequences with another final byte are skipped.
    while (end < capture.size() &&
           (capture[end] < 0x40 || capture[end] > 0x7e)) {
      ++end;
    }
    if (end < capture.size() && capture[end] == 'm') {
      ApplySgr(capture.substr(i + 2, end - i - 2), &current);
    }
    i = end;
  }
  // A final newline has opened a row that holds nothing; an empty capture gives no rows.
  if (rows.back().empty()) rows.pop_back();
  return rows;
}

TmuxPane::TmuxPane(const std::string& dir, const std::string& command,
                   int width, int height)
    : tmux_(FindProgram("tmux")), socket_(dir + "/tmux.socket") {
  // No status line: the whole window is the pane, as a caller's screen.
  std::string config = dir + "/tmux.conf";
  WriteFile(config, "set -g status off\nset -g history-limit 10000\n");
  // Must be set before the first Tmux call, which hands it to the server being started.
  env_ = {"PATH=/usr/bin:/bin", "HOME=" + dir, "TERM=xterm", "SHELL=/bin/sh"};
  int code = 0;
  Tmux({"-f", config, "new-session", "-d", "-s", "door", "-x",
        std::to_string(width), "-y", std::to_string(height), command},
       &code);
  if (code != 0) throw std::runtime_error("tmux new-session failed");
}

TmuxPane::~TmuxPane() {
  int ignored = 0;
  Tmux({"kill-server"}, &ignored);
}

// Without `code` a failed command shows only in its output, so an empty result reads as a count or
// height of 0.
std::string TmuxPane::Tmux(std::vector<std::string> args, int* code) {
  args.insert(args.begin(), {tmux_, "-S", socket_});
  std::string output;
  int result = RunProgram(args, env_, &output);
  if (code != nullptr) *code = result;
  return output;
}

std::vector<std::string> TmuxPane::Screen() {
  std::string text = Tmux({"capture-pane", "-p", "-t", "door"});
  std::vector<std::string> rows;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos;
       start = end + 1) {
    rows.push_back(text.substr(start, end - start));
  }
  return rows;
}

std::vector<std::vector<Cell>> TmuxPane::ColouredScreen() {
  return ParseScreen(Tmux({"capture-pane", "-p", "-e", "-t", "door"}));
}

// Matches do not overlap, and `text` must not be empty, or the search would stay in one place. A
// text broken over two rows is not found.
int TmuxPane::Count(std::string_view text) {
  std::string all = Tmux({"capture-pane", "-p", "-S", "-", "-t", "door"});
  int count = 0;
  for (std::size_t at = all.find(text); at != std::string::npos;
       at = all.find(text, at + text.size())) {
    ++count;
  }
  return count;
}

bool TmuxPane::WaitForCount(std::string_view text, int count, int timeout_ms) {
  auto deadline = Deadline(timeout_ms);
  while (Count(text) < count) {
    if (Expired(deadline)) return false;
    PollPause();
  }
  return true;
}

// With -l tmux sends the characters themselves, so "Enter" would be five letters here, while Press
// has it looked up as a key.
void TmuxPane::Type(std::string_view keys) {
  Tmux({"send-keys", "-t", "door", "-l", std::string(keys)});
}

void TmuxPane::Press(std::string_view key_name) {
  Tmux({"send-keys", "-t", "door", std::string(key_name)});
}

bool TmuxPane::TypeAndWait(std::string_view keys, std::string_view text) {
  // Counted before the keys go out, since a quick answer could otherwise be counted already. With
  // two showings so far, the wait is for a third.
  int before = Count(text);
  Type(keys);
  return WaitForCount(text, before + 1);
}

bool TmuxPane::PressAndWait(std::string_view key_name, std::string_view text) {
  int before = Count(text);
  Press(key_name);
  return WaitForCount(text, before + 1);
}

int TmuxPane::Height() {
  std::string height = Tmux({"display", "-p", "-t", "door", "#{pane_height}"});
  return height.empty() ? 0 : std::stoi(height);
}

void TmuxPane::Kill() { Tmux({"kill-pane", "-t", "door"}); }

}  // namespace kavrel::testing
