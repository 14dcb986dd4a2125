#include "terminal/report_file.h"

#include <cstring>
#include <string>

#include "platform/files.h"
#include "platform/process.h"
#include "platform/sysop.h"

namespace kavrel {
namespace {

platform::FileWriter report_file;

}  // namespace

void CreateReportFile(std::string_view name) {
  int error = 0;
  if (!platform::OpenFile(name, platform::OpenMode::kTruncate,
                          &report_file.file, &error)) {
    platform::SysopLine("Can't create report file '" + std::string(name) +
                        "': " + std::strerror(error));
    platform::EndWithError(error);
  }
}

void ReserveReportRoom(std::uint64_t size) {
  platform::WriterReserve(&report_file, size);
}

void ReportPut(std::string_view text, std::string_view more) {
  platform::WriterPutText(&report_file, text);
  platform::WriterPutText(&report_file, more);
}

void FlushReportFile() { platform::WriterFlush(&report_file); }

void CloseReportFile() { platform::CloseWriter(&report_file); }

}  // namespace kavrel
