#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <syslog.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/line.h"

namespace kavrel::platform {
namespace {

volatile sig_atomic_t hangup_signalled = 0;

enum class SysopChannel : std::uint8_t { kStandardError, kSystemLog, kLogFile };
SysopChannel sysop_channel = SysopChannel::kStandardError;
// "node 2: ", or nothing when the visit's node is not known.
std::string node_label;

constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The signal mask inside the waits: the program's mask without SIGHUP and
// SIGTERM, which are blocked everywhere else once the handlers are in.
sigset_t wait_mask;
bool handlers_installed = false;

// Each saved terminal keeps a descriptor of its own: the line's
// descriptors may be replaced by /dev/null at a hang-up, and the settings
// must still reach the device.
struct SavedTerminal {
  int fd;
  termios settings;
};

std::vector<SavedTerminal>& SavedTerminals() {
  static std::vector<SavedTerminal> saved;
  return saved;
}

void OnHangupSignal(int) { hangup_signalled = 1; }

// The name that starts every fault line: the door's unless the program
// says otherwise at its start.
std::string& ProgramName() {
  static std::string name = "Kavrel";
  return name;
}

// One terminal, whichever node names it, or one socket.
bool SameTerminalOrSocket(int a, int b) {
  struct stat sa {};
  struct stat sb {};
  if (fstat(a, &sa) != 0 || fstat(b, &sb) != 0) return false;
  if (isatty(a) && isatty(b)) return sa.st_rdev == sb.st_rdev;
  return S_ISSOCK(sa.st_mode) && S_ISSOCK(sb.st_mode) &&
         sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

void WriteStandardError(const std::string& text) {
  const char* data = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    ssize_t written = write(STDERR_FILENO, data, left);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    data += written;
    left -= static_cast<std::size_t>(written);
  }
}

// The lines of `text` that hold anything: what a log keeps of it.
std::vector<std::string_view> LoggedLines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    std::string_view line = text.substr(0, text.find('\n'));
    text.remove_prefix(std::min(text.size(), line.size() + 1));
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

// The host's name as syslog puts it in its files: without its domain.
std::string ShortHostName() {
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') {
    return "localhost";
  }
  std::string host = name;
  return host.substr(0, host.find('.'));
}

// What syslog writes before a message in its files, the node included:
// "Jan  5 14:03:07 bbs kavrel[4242]: node 2: ".
std::string LogFileHead() {
  DateTime now = Now();
  const char* month =
      now.Month >= 1 && now.Month <= 12 ? kMonths[now.Month - 1] : "---";
  char time[32];
  std::snprintf(time, sizeof time, "%s %2u %02u:%02u:%02u ", month,
                unsigned{now.Day}, unsigned{now.Hour}, unsigned{now.Minute},
                unsigned{now.Second});
  return time + ShortHostName() + " kavrel[" + std::to_string(getpid()) +
         "]: " + node_label;
}

void SysopMessage(std::string_view text, int priority) {
  switch (sysop_channel) {
    case SysopChannel::kStandardError:
      WriteStandardError(std::string(text) + "\n");
      break;
    case SysopChannel::kSystemLog:
      for (std::string_view line : LoggedLines(text)) {
        syslog(priority, "%s%.*s", node_label.c_str(),
               static_cast<int>(line.size()), line.data());
      }
      break;
    case SysopChannel::kLogFile: {
      // One write for the whole message: the doors of other nodes may add
      // to the same file at the same time.
      std::string lines;
      const std::string head = LogFileHead();
      for (std::string_view line : LoggedLines(text)) {
        lines += head + std::string(line) + "\n";
      }
      WriteStandardError(lines);
      break;
    }
  }
}

void RestoreTerminals(bool at_once) {
  int when = at_once ? TCSANOW : TCSADRAIN;
  // Newest first: when one device was saved twice, its first (original)
  // settings are the ones left in place.
  auto& saved = SavedTerminals();
  // At the end nothing can be done about a terminal that refuses its
  // settings back (it has gone with the hang-up) nor about a close of a
  // descriptor that was only used for its settings.
  for (auto it = saved.rbegin(); it != saved.rend(); ++it) {
    tcsetattr(it->fd, when, &it->settings);
    close(it->fd);
  }
  saved.clear();
}

}  // namespace

void InstallSignalHandlers() {
  // sigaction, signal and the sigset operations fail only for a signal
  // number that does not exist or a handler out of the address space;
  // with these they cannot, and a failure would leave the system's
  // default, which ends the door on a hang-up as the handler does.
  struct sigaction action {};
  action.sa_handler = OnHangupSignal;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a blocked write or poll returns, and the flag is seen.
  action.sa_flags = 0;
  sigaction(SIGHUP, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);
  // From here on the two signals arrive only inside a wait, so a check of
  // the flag and the wait after it cannot miss one in between; without the
  // mask (sigprocmask failed) they arrive at once and the waits still end.
  sigset_t hangups;
  sigemptyset(&hangups);
  sigaddset(&hangups, SIGHUP);
  sigaddset(&hangups, SIGTERM);
  if (sigprocmask(SIG_BLOCK, &hangups, &wait_mask) != 0) return;
  sigdelset(&wait_mask, SIGHUP);
  sigdelset(&wait_mask, SIGTERM);
  handlers_installed = true;
}

namespace {

int WaitWithin(pollfd* fds, std::size_t count, const timespec* limit) {
  int ready = ppoll(fds, static_cast<nfds_t>(count), limit,
                    handlers_installed ? &wait_mask : nullptr);
  return ready < 0 ? 0 : ready;
}

// Makes one blocking system call `call` with the hang-up signals let in, so
// that one cuts it short (EINTR). A signal that was pending is taken as
// the mask opens, so the flag is current before the call: then it fails
// with EINTR without being made.
template <typename Call>
auto LetHangupsIn(Call call) -> decltype(call()) {
  sigset_t outside;
  if (!handlers_installed ||
      sigprocmask(SIG_SETMASK, &wait_mask, &outside) != 0) {
    return call();
  }
  decltype(call()) result = -1;
  errno = EINTR;
  if (!HangupSignalled()) result = call();
  int error = errno;
  // The mask that sigprocmask itself returned always goes back.
  sigprocmask(SIG_SETMASK, &outside, nullptr);
  errno = error;
  return result;
}

}  // namespace

int WaitFor(pollfd* fds, std::size_t count) {
  return WaitWithin(fds, count, nullptr);
}

int WaitForAtMost(pollfd* fds, std::size_t count, int milliseconds) {
  timespec limit{milliseconds / 1000, (milliseconds % 1000) * 1000000L};
  return WaitWithin(fds, count, &limit);
}

ssize_t WriteOrHangup(int fd, const void* data, std::size_t count) {
  return LetHangupsIn([&] { return write(fd, data, count); });
}

int LockOrHangup(int fd, struct flock* lock) {
  return LetHangupsIn([&] { return fcntl(fd, F_SETLKW, lock); });
}

bool HangupSignalled() { return hangup_signalled != 0; }

void SaveTerminalSettings(int fd) {
  termios settings{};
  if (tcgetattr(fd, &settings) != 0) return;
  int own_fd = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  if (own_fd >= 0) SavedTerminals().push_back({own_fd, settings});
}

// The line is standard input and output: a standard error on the same
// terminal as output alone is the sysop's own terminal (kavrel < /dev/null,
// a local visit).
bool StandardErrorIsLine() {
  return SameTerminalOrSocket(STDERR_FILENO, STDOUT_FILENO) &&
         SameTerminalOrSocket(STDERR_FILENO, STDIN_FILENO);
}

void RestoreTerminalSettings(bool at_once) { RestoreTerminals(at_once); }

void ChooseSysopChannel() {
  if (!StandardErrorIsLine()) {
    sysop_channel = SysopChannel::kStandardError;
    return;
  }
  sysop_channel = SysopChannel::kSystemLog;
  openlog("kavrel", LOG_PID, LOG_USER);
}

void SysopToStandardError() { sysop_channel = SysopChannel::kStandardError; }

void SysopToLogFile() { sysop_channel = SysopChannel::kLogFile; }

void SetSysopNode(std::uint32_t node) {
  node_label = node == 0 ? "" : "node " + std::to_string(node) + ": ";
}

void SysopLine(std::string_view text) { SysopMessage(text, LOG_NOTICE); }

void EndProgram(int code) {
  ConsoleFlush();
  LineFlush();
  // After a hang-up nothing more reaches the caller: the settings go back
  // at once instead of after output that nobody may ever read.
  RestoreTerminals(LineHungUp() || HangupSignalled());
  std::exit(code);
}

std::string FaultText(std::string_view operation, std::string_view name,
                      int error) {
  return "can't " + std::string(operation) + " '" + std::string(name) +
         "': " + std::strerror(error);
}

bool Failed(std::string* err, std::string_view operation, std::string_view name,
            int error) {
  *err = FaultText(operation, name, error);
  errno = error;
  return false;
}

void EndWithError(int error) {
  EndProgram(error > 0 && error < 256 ? error : 1);
}

void SetProgramName(std::string_view name) { ProgramName() = name; }

void FaultLine(std::string_view message) {
  SysopMessage(ProgramName() + ": " + std::string(message), LOG_ERR);
}

void FatalError(std::string_view message, int error) {
  FaultLine(message);
  EndWithError(error);
}

void FileFault(std::string_view operation, std::string_view name, int error) {
  FatalError(FaultText(operation, name, error), error);
}

void AdviseLargePages(void* data, std::size_t size) {
  long page_size = sysconf(_SC_PAGESIZE);
  if (page_size <= 0) return;
  const auto page = static_cast<std::size_t>(page_size);
  // madvise takes whole pages: those that lie inside the buffer.
  auto* start = static_cast<char*>(data);
  std::size_t skip =
      (page - reinterpret_cast<std::uintptr_t>(start) % page) % page;
  if (skip >= size) return;
  std::size_t length = (size - skip) / page * page;
  // Advice that the kernel may refuse: the buffer works the same either way.
  if (length > 0) madvise(start + skip, length, MADV_HUGEPAGE);
}

void OutOfMemory() {
  FaultLine("out of memory");
  EndProgram(ENOMEM);
}

}  // namespace kavrel::platform
