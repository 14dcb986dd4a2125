#include "platform/line.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>

#include "base/telnet.h"
#include "platform/terminal_modes.h"
#include "platform/wait.h"

namespace kavrel::platform {
namespace {

// Far above the largest page (255 lines of 200 characters, every one of
// them doubled on a telnet line): a page goes out in one write, at the
// key wait that ends it.
constexpr std::size_t kTransmitBufferSize = 1 << 20;
// While a long page is queued, the line is asked this often whether the
// caller is still there, so that a dead line stops the door before the
// page ends.
constexpr std::size_t kHangupProbeBytes = 16384;
constexpr std::size_t kReceiveBufferSize = 4096;

// What the last wait said of the line's input, so that the pass after it
// reads without asking again, and asks nothing when it was not ready.
enum class Readiness : std::uint8_t { kUnknown, kReady, kNotReady };

struct Line {
  int read_fd = 0;
  int write_fd = 1;
  bool hung_up = false;
  bool modem_lines = false;  // a tty whose DCD can be read
  bool telnet = false;       // a TCP socket: a telnet client at the other end
  TelnetState telnet_state;
  std::string transmit;
  std::size_t probe_at = kHangupProbeBytes;  // the size of the next probe
  std::string receive;
  std::size_t receive_pos = 0;
  Readiness readiness = Readiness::kUnknown;
};

Line line;

bool IsHangupError(int error) {
  return error == EPIPE || error == EIO || error == ECONNRESET ||
         error == ENOTCONN || error == EBADF || error == ENXIO;
}

bool ReceiveBufferEmpty() { return line.receive_pos >= line.receive.size(); }

// Takes what is ready to read into the receive buffer without blocking.
void Receive() {
  if (line.hung_up || !ReceiveBufferEmpty()) return;
  Readiness readiness = line.readiness;
  line.readiness = Readiness::kUnknown;
  if (readiness == Readiness::kNotReady) return;
  if (readiness == Readiness::kUnknown) {
    pollfd fd{line.read_fd, POLLIN, 0};
    if (poll(&fd, 1, 0) <= 0) return;
    if (fd.revents & POLLNVAL) {
      line.hung_up = true;
      return;
    }
  }
  char buffer[kReceiveBufferSize];
  ssize_t got = read(line.read_fd, buffer, sizeof buffer);
  if (got > 0) {
    std::string_view bytes(buffer, static_cast<std::size_t>(got));
    line.receive.clear();
    line.receive_pos = 0;
    if (line.telnet) {
      TelnetReceive(&line.telnet_state, bytes, &line.receive, &line.transmit);
    } else {
      line.receive.assign(bytes);
    }
  } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
    line.hung_up = true;
  }
}

bool DcdPresent() {
  int bits = 0;
  if (ioctl(line.read_fd, TIOCMGET, &bits) != 0) return true;
  return (bits & TIOCM_CAR) != 0;
}

speed_t SpeedOf(long bits_per_second) {
  switch (bits_per_second) {
    case 300:
      return B300;
    case 600:
      return B600;
    case 1200:
      return B1200;
    case 2400:
      return B2400;
    case 4800:
      return B4800;
    case 9600:
      return B9600;
    case 19200:
      return B19200;
    default:
      return B38400;
  }
}

// With `modem_control` the kernel watches DCD (CLOCAL off): a carrier drop
// hangs the line up, which wakes a wait on it and ends its reads.
void SetRaw(int fd, long bits_per_second, bool modem_control) {
  termios settings{};
  if (tcgetattr(fd, &settings) != 0) return;
  SaveTerminalSettings(fd);
  cfmakeraw(&settings);
  settings.c_cflag &= ~static_cast<tcflag_t>(CSTOPB | PARENB | CSIZE);
  settings.c_cflag |= CS8 | CREAD;
  if (modem_control) settings.c_cflag &= ~static_cast<tcflag_t>(CLOCAL);
  settings.c_cc[VMIN] = 1;
  settings.c_cc[VTIME] = 0;
  // A speed the line refuses, or settings it refuses as a whole, leave it
  // as the board set it: the door still talks over it as it is, and the
  // carrier watch tells when the caller is gone.
  cfsetispeed(&settings, SpeedOf(bits_per_second));
  cfsetospeed(&settings, SpeedOf(bits_per_second));
  tcsetattr(fd, TCSADRAIN, &settings);
}

// A Unix-domain socket or a pipe is a plain byte channel; only a TCP
// connection has a telnet client at its other end.
bool IsTcpSocket(int fd) {
  sockaddr_storage address{};
  socklen_t size = sizeof address;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    return false;
  }
  return address.ss_family == AF_INET || address.ss_family == AF_INET6;
}

bool SameDevice(int a, int b) {
  struct stat sa {};
  struct stat sb {};
  if (fstat(a, &sa) != 0 || fstat(b, &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino &&
         sa.st_rdev == sb.st_rdev;
}

// Waits until the line takes more output, a hang-up or a signal.
bool WaitForRoom() {
  FileEvent room{.fd = line.write_fd, .write = true};
  WaitForEvents({&room, 1}, kNoDeadline);
  if (HangupSignalled()) return false;
  if (room.broken) {
    line.hung_up = true;
    return false;
  }
  return true;
}

}  // namespace

void LineAttach(int read_fd, int write_fd) {
  line = Line{};
  line.read_fd = read_fd;
  line.write_fd = write_fd;
  line.telnet = IsTcpSocket(read_fd);
  // A serial line's carrier is its DCD from the start, before the line is
  // set up, so that a line dead at start-up is seen as dead.
  int bits = 0;
  line.modem_lines = isatty(read_fd) && ioctl(read_fd, TIOCMGET, &bits) == 0;
}

void LineAttachStandard() { LineAttach(STDIN_FILENO, STDOUT_FILENO); }

bool LineTelnet(TelnetState* state) {
  *state = line.telnet_state;
  return line.telnet;
}

bool LineOpen() {
  return fcntl(line.read_fd, F_GETFD) != -1 &&
         fcntl(line.write_fd, F_GETFD) != -1;
}

bool LineCarrier() {
  Receive();
  return LineCarrierSending();
}

bool LineCarrierSending() {
  if (!line.hung_up && line.modem_lines && !DcdPresent()) line.hung_up = true;
  return !line.hung_up && !HangupSignalled();
}

bool LineHungUp() { return line.hung_up; }

void LineSetRaw(long bits_per_second) {
  for (int fd : {line.read_fd, line.write_fd}) {
    if (!isatty(fd)) continue;
    if (fd == line.write_fd && fd != line.read_fd &&
        SameDevice(fd, line.read_fd)) {
      continue;
    }
    SetRaw(fd, bits_per_second, line.modem_lines);
  }
  if (line.telnet && !line.hung_up) {
    TelnetCharacterMode(&line.telnet_state, &line.transmit);
  }
}

// A tty's DTR goes down, a socket is shut down, anything else is replaced
// by /dev/null. A way that fails (the line is already gone) changes
// nothing here: the line counts as hung up from now on and nothing more
// goes to it.
void LineDropDtr() {
  LineDropOutput();
  if (line.modem_lines) {
    int dtr = TIOCM_DTR;
    ioctl(line.read_fd, TIOCMBIC, &dtr);
  } else if (shutdown(line.read_fd, SHUT_RDWR) == 0) {
    shutdown(line.write_fd, SHUT_RDWR);
  } else {
    int null_fd = open("/dev/null", O_RDWR);
    if (null_fd >= 0) {
      dup2(null_fd, line.read_fd);
      dup2(null_fd, line.write_fd);
      if (null_fd != line.read_fd && null_fd != line.write_fd) close(null_fd);
    }
  }
  line.hung_up = true;
}

void LineQueueText(std::string_view text) {
  if (line.hung_up) return;
  // On a telnet line a data byte FFh would start a command: it is doubled.
  for (std::size_t iac = 0;
       line.telnet && (iac = text.find('\xff')) != std::string_view::npos;) {
    line.transmit.append(text.substr(0, iac + 1));
    line.transmit.push_back('\xff');
    text.remove_prefix(iac + 1);
  }
  line.transmit.append(text);
  if (line.transmit.size() >= line.probe_at) {
    line.probe_at = line.transmit.size() + kHangupProbeBytes;
    pollfd fd{line.write_fd, POLLOUT, 0};
    if (poll(&fd, 1, 0) > 0 && (fd.revents & (POLLERR | POLLHUP | POLLNVAL))) {
      line.hung_up = true;
    }
  }
  if (line.transmit.size() >= kTransmitBufferSize) LineFlush();
}

void LineFlush() {
  std::size_t sent = 0;
  // A hang-up signal ends the flush too: a write that it cuts short has
  // written part, and the next one would wait again on a line that the
  // caller has stopped reading.
  while (sent < line.transmit.size() && !line.hung_up && !HangupSignalled()) {
    ssize_t written = WriteOrHangup(line.write_fd, line.transmit.data() + sent,
                                    line.transmit.size() - sent);
    if (written > 0) {
      sent += static_cast<std::size_t>(written);
    } else if (written < 0 && errno == EINTR) {
      continue;
    } else if (written < 0 && IsHangupError(errno)) {
      line.hung_up = true;
    } else if (!WaitForRoom()) {
      break;
    }
  }
  LineDropOutput();
}

void LineDropOutput() {
  line.transmit.clear();
  line.probe_at = kHangupProbeBytes;
}

void LineDropInput() {
  // A bounded number of reads: a line that never stops sending must not
  // keep the door here.
  for (int i = 0; i < 64; ++i) {
    line.receive.clear();
    line.receive_pos = 0;
    Receive();
    if (ReceiveBufferEmpty()) break;
  }
  line.receive.clear();
  line.receive_pos = 0;
}

int LinePeek() {
  if (ReceiveBufferEmpty()) return -1;
  return static_cast<unsigned char>(line.receive[line.receive_pos]);
}

int LineNextWithin(int milliseconds) {
  if (!ReceiveBufferEmpty()) ++line.receive_pos;
  const Deadline deadline = DeadlineIn(std::chrono::milliseconds(milliseconds));
  // A telnet client's negotiation may come first and carry no byte.
  while (ReceiveBufferEmpty() && !line.hung_up && !HangupSignalled() &&
         std::chrono::steady_clock::now() < deadline) {
    FileEvent input{.fd = line.read_fd, .read = true};
    LineNoteWait(WaitForEvents({&input, 1}, deadline) > 0);
    Receive();
  }
  return LinePeek();
}

int LineWaitFd() {
  return !line.hung_up && ReceiveBufferEmpty() ? line.read_fd : -1;
}

void LineNoteWait(bool ready) {
  line.readiness = ready ? Readiness::kReady : Readiness::kNotReady;
}

int LineReadFd() { return line.read_fd; }

bool CallerLineDead() {
  pollfd fd{STDIN_FILENO, POLLIN, 0};
  if (poll(&fd, 1, 0) < 0) return true;
  return (fd.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

}  // namespace kavrel::platform
