#ifndef KAVREL_TOOLS_LASTUSER_H_
#define KAVREL_TOOLS_LASTUSER_H_

#include <cstdint>
#include <string>
#include <vector>

#include "base/error.h"
#include "bbs/drop_file.h"
#include "bbs/user_record.h"
#include "platform/options.h"
#include "tools/command_line.h"

namespace kavrel::tool {

// The caller's options that the door command takes as well.
inline constexpr platform::OptionSpec kUseRealNameOption{
    "use-real-name", 0, nullptr,
    "with a drop file: the real name instead of the handle"};
inline constexpr platform::OptionSpec kLinesOption{
    "lines", 0, "N",
    "the caller's screen length (default 24; DOOR.SYS\ngives one, "
    "DOOR32.SYS none)"};

extern const CommandSpec kLastUserCommand;

// What the command line says of the caller: options, or a drop file.
struct CallerOptions {
  std::string From;  // the drop file; empty when the options describe him
  bool UseRealName = false;
  bool HaveName = false;
  std::string Name;
  bool HaveRate = false;
  long Rate = 9600;
  bool HaveAnsi = false;
  bool Ansi = false;
  bool HaveLines = false;
  long Lines = 24;
};

// Takes the option when it is one of the caller's, and passes over any
// other. False, with `*err` saying why, when its value is not sound.
bool TakeCallerOption(const platform::GivenOption& option,
                      CallerOptions* options, Error* err);

// False with `*err` when the options contradict each other or do not
// describe a caller.
bool CheckCallerOptions(const CallerOptions& options, Error* err);

// The caller's record from the drop file or from the options, and, when
// `dropped` is not null, all that the drop file says of him (left as it
// is without a drop file); false with `*err` when the drop file cannot be
// read or is malformed. REQUIRES: CheckCallerOptions.
bool MakeCallerRecord(const CallerOptions& options, UserRecord* record,
                      DropFileCaller* dropped, Error* err);

// Writes the record's 180 bytes as the file `path`, as ReplaceFile puts
// an output in place: whole or not at all.
bool WriteCallerRecord(const std::string& path, const UserRecord& record,
                       Error* err);

// kavrel-tool lastuser OUT ...
int RunLastUser(const std::vector<std::string>& args);

}  // namespace kavrel::tool

#endif  // KAVREL_TOOLS_LASTUSER_H_
