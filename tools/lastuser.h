#ifndef KAVREL_TOOLS_LASTUSER_H_
#define KAVREL_TOOLS_LASTUSER_H_

#include <cstddef>
#include <string>
#include <vector>

#include "bbs/user_record.h"

namespace kavrel::tool {

extern const char kLastUserUsage[];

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

enum class OptionResult { kTaken, kNotMine, kFault };

// Takes args[*i], with its value, when it is an option of the caller and
// leaves *i on the last argument taken. On kFault `*error` says why.
OptionResult TakeCallerOption(const std::vector<std::string>& args,
                              std::size_t* i, CallerOptions* options,
                              std::string* error);

// False with `*error` set when the options contradict each other or do
// not describe a caller.
bool CheckCallerOptions(const CallerOptions& options, std::string* error);

// The caller's record from the drop file or from the options; false with
// `*error` set when the drop file cannot be read or is malformed.
// REQUIRES: CheckCallerOptions.
bool MakeCallerRecord(const CallerOptions& options, UserRecord* record,
                      std::string* error);

// Writes the record's 180 bytes as the file `path`; no half-written file
// is left behind on failure.
bool WriteCallerRecord(const std::string& path, const UserRecord& record,
                       std::string* error);

// kavrel-tool lastuser OUT ...
int RunLastUser(const std::vector<std::string>& args);

}  // namespace kavrel::tool

#endif  // KAVREL_TOOLS_LASTUSER_H_
