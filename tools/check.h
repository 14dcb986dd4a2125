#ifndef KAVREL_TOOLS_CHECK_H_
#define KAVREL_TOOLS_CHECK_H_

#include <string>
#include <vector>

#include "tools/command_line.h"

namespace kavrel::tool {

extern const CommandSpec kCheckCommand;

// kavrel-tool check [-D PATH] FILE...: 1 when an error was found.
int RunCheck(const std::vector<std::string>& args);

}  // namespace kavrel::tool

#endif  // KAVREL_TOOLS_CHECK_H_
