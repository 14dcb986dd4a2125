#ifndef KAVREL_QUESTIONNAIRE_REPORT_H_
#define KAVREL_QUESTIONNAIRE_REPORT_H_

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

// The sysop's report of the questionnaire `prefix`, whose files are
// `base` + extension: its results on the console (-V) or into the report
// file (-W), under a dated heading.
// REQUIRES: ReadCommandLine found -V or -W.
void StatsReport(std::string_view prefix, std::string_view base);

// The host's local date and time.
void GetDateTime(DateTime* now);

// "dd Mon yyyy hh:mm:ss", the day and hour space-filled, the minute and
// second zero-filled.
std::string DateTimeText(const DateTime& moment);

}  // namespace kavrel

#endif  // KAVREL_QUESTIONNAIRE_REPORT_H_
