/*
 * Holds the one writer that report text passes through. CreateReportFile opens its file, ReportPut
 * adds to it, and flushing and closing act on the same object, so creation has to come first.
 */
#include "terminal/report_file.h"

#include <string>

#include "base/ascii.h"
#include "base/error.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/sysop.h"

namespace kavrel {
namespace {

platform::FileWriter report_file;

}  // namespace

void CreateReportFile(std::string_view name) {
  Error err;
  // Truncating means that a report already under this name is replaced, not extended.
  if (!platform::OpenFile(name, platform::OpenMode::kTruncate,
                          &report_file.file, &err)) {
    // The door's own line of this fault, as it began on DOS.
    platform::SysopLine(Capitalised(
        FileError("create report file", report_file.file.name(), err.code)
            .message));
    platform::EndWithError(err.code);
  }
}

void ReserveReportRoom(std::uint64_t size) {
  platform::WriterReserve(&report_file, size);
}

void ReportPut(std::string_view text, std::string_view more) {
  // PutLocalText passes the line end as `more`, so the order of these two calls matters.
  platform::WriterPutText(&report_file, text);
  platform::WriterPutText(&report_file, more);
}

void FlushReportFile() { platform::WriterFlush(&report_file); }

void CloseReportFile() { platform::CloseWriter(&report_file); }

}  // namespace kavrel
