#ifndef KAVREL_TOOLS_BULLETIN_H_
#define KAVREL_TOOLS_BULLETIN_H_

#include <string>
#include <vector>

#include "tools/command_line.h"

namespace kavrel::tool {

extern const CommandSpec kBulletinCommand;

// kavrel-tool bulletin PREFIX [-D DIR] [-o FILE] [--menu FILE] [--plain]
// [--lines N]
int RunBulletin(const std::vector<std::string>& args);

}  // namespace kavrel::tool

#endif  // KAVREL_TOOLS_BULLETIN_H_
