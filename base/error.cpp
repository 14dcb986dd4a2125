/*
 * Builds the door's error values and their message text. The shorter forms of FileError and Failed
 * fill in the system's reason and pass on to the fuller ones.
 */
#include "base/error.h"

#include <cstring>
#include <utility>

namespace kavrel {

Error FileError(std::string_view operation, std::string_view name, int code) {
  return FileError(operation, name, code, ReasonOf(code));
}

Error FileError(std::string_view operation, std::string_view name, int code,
                std::string_view reason) {
  return {code, "can't " + std::string(operation) + " '" + std::string(name) +
                    "': " + std::string(reason)};
}

bool Failed(Error* err, Error error) {
  *err = std::move(error);
  return false;
}

bool Failed(Error* err, std::string_view operation, std::string_view name,
            int code) {
  return Failed(err, FileError(operation, name, code));
}

std::string ReasonOf(int code) { return std::strerror(code); }

// 0 would report success, so it becomes 1, as do negative numbers and those from 256 up; 28 stays
// 28.
int ExitCodeFor(int code) { return code > 0 && code < 256 ? code : 1; }

}  // namespace kavrel
