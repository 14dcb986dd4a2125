#ifndef KAVREL_TOOLS_EXPORT_H_
#define KAVREL_TOOLS_EXPORT_H_

#include <string>
#include <string_view>
#include <vector>

namespace kavrel::tool {

extern const char kExportUsage[];

// One CSV field as RFC 4180 writes it: quoted when it holds a comma, a
// quote, a CR or an LF, with its quotes doubled.
std::string CsvField(std::string_view text);

// kavrel-tool export [-D PATH] PREFIX [--responses]
int RunExport(const std::vector<std::string>& args);

}  // namespace kavrel::tool

#endif  // KAVREL_TOOLS_EXPORT_H_
