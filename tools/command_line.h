#ifndef KAVREL_TOOLS_COMMAND_LINE_H_
#define KAVREL_TOOLS_COMMAND_LINE_H_

#include <span>
#include <string>
#include <vector>

#include "platform/options.h"

namespace kavrel::tool {

// One command of kavrel-tool: its options, parsed and shown by the same
// table. Every command takes --help (-h) and --version besides.
struct CommandSpec {
  const char* Name;      // "door"
  const char* Operands;  // what follows the options in the synopsis
  const char* About;     // what the command does, lines ended by "\n"
  std::span<const platform::OptionSpec> Options;
};

// "usage: kavrel-tool NAME [OPTIONS] OPERANDS", the About text and one
// entry per option, --help and --version included.
std::string CommandUsage(const CommandSpec& command);

// Parses the command's arguments. True when the command is to run with
// `*parsed`; false with `*exit_code` set when it has ended here: after
// --help or --version (0), or after a wrong option, reported as
// CommandUsageFail reports it (kUsageError).
bool ParseCommand(const CommandSpec& command,
                  const std::vector<std::string>& args,
                  platform::ParsedLine* parsed, int* exit_code);

// The operands before "--" and everything after it, in order.
std::vector<std::string> AllOperands(const platform::ParsedLine& parsed);

// Writes "kavrel-tool: NAME: " + message and the line that points to the
// command's --help on standard error; returns kUsageError.
int CommandUsageFail(const CommandSpec& command, const std::string& message);

// "kavrel-tool VERSION", the answer to --version.
std::string VersionLine();

}  // namespace kavrel::tool

#endif  // KAVREL_TOOLS_COMMAND_LINE_H_
