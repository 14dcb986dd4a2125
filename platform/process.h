#ifndef KAVREL_PLATFORM_PROCESS_H_
#define KAVREL_PLATFORM_PROCESS_H_

#include <fcntl.h>
#include <poll.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kavrel::platform {

// Takes SIGHUP and SIGTERM as a hang-up (see HangupSignalled) and ignores
// SIGPIPE, so that a dead line is a status instead of a signal. Both
// signals stay blocked except inside WaitFor and WriteOrHangup.
void InstallSignalHandlers();

// Blocks in one ppoll() on `fds` with no time-out until one of them is
// ready or a hang-up signal comes; returns how many are ready (0 after a
// signal). The signals are let in only for the call itself.
int WaitFor(pollfd* fds, std::size_t count);

// The same, waiting at most `milliseconds`; 0 when the time has passed.
int WaitForAtMost(pollfd* fds, std::size_t count, int milliseconds);

// One write() during which a hang-up signal may cut it short; a signal
// that came before it makes it fail with EINTR without writing.
ssize_t WriteOrHangup(int fd, const void* data, std::size_t count);

// One waiting lock (fcntl F_SETLKW) that a hang-up signal, or any other
// handled signal, may cut short (EINTR), as WriteOrHangup.
int LockOrHangup(int fd, struct flock* lock);

// True once SIGHUP or SIGTERM has arrived.
bool HangupSignalled();

// Remembers the settings of the terminal on `fd` so that EndProgram can
// restore them, whichever way the program ends, even when `fd` itself has
// been closed or replaced by then.
void SaveTerminalSettings(int fd);

// Puts back the settings of every terminal saved so far, as EndProgram
// does: at once, or after the output still under way.
void RestoreTerminalSettings(bool at_once);

// Decides where the sysop's messages go from now on: to the system log
// (syslog, identity "kavrel") when standard error is the caller's line
// (StandardErrorIsLine), else to standard error. Call before anything
// can replace the line's descriptors.
void ChooseSysopChannel();

// Sends the sysop's messages to standard error whatever it is: the
// report modes, whose standard output is the sysop's own screen.
void SysopToStandardError();

// Sends the sysop's messages to standard error as the lines of a log
// file, each line as syslog writes it into its files: the time, the host,
// "kavrel[PID]: " and the text ("Jan  5 14:03:07 bbs kavrel[4242]: ...").
// Lines that hold nothing are left out, as in the system log.
void SysopToLogFile();

// The board's node of the visit: from now on every line of the log file
// and of the system log names it ("node 2: " before the text). 0: none.
void SetSysopNode(std::uint32_t node);

// True when standard error is the same terminal or socket as standard
// input and output, the caller's line.
bool StandardErrorIsLine();

// Writes one line for the sysop on standard error, with a line feed, or
// each of its lines that holds anything into the system log or the log
// file.
void SysopLine(std::string_view text);

// Ends the program: writes out what the line and the console still hold,
// restores every terminal's settings and exits with `code`.
[[noreturn]] void EndProgram(int code);

// Reports a file fault the door does not handle itself, naming the
// operation, the file and the system's reason, and ends the program with
// the error number as exit code.
[[noreturn]] void FileFault(std::string_view operation, std::string_view name,
                            int error);

// Ends the program with the error number `error` as exit code (1 for one
// that does not fit).
[[noreturn]] void EndWithError(int error);

// The program's name in its fault lines: "Kavrel" (the door) unless set;
// kavrel-tool sets its own at its start, so that none of its messages
// carries the door's.
void SetProgramName(std::string_view name);

// Writes the program's name, ": " and `message` for the sysop: the one
// form of every fault line, fatal or not.
void FaultLine(std::string_view message);

// Writes the fault line of `message` and ends the program with the error
// number `error` as exit code.
[[noreturn]] void FatalError(std::string_view message, int error);

// "can't " + `operation` + " '" + `name` + "': " + the system's reason.
std::string FaultText(std::string_view operation, std::string_view name,
                      int error);

// For a failure the caller handles: sets `*err` to FaultText and errno to
// `error`, and returns false.
bool Failed(std::string* err, std::string_view operation, std::string_view name,
            int error);

// Asks the kernel to back `size` bytes at `data`, memory not yet touched,
// with large pages where it can: a large buffer then costs a few page
// faults instead of one for every 4 KB. Only advice: nothing fails.
void AdviseLargePages(void* data, std::size_t size);

// Reports an exhausted heap and ends the program.
[[noreturn]] void OutOfMemory();

}  // namespace kavrel::platform

#endif  // KAVREL_PLATFORM_PROCESS_H_
