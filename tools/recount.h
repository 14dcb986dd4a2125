#ifndef KAVREL_TOOLS_RECOUNT_H_
#define KAVREL_TOOLS_RECOUNT_H_

#include <string>
#include <vector>

#include "tools/command_line.h"

namespace kavrel::tool {

extern const CommandSpec kRecountCommand;

// kavrel-tool recount [-D PATH] PREFIX [--write]
int RunRecount(const std::vector<std::string>& args);

}  // namespace kavrel::tool

#endif  // KAVREL_TOOLS_RECOUNT_H_
