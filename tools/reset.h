#ifndef KAVREL_TOOLS_RESET_H_
#define KAVREL_TOOLS_RESET_H_

#include <string>
#include <vector>

#include "tools/command_line.h"

namespace kavrel::tool {

extern const CommandSpec kResetCommand;

// kavrel-tool reset [-D PATH] PREFIX [--archive DIR]
int RunReset(const std::vector<std::string>& args);

}  // namespace kavrel::tool

#endif  // KAVREL_TOOLS_RESET_H_
