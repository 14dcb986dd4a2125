#ifndef KAVREL_PLATFORM_SUBPROCESS_H_
#define KAVREL_PLATFORM_SUBPROCESS_H_

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace kavrel::platform {

// The folder of the running program's executable, or "" when unknown.
std::string ProgramDirectory();

// `name` in `folder` when that is an executable file, else the first
// executable `name` along PATH; "" when there is none.
std::string FindProgram(std::string_view name, std::string_view folder);

// Creates a new folder of mode 0700 in TMPDIR (or /tmp) whose own name
// holds only capitals, digits and "-", so that the door, which upper-cases
// its options, names it exactly. False with `*err` ("can't create a
// temporary folder in '/tmp': reason").
bool MakePrivateFolder(std::string* path, Error* err);

// Removes the files in a folder made by MakePrivateFolder, then the folder.
void RemovePrivateFolder(const std::string& path);

// The argument vector of `texts` for exec: pointers into them, then null.
std::vector<char*> ArgumentVector(std::vector<std::string>* texts);

// The exit code of a waited-for process: its own, or 128 + the number of
// the signal that ended it.
int ExitCodeOf(int status);

// Points standard error at the end of the file `path`, created (mode
// 0600) when missing, so that messages are added to it. False with
// `*err` ("can't open the log file '...': reason") when it cannot be
// opened.
bool AppendStandardErrorTo(const std::string& path, Error* err);

// The read end of the pipe that is a child's standard error, and the
// start of a line it has not ended yet.
struct ErrorPipe {
  int fd = -1;
  std::string partial;
};

// Takes what the pipe holds without waiting and appends each line ended
// in it, without its line feed, to `*lines`. At the pipe's end (every
// writer gone) the last, unended line comes too and the pipe is closed:
// then false.
bool ReadErrorLines(ErrorPipe* pipe, std::vector<std::string>* lines);

// Closes the pipe if it is still open.
void CloseErrorPipe(ErrorPipe* pipe);

// A program started on a line of its own: a socketpair whose other end
// is its standard input and output, in a new session without a
// controlling terminal; its standard error is a pipe to this process.
struct Child {
  int pid = -1;
  int line = -1;  // this process's end of the child's line, not waiting
  ErrorPipe errors;
};

// True when the child has read everything written to its line and sleeps
// (in a wait for more, as a door waits for the next key): what it read has
// been taken.
bool ChildTookItsInput(const Child& child);

// Starts `program` with `args` as a Child, the signals at their defaults
// and none blocked. False with `*err` ("can't run '...': reason") when it
// could not be started.
bool StartOnLine(const std::string& program,
                 const std::vector<std::string>& args, Child* child,
                 Error* err);

// Closes the child's line, both ways at once: the child sees its caller
// hang up.
void CloseChildLine(Child* child);

// True once the child has ended; it is left to be waited for.
bool ChildEnded(const Child& child);

// The signals that end a child that outlasts its line.
enum class EndSignal { kTerminate, kKill };
void SignalChild(const Child& child, EndSignal signal);

// Waits for the child's end and returns its exit code, as ExitCodeOf
// gives it.
int WaitForChild(const Child& child);

// Runs `program` with `args` on this process's standard input and output,
// and waits for its end; SIGHUP and SIGTERM that arrive meanwhile are
// passed on to it. What it writes on its standard error is written for
// the sysop, line by line, as this process's own messages (SysopLine).
// `*exit_code` is its exit code, or 128 + the number of the signal that
// ended it. False with `*err` as StartOnLine when it could not be started.
bool RunProgram(const std::string& program,
                const std::vector<std::string>& args, int* exit_code,
                Error* err);

}  // namespace kavrel::platform

#endif  // KAVREL_PLATFORM_SUBPROCESS_H_
