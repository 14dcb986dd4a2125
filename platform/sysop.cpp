#include "platform/sysop.h"

#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/clock.h"

namespace kavrel::platform {
namespace {

enum class SysopChannel : std::uint8_t { kStandardError, kSystemLog, kLogFile };
SysopChannel sysop_channel = SysopChannel::kStandardError;
// "node 2: ", or nothing when the visit's node is not known.
std::string node_label;

constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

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

}  // namespace

// The line is standard input and output: a standard error on the same
// terminal as output alone is the sysop's own terminal (kavrel < /dev/null,
// a local visit).
bool StandardErrorIsLine() {
  return SameTerminalOrSocket(STDERR_FILENO, STDOUT_FILENO) &&
         SameTerminalOrSocket(STDERR_FILENO, STDIN_FILENO);
}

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

void SetProgramName(std::string_view name) { ProgramName() = name; }

void FaultLine(std::string_view message) {
  SysopMessage(ProgramName() + ": " + std::string(message), LOG_ERR);
}

}  // namespace kavrel::platform
