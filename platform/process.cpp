#include "platform/process.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "base/error.h"
#include "platform/console.h"
#include "platform/line.h"
#include "platform/sysop.h"
#include "platform/terminal_modes.h"
#include "platform/wait.h"

namespace kavrel::platform {

void WaitForActivity() {
  LineFlush();
  ConsoleFlush();
  if (HangupSignalled()) return;
  FileEvent events[2];
  std::size_t count = 0;
  const int line_fd = LineWaitFd();
  if (line_fd >= 0) events[count++] = {.fd = line_fd, .read = true};
  const int console_fd = ConsoleInputFd();
  if (console_fd >= 0) events[count++] = {.fd = console_fd, .read = true};
  // Nothing to wait on (a local visit with no keyboard) waits for a signal.
  WaitForEvents({events, count}, kNoDeadline);
  // Whatever woke the wait (input, an end of file, a hang-up, an error)
  // is what the next pass reads.
  if (line_fd >= 0) LineNoteWait(events[0].Ready());
  if (console_fd >= 0) ConsoleNoteWait(events[count - 1].Ready());
}

int ConsoleKeyRead() {
  int key = ConsoleKeyPeek();
  while (key < 0 && ConsoleInputFd() >= 0 && !HangupSignalled()) {
    WaitForActivity();
    key = ConsoleKeyPeek();
  }
  ConsoleDropKey();
  return key;
}

void EndProgram(int code) {
  ConsoleFlush();
  LineFlush();
  // After a hang-up nothing more reaches the caller: the settings go back
  // at once instead of after output that nobody may ever read.
  RestoreTerminalsAndExit(code, LineHungUp() || HangupSignalled());
}

void EndWithError(int error) { EndProgram(ExitCodeFor(error)); }

void FatalError(std::string_view message, int error) {
  FaultLine(message);
  EndWithError(error);
}

void FatalError(const Error& error) { FatalError(error.message, error.code); }

void FileFault(std::string_view operation, std::string_view name, int error) {
  FatalError(FileError(operation, name, error));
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
