#ifndef KAVREL_TOOLS_DOOR_H_
#define KAVREL_TOOLS_DOOR_H_

#include <string>
#include <vector>

#include "tools/command_line.h"

namespace kavrel::tool {

extern const CommandSpec kDoorCommand;

// kavrel-tool door DROPFILE ... -- KAVREL-OPTIONS: returns the door's exit
// code.
int RunDoorCommand(const std::vector<std::string>& args);

}  // namespace kavrel::tool

#endif  // KAVREL_TOOLS_DOOR_H_
