#ifndef KAVREL_PLATFORM_WAIT_H_
#define KAVREL_PLATFORM_WAIT_H_

#include <chrono>
#include <cstddef>
#include <span>

// The hang-up signals and the one way the programs wait: for descriptors
// and a deadline, with SIGHUP and SIGTERM let in only for the wait itself,
// so that a check of HangupSignalled and the wait after it can never miss
// one in between.
namespace kavrel::platform {

// Takes SIGHUP and SIGTERM as a hang-up (see HangupSignalled) and ignores
// SIGPIPE, so that a dead line is a status instead of a signal. Both
// signals stay blocked except inside the waits and calls below.
void InstallSignalHandlers();

// True once SIGHUP or SIGTERM has arrived.
bool HangupSignalled();

// A file event: what a wait watches on one descriptor, and what it found.
struct FileEvent {
  int fd = -1;
  bool read = false;   // wake when it can be read, or has ended
  bool write = false;  // wake when it takes output
  // Set by the wait:
  bool readable = false;
  bool writable = false;
  bool broken = false;  // hung up, in error, or no open descriptor
  bool Ready() const { return readable || writable || broken; }
};

// A time event: the moment a wait ends by itself; kNoDeadline waits
// without end.
using Deadline = std::chrono::steady_clock::time_point;
inline constexpr Deadline kNoDeadline = Deadline::max();

// The deadline `milliseconds` from now.
Deadline DeadlineIn(std::chrono::milliseconds milliseconds);

// Blocks until one of `events` is ready, the deadline passes or a hang-up
// signal comes; returns how many are ready (0 after a signal or at the
// deadline). With no events it waits for the deadline or a signal.
int WaitForEvents(std::span<FileEvent> events, Deadline deadline);

// One write() during which a hang-up signal may cut it short; a signal
// that came before it makes it fail with EINTR without writing. Returns
// what write() returns.
long WriteOrHangup(int fd, const void* data, std::size_t count);

// A record lock on the whole of `fd` (a POSIX lock), shared or exclusive:
// with `wait`, one waiting call (F_SETLKW) that a hang-up signal, or any
// other handled signal, may cut short (EINTR), as WriteOrHangup; without,
// one try. 0 when it is held, else -1 with errno set.
int LockOrHangup(int fd, bool exclusive, bool wait);

}  // namespace kavrel::platform

#endif  // KAVREL_PLATFORM_WAIT_H_
