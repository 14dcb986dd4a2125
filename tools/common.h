#ifndef KAVREL_TOOLS_COMMON_H_
#define KAVREL_TOOLS_COMMON_H_

#include <string>
#include <string_view>

#include "base/error.h"
#include "platform/files.h"
#include "platform/options.h"

namespace kavrel::tool {

inline constexpr int kFailed = 1;      // the command could not do its work
inline constexpr int kUsageError = 2;  // the command line was wrong

// The fault line "kavrel-tool: " + message for the sysop (see
// platform::FaultLine: standard error, or the system log once the door
// command has chosen it); returns `exit_code`.
int Fail(const std::string& message, int exit_code = kFailed);

// Writes the message and the line "Try 'kavrel-tool COMMAND --help'."
// (with `command` empty: "Try 'kavrel-tool --help'."), as Fail does;
// returns kUsageError.
int UsageFail(const std::string& message, std::string_view command);

// -D PATH, --data PATH: the data folder of the commands that read one.
inline constexpr platform::OptionSpec kDataOption{
    "data", 'D', "PATH", "the data folder (default: the current one)"};

// True for --help and -h.
bool IsHelp(std::string_view arg);

// A decimal number from `low` to `high`, digits only.
bool ParseNumber(std::string_view text, long low, long high, long* value);

// The whole file, found as the door finds files. False with `*err`
// ("can't read '...': reason") when it cannot be read.
bool ReadWholeFile(const std::string& name, std::string* bytes, Error* err);

// The door's rule for a folder given on the command line.
using platform::FolderPrefix;

}  // namespace kavrel::tool

#endif  // KAVREL_TOOLS_COMMON_H_
