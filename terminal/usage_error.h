#ifndef KAVREL_TERMINAL_USAGE_ERROR_H_
#define KAVREL_TERMINAL_USAGE_ERROR_H_

#include <string_view>

namespace kavrel {

// Writes "Error: " + message (its first 80 characters) and the usage text
// on the sysop's side, never to the caller, and ends with exit code 0. A
// report file cut short keeps what was written to it so far.
[[noreturn]] void UsageError(std::string_view message);

}  // namespace kavrel

#endif  // KAVREL_TERMINAL_USAGE_ERROR_H_
