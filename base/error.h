#ifndef KAVREL_BASE_ERROR_H_
#define KAVREL_BASE_ERROR_H_

#include <string>
#include <string_view>

namespace kavrel {

// A failure that the caller of a function handles: the message for the
// sysop, which names the operation and the file as found on the disk
// ("can't write 'data/POLL.XCL': No space left on device"), and the
// system's error number that goes with it, which an exit code carries;
// 0 for a fault the program finds itself in what it reads (a damaged
// file, a wrong command line).
struct Error {
  int code = 0;
  std::string message;
};

// The one form of a file's failure: "can't " + `operation` + " '" +
// `name` + "': " + the system's reason for `code`, or `reason` when given.
Error FileError(std::string_view operation, std::string_view name, int code);
Error FileError(std::string_view operation, std::string_view name, int code,
                std::string_view reason);

// Sets `*err` to `error` and returns false: `return Failed(err, ...);`.
bool Failed(Error* err, Error error);

// Sets `*err` to FileError(`operation`, `name`, `code`) and returns false.
bool Failed(Error* err, std::string_view operation, std::string_view name,
            int code);

// The system's reason for the error number `code` ("No such file or
// directory"), for a message that names its file elsewhere.
std::string ReasonOf(int code);

// The exit code that carries the error number `code`: the number itself,
// or 1 for one that does not fit.
int ExitCodeFor(int code);

}  // namespace kavrel

#endif  // KAVREL_BASE_ERROR_H_
