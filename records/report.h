#ifndef KAVREL_RECORDS_REPORT_H_
#define KAVREL_RECORDS_REPORT_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace kavrel {

struct DateTime {
  std::uint16_t Year = 0;
  std::uint16_t Month = 0;  // 1..12
  std::uint16_t Day = 0;
  std::uint16_t Hour = 0;
  std::uint16_t Minute = 0;
  std::uint16_t Second = 0;
};

// Creates (or empties) the report file of write mode; a failure ends the
// program with a message naming the file.
void CreateReportFile(std::string_view name);

// A text into the report file.
void ReportPut(std::string_view text);

// Writes out what the report file's buffer holds, if it is open.
void FlushReportFile();

// The sysop's report: the questionnaire's results on the console (-V) or
// into the report file (-W), under a dated heading.
// REQUIRES: ReadCommandLine found -V or -W.
void StatsReport();

// The host's local date and time.
void GetDateTime(DateTime* now);

// "dd Mon yyyy hh:mm:ss", the day and hour space-filled, the minute and
// second zero-filled.
std::string DateTimeText(const DateTime& moment);

}  // namespace kavrel

#endif  // KAVREL_RECORDS_REPORT_H_
