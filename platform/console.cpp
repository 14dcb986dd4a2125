#include "platform/console.h"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/ascii.h"
#include "base/cp437.h"
#include "base/error.h"
#include "platform/line.h"
#include "platform/sysop.h"
#include "platform/terminal_modes.h"
#include "platform/wait.h"

namespace kavrel::platform {
namespace {

constexpr std::size_t kOutputBufferSize = 16384;

enum class ConsoleKind { kNone, kDoor, kReport };

struct Console {
  ConsoleKind kind = ConsoleKind::kNone;
  int input_fd = -1;
  int output_fd = -1;
  bool shares_line = false;  // the controlling terminal is the caller's line
  bool keyboard_raw = false;
  bool input_ended = false;
  // What the last wait said of the keyboard: known ready, known not
  // ready, or to be asked.
  bool wait_known = false;
  bool wait_ready = false;
  std::string output;
  std::string keys;
};

Console console;

// /dev/tty is a device node of its own, whatever terminal it leads to: the
// line is the controlling terminal when its session is this process's.
bool IsControllingTerminal(int fd) {
  return isatty(fd) && tcgetsid(fd) == getsid(0);
}

// The locale variable that names the character set, as the C library
// chooses it.
std::string_view LocaleName() {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return value;
  }
  return "";
}

// The sysop's screen takes the character set of the locale. The locale is
// read and then set back to "C", so that nothing else in the program
// changes with it. A locale that the host has not installed still names
// its character set ("en_GB.UTF-8"), and the sysop's terminal uses it.
bool ReadLocaleIsUtf8() {
  if (std::setlocale(LC_CTYPE, "") == nullptr) {
    std::string_view name = LocaleName();
    return name.ends_with(".UTF-8") || name.ends_with(".utf8");
  }
  bool utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  std::setlocale(LC_CTYPE, "C");
  return utf8;
}

// The screen shows UTF-8: code page 437 is converted.
bool LocaleIsUtf8() {
  static const bool utf8 = ReadLocaleIsUtf8();
  return utf8;
}

// The console is in use unless it is the caller's own terminal while the
// caller is on it.
bool Active() {
  if (console.kind == ConsoleKind::kReport) return true;
  if (console.kind != ConsoleKind::kDoor) return false;
  return !console.shares_line || LineHungUp();
}

// Single keys without echo; output handling is left as the terminal has it.
void MakeKeyboardRaw() {
  if (console.keyboard_raw || !isatty(console.input_fd)) return;
  console.keyboard_raw = true;
  termios settings{};
  if (tcgetattr(console.input_fd, &settings) != 0) return;
  SaveTerminalSettings(console.input_fd);
  settings.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
  settings.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON);
  settings.c_cc[VMIN] = 1;
  settings.c_cc[VTIME] = 0;
  // A keyboard that refuses single keys still gives its keys, each line
  // after Enter: the sysop can still answer, so it is no fault.
  tcsetattr(console.input_fd, TCSADRAIN, &settings);
}

// Takes what the keyboard has ready, without blocking.
void ReadKeys() {
  if (console.input_ended || !console.keys.empty()) return;
  bool known = console.wait_known;
  console.wait_known = false;
  if (known && !console.wait_ready) return;
  pollfd fd{console.input_fd, POLLIN, 0};
  if (!known && poll(&fd, 1, 0) <= 0) return;
  char buffer[256];
  // A pause in the report modes takes one byte of a pipe or file, so the
  // rest stays for the next pause.
  std::size_t wanted = isatty(console.input_fd) ? sizeof buffer : 1;
  ssize_t got = read(console.input_fd, buffer, wanted);
  if (got > 0) {
    console.keys.assign(buffer, static_cast<std::size_t>(got));
  } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
    console.input_ended = true;
  }
}

// A cursor or function key arrives as an escape sequence; the door takes
// it as one key without a character, as the keyboard code 0.
std::size_t SequenceLength() {
  const std::string& k = console.keys;
  if (k.size() < 2 || k[0] != kEscape || (k[1] != '[' && k[1] != 'O')) {
    return 1;
  }
  std::size_t i = 2;
  while (i < k.size() && (k[i] < 0x40 || k[i] > 0x7E)) ++i;
  return i < k.size() ? i + 1 : k.size();
}

}  // namespace

void ConsoleOpenDoor() {
  console = Console{};
  int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return;
  console.kind = ConsoleKind::kDoor;
  console.input_fd = fd;
  console.output_fd = fd;
  console.shares_line = IsControllingTerminal(STDIN_FILENO) ||
                        IsControllingTerminal(STDOUT_FILENO);
}

void ConsoleOpenReport() {
  console = Console{};
  console.kind = ConsoleKind::kReport;
  console.input_fd = STDIN_FILENO;
  console.output_fd = STDOUT_FILENO;
  if (fcntl(STDIN_FILENO, F_GETFD) == -1) console.input_ended = true;
}

void ConsoleWrite(std::uint8_t byte) {
  // A plain character (the mark of each report line, for one) needs no
  // conversion: it goes straight into the buffer.
  if (byte < 0x80) {
    if (!Active()) return;
    console.output.push_back(static_cast<char>(byte));
    if (console.output.size() >= kOutputBufferSize) ConsoleFlush();
    return;
  }
  char ch = static_cast<char>(byte);
  ConsoleWriteText(std::string_view(&ch, 1));
}

void ConsoleWriteText(std::string_view text) {
  if (!Active()) return;
  bool plain = std::none_of(text.begin(), text.end(),
                            [](char c) { return (c & 0x80) != 0; });
  // The locale is read at the first character it matters for, so that a
  // run that shows none (the report of -W) never reads it.
  if (plain || !LocaleIsUtf8()) {
    console.output.append(text);
  } else {
    for (char c : text) {
      auto byte = static_cast<std::uint8_t>(c);
      if (byte >= 0x80) {
        console.output += Cp437CharToUtf8(byte);
      } else {
        console.output.push_back(c);
      }
    }
  }
  if (console.output.size() >= kOutputBufferSize) ConsoleFlush();
}

void ConsoleFlush() {
  std::size_t sent = 0;
  while (sent < console.output.size()) {
    ssize_t written = write(console.output_fd, console.output.data() + sent,
                            console.output.size() - sent);
    if (written > 0) {
      sent += static_cast<std::size_t>(written);
      continue;
    }
    if (written < 0 && errno == EINTR) continue;
    int error = written < 0 ? errno : EIO;
    console.output.clear();
    // The sysop's own terminal going away must not end a caller's visit;
    // in the report modes the console is the report itself, and its end
    // the program's: a report has no line to write out.
    if (console.kind == ConsoleKind::kReport) {
      console.kind = ConsoleKind::kNone;
      FaultLine(FileError("write", "standard output", error).message);
      RestoreTerminalsAndExit(ExitCodeFor(error), HangupSignalled());
    }
    console.kind = ConsoleKind::kNone;
    return;
  }
  console.output.clear();
}

int ConsoleKeyPeek() {
  if (!Active()) return -1;
  MakeKeyboardRaw();
  ReadKeys();
  if (!console.keys.empty()) {
    if (SequenceLength() > 1) return 0;
    return static_cast<unsigned char>(console.keys[0]);
  }
  if (console.input_ended && console.kind == ConsoleKind::kReport) {
    return kEnter;
  }
  return -1;
}

void ConsoleDropKey() {
  if (!console.keys.empty()) console.keys.erase(0, SequenceLength());
}

void ConsoleNoteWait(bool ready) {
  console.wait_known = true;
  console.wait_ready = ready;
}

int ConsoleInputFd() {
  if (!Active() || console.input_ended) return -1;
  return console.input_fd;
}

}  // namespace kavrel::platform
