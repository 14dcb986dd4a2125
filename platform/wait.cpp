#include "platform/wait.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace kavrel::platform {
namespace {

// No program here waits on more descriptors at once than this.
constexpr std::size_t kMaxEvents = 8;

volatile sig_atomic_t hangup_signalled = 0;

// The signal mask inside the waits: the program's mask without SIGHUP and
// SIGTERM, which are blocked everywhere else once the handlers are in.
sigset_t wait_mask;
bool handlers_installed = false;

void OnHangupSignal(int) { hangup_signalled = 1; }

// What is left until `deadline`, none when it has passed; null for none.
const timespec* TimeLeft(Deadline deadline, timespec* left) {
  if (deadline == kNoDeadline) return nullptr;
  auto rest = std::chrono::duration_cast<std::chrono::nanoseconds>(
      deadline - std::chrono::steady_clock::now());
  long long nanoseconds = rest.count() > 0 ? rest.count() : 0;
  *left = {static_cast<time_t>(nanoseconds / 1000000000),
           static_cast<long>(nanoseconds % 1000000000)};
  return left;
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

bool HangupSignalled() { return hangup_signalled != 0; }

Deadline DeadlineIn(std::chrono::milliseconds milliseconds) {
  return std::chrono::steady_clock::now() + milliseconds;
}

int WaitForEvents(std::span<FileEvent> events, Deadline deadline) {
  pollfd fds[kMaxEvents];
  const std::size_t count =
      events.size() < kMaxEvents ? events.size() : kMaxEvents;
  for (std::size_t i = 0; i < count; ++i) {
    short wanted = 0;
    if (events[i].read) wanted |= POLLIN;
    if (events[i].write) wanted |= POLLOUT;
    fds[i] = {events[i].fd, wanted, 0};
  }
  timespec left{};
  int ready = ppoll(fds, static_cast<nfds_t>(count), TimeLeft(deadline, &left),
                    handlers_installed ? &wait_mask : nullptr);
  for (std::size_t i = 0; i < count; ++i) {
    const short found = ready > 0 ? fds[i].revents : 0;
    events[i].readable = (found & POLLIN) != 0;
    events[i].writable = (found & POLLOUT) != 0;
    events[i].broken = (found & (POLLERR | POLLHUP | POLLNVAL)) != 0;
  }
  return ready < 0 ? 0 : ready;
}

long WriteOrHangup(int fd, const void* data, std::size_t count) {
  return LetHangupsIn([&] { return write(fd, data, count); });
}

int LockOrHangup(int fd, bool exclusive, bool wait) {
  struct flock lock {};
  lock.l_type = exclusive ? F_WRLCK : F_RDLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 0;  // the whole file, however far it grows
  if (!wait) return fcntl(fd, F_SETLK, &lock);
  return LetHangupsIn([&] { return fcntl(fd, F_SETLKW, &lock); });
}

}  // namespace kavrel::platform
