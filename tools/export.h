#ifndef KAVREL_TOOLS_EXPORT_H_
#define KAVREL_TOOLS_EXPORT_H_

#include <string>
#include <vector>

namespace kavrel::tool {

extern const char kExportUsage[];

// kavrel-tool export [-D PATH] PREFIX [--responses]
int RunExport(const std::vector<std::string>& args);

}  // namespace kavrel::tool

#endif  // KAVREL_TOOLS_EXPORT_H_
