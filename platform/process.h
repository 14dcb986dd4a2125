#ifndef KAVREL_PLATFORM_PROCESS_H_
#define KAVREL_PLATFORM_PROCESS_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "base/error.h"

// On top of the line and the console: the one wait for the caller or the
// sysop, and the ends of the program, which write out both and put back
// every terminal's settings.
namespace kavrel::platform {

// Writes out the line and the console, then blocks until the line or the
// local keyboard has something (a hang-up included) or a hang-up signal
// comes, with no time-out: an idle caller costs nothing.
void WaitForActivity();

// Takes the next local key, waiting for one; -1 when there is no console
// or a hang-up signal came while waiting.
int ConsoleKeyRead();

// Ends the program: writes out what the line and the console still hold,
// restores every terminal's settings and exits with `code`.
[[noreturn]] void EndProgram(int code);

// Ends the program with the error number `error` as exit code (1 for one
// that does not fit).
[[noreturn]] void EndWithError(int error);

// Writes the fault line of `message` and ends the program with the error
// number `error` as exit code.
[[noreturn]] void FatalError(std::string_view message, int error);

// The same for a failure that its caller cannot go on from.
[[noreturn]] void FatalError(const Error& error);

// Reports a file fault the door does not handle itself, naming the
// operation, the file and the system's reason, and ends the program with
// the error number as exit code.
[[noreturn]] void FileFault(std::string_view operation, std::string_view name,
                            int error);

// Asks the kernel to back `size` bytes at `data`, memory not yet touched,
// with large pages where it can: a large buffer then costs a few page
// faults instead of one for every 4 KB. Only advice: nothing fails.
void AdviseLargePages(void* data, std::size_t size);

// Reports an exhausted heap and ends the program.
[[noreturn]] void OutOfMemory();

}  // namespace kavrel::platform

#endif  // KAVREL_PLATFORM_PROCESS_H_
