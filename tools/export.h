#ifndef KAVREL_TOOLS_EXPORT_H_
#define KAVREL_TOOLS_EXPORT_H_

#include <string>
#include <vector>

#include "tools/command_line.h"

namespace kavrel::tool {

extern const CommandSpec kExportCommand;

// kavrel-tool export [-D PATH] PREFIX [--responses]
int RunExport(const std::vector<std::string>& args);

}  // namespace kavrel::tool

#endif  // KAVREL_TOOLS_EXPORT_H_
