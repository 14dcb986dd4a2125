#ifndef KAVREL_QUESTIONNAIRE_REPORT_H_
#define KAVREL_QUESTIONNAIRE_REPORT_H_

#include <string>
#include <string_view>

#include "platform/clock.h"

namespace kavrel {

// The sysop's report of the questionnaire `prefix`, whose files are
// `base` + extension: its results on the console (-V) or into the report
// file (-W), under a dated heading.
// REQUIRES: ReadCommandLine found -V or -W.
void StatsReport(std::string_view prefix, std::string_view base);

// "dd Mon yyyy hh:mm:ss", the day and hour space-filled, the minute and
// second zero-filled.
std::string DateTimeText(const platform::DateTime& moment);

}  // namespace kavrel

#endif  // KAVREL_QUESTIONNAIRE_REPORT_H_
