/*
 * Writes the results of one questionnaire under a dated heading, and in write mode closes the
 * report file at the end. StatsReport opens the questionnaire but loads no question itself: it
 * hands the open reader to ShowResults, which loads and releases the questions one by one, so the
 * reader may be closed only after that call returns.
 */
#include "questionnaire/report.h"

#include <cstdio>
#include <string>

#include "common/settings.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/files.h"
#include "questionnaire/model.h"
#include "questionnaire/results.h"
#include "terminal/output.h"
#include "terminal/report_file.h"
#include "terminal/screen_texts.h"
#include "terminal/usage_error.h"

namespace kavrel {
namespace {

void ConsoleLine(std::string_view text) {
  platform::ConsoleWriteText(text);
  platform::ConsoleWriteText("\r\n");
}

}  // namespace

void StatsReport(std::string_view prefix, std::string_view base) {
  const std::string name = std::string(base) + ".QNR";
  platform::TextReader file;
  Error unread;
  if (!OpenQuestionnaireFile(name, &file, &unread)) {
    UsageError("Can't open questionnaire file '" + name + "'.");
  }
  ConsoleLine("");
  ConsoleLine(kBanner);
  ConsoleLine("");
  if (Settings.WriteMode) {
    ConsoleLine("Dumping stats to '" + std::string(prefix) + ".PRN'.");
    // The report holds about what the questionnaire holds: its text and
    // its choices, each with a share.
    ReserveReportRoom(file.size);
  }
  SendLine("Statistics for '" + std::string(prefix) + ".QNR' as of, " +
           DateTimeText(platform::Now()));
  QuestionnaireLoad reading(&file);
  ShowResults(base, &reading);
  platform::CloseText(&file);
  // Comes after ShowResults, so that the report file is still open while the results are sent.
  if (Settings.WriteMode) {
    ConsoleLine("");
    ConsoleLine("");
    CloseReportFile();
  }
}

// The month counts from 1 and the table from 0, so month 3 takes kMonths[2], "Mar". Hour 9, minute
// 5 and second 4 give " 9:05:04".
std::string DateTimeText(const platform::DateTime& moment) {
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr",
                                            "May", "Jun", "Jul", "Aug",
                                            "Sep", "Oct", "Nov", "Dec"};
  // A month out of range (a clock that failed) shows as January.
  int month = (moment.Month >= 1 && moment.Month <= 12) ? moment.Month : 1;
  char text[64];
  std::snprintf(text, sizeof text, "%2u %s %4u %2u:%02u:%02u",
                unsigned{moment.Day}, kMonths[month - 1], unsigned{moment.Year},
                unsigned{moment.Hour}, unsigned{moment.Minute},
                unsigned{moment.Second});
  return text;
}

}  // namespace kavrel
