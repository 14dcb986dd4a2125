#ifndef KAVREL_BASE_ERROR_H_
#define KAVREL_BASE_ERROR_H_

#include <string>
#include <string_view>

namespace kavrel {

// "can't " + `operation` + " '" + `name` + "': " + the system's reason
// for the error number `error`.
std::string FaultText(std::string_view operation, std::string_view name,
                      int error);

// The exit code that carries the error number `error`: the number itself,
// or 1 for one that does not fit.
int ExitCodeFor(int error);

}  // namespace kavrel

#endif  // KAVREL_BASE_ERROR_H_
