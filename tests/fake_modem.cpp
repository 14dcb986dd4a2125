// Loaded into the door with LD_PRELOAD, this gives a pty the modem-status
// calls of a serial port, so that the tests can play a serial line whose
// carrier (DCD) is down at the start or drops during a visit. Set by the
// environment:
//   KAVREL_FAKE_DCD=N       DCD reads high for the first N status reads of
//                           a terminal, low from then on (0: low at once)
//   KAVREL_FAKE_MODEM_LOG=F "DTR low" is appended to file F when the door
//                           clears DTR
// Without KAVREL_FAKE_DCD every call goes to the C library as it is.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace {

using IoctlFunction = int (*)(int, unsigned long, ...);

long status_reads = 0;

void Log(const char* text) {
  const char* path = std::getenv("KAVREL_FAKE_MODEM_LOG");
  if (path == nullptr) return;
  int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  ssize_t ignored = write(fd, text, std::strlen(text));
  (void)ignored;
  close(fd);
}

}  // namespace

extern "C" int ioctl(int fd, unsigned long request, ...) noexcept {
  va_list args;
  va_start(args, request);
  void* argument = va_arg(args, void*);
  va_end(args);
  const char* dcd = std::getenv("KAVREL_FAKE_DCD");
  bool modem_call = request == TIOCMGET || request == TIOCMBIC ||
                    request == TIOCMBIS || request == TIOCMSET;
  if (dcd != nullptr && modem_call && isatty(fd)) {
    auto* bits = static_cast<int*>(argument);
    if (request == TIOCMGET) {
      bool high = status_reads++ < std::atol(dcd);
      *bits = TIOCM_DTR | TIOCM_RTS | TIOCM_CTS | TIOCM_DSR |
              (high ? TIOCM_CAR : 0);
    } else if (request == TIOCMBIC && (*bits & TIOCM_DTR) != 0) {
      Log("DTR low\n");
    }
    return 0;
  }
  static auto next = reinterpret_cast<IoctlFunction>(dlsym(RTLD_NEXT, "ioctl"));
  return next(fd, request, argument);
}
