#ifndef KAVREL_PLATFORM_SUBPROCESS_H_
#define KAVREL_PLATFORM_SUBPROCESS_H_

#include <string>
#include <string_view>
#include <vector>

namespace kavrel::platform {

// The folder of the running program's executable, or "" when unknown.
std::string ProgramDirectory();

// `name` in `folder` when that is an executable file, else the first
// executable `name` along PATH; "" when there is none.
std::string FindProgram(std::string_view name, std::string_view folder);

// Creates a new folder of mode 0700 in TMPDIR (or /tmp) whose own name
// holds only capitals, digits and "-", so that the door, which upper-cases
// its options, names it exactly. Returns false with `*error` set on failure.
bool MakePrivateFolder(std::string* path, int* error);

// Removes the files in a folder made by MakePrivateFolder, then the folder.
void RemovePrivateFolder(const std::string& path);

// The argument vector of `texts` for exec: pointers into them, then null.
std::vector<char*> ArgumentVector(std::vector<std::string>* texts);

// The exit code of a waited-for process: its own, or 128 + the number of
// the signal that ended it.
int ExitCodeOf(int status);

// Points standard error at the end of the file `path`, created (mode
// 0600) when missing, so that messages are added to it. False with
// `*error` set when it cannot be opened.
bool AppendStandardErrorTo(const std::string& path, int* error);

// Runs `program` with `args` on this process's standard input, output and
// error, and waits for its end; SIGHUP and SIGTERM that arrive meanwhile
// are passed on to it. `*exit_code` is its exit code, or 128 + the number
// of the signal that ended it. False with `*error` set when it could not
// be started.
bool RunProgram(const std::string& program,
                const std::vector<std::string>& args, int* exit_code,
                int* error);

}  // namespace kavrel::platform

#endif  // KAVREL_PLATFORM_SUBPROCESS_H_
