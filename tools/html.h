#ifndef KAVREL_TOOLS_HTML_H_
#define KAVREL_TOOLS_HTML_H_

#include <string>
#include <vector>

#include "tools/command_line.h"

namespace kavrel::tool {

extern const CommandSpec kHtmlCommand;

// kavrel-tool html PREFIX [-D DIR] [-o FILE] [--menu FILE]
int RunHtml(const std::vector<std::string>& args);

}  // namespace kavrel::tool

#endif  // KAVREL_TOOLS_HTML_H_
