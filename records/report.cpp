/*
 * Prints a questionnaire's stored results under a dated heading and looks after the report file of
 * write mode. The functions share one static writer: CreateReportFile opens it, ReportPut fills it
 * and StatsReport closes it. StatsReport does not open it, so in write mode CreateReportFile comes
 * first. The banner and progress lines go straight to the console, while the heading goes through
 * SendLine and the results through ShowResults.
 */
#include "records/report.h"

#include <cstdio>
#include <cstring>

#include "door/menu.h"
#include "door/settings.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/process.h"
#include "questionnaire/model.h"
#include "records/results.h"
#include "terminal/output.h"
#include "terminal/screen_texts.h"

namespace kavrel {
namespace {

platform::FileWriter report_file;

void ConsoleLine(std::string_view text) {
  platform::ConsoleWriteText(text);
  platform::ConsoleWriteText("\r\n");
}

}  // namespace

void CreateReportFile(std::string_view name) {
  int error = 0;
  if (!platform::OpenFile(name, platform::OpenMode::kTruncate,
                          &report_file.file, &error)) {
    platform::SysopLine("Can't create report file '" + std::string(name) +
                        "': " + std::strerror(error));
    // The system's error number becomes the exit status when it is 1 to 255. Anything else becomes
    // 1, since a status of 256 could be cut to its low byte and read as success.
    platform::EndProgram(error > 0 && error < 256 ? error : 1);
  }
}

void ReportPut(std::string_view text) {
  platform::WriterPutText(&report_file, text);
}

void FlushReportFile() { platform::WriterFlush(&report_file); }

void StatsReport() {
  std::string prefix = Settings.ViewMode ? Settings.ViewPrefix.str()
                                         : Settings.WritePrefix.str();
  std::string name = QuestionnaireFileName(".QNR");
  platform::TextReader file;
  int error = 0;
  if (!platform::OpenText(name, &file, &error)) {
    UsageError("Can't open questionnaire file '" + name + "'.");
  }
  ConsoleLine("");
  ConsoleLine(kBanner);
  ConsoleLine("");
  if (Settings.WriteMode) ConsoleLine("Dumping stats to '" + prefix + ".PRN'.");
  ClearQuestionnaire();
  LoadQuestionnaire(&file);
  platform::CloseText(&file);
  DateTime now;
  GetDateTime(&now);
  SendLine("Statistics for '" + prefix + ".QNR' as of, " + DateTimeText(now));
  ShowResults();
  if (Settings.WriteMode) {
    ConsoleLine("");
    ConsoleLine("");
    platform::CloseWriter(&report_file);
  }
}

void GetDateTime(DateTime* now) {
  // One reading of the clock fills all six fields, so they belong to the same moment.
  platform::LocalTime local = platform::Now();
  now->Year = static_cast<std::uint16_t>(local.year);
  now->Month = static_cast<std::uint16_t>(local.month);
  now->Day = static_cast<std::uint16_t>(local.day);
  now->Hour = static_cast<std::uint16_t>(local.hour);
  now->Minute = static_cast<std::uint16_t>(local.minute);
  now->Second = static_cast<std::uint16_t>(local.second);
}

std::string DateTimeText(const DateTime& moment) {
  static const char kMonths[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
  // A month out of range, such as the 0 of a fresh DateTime, shows as Jan and keeps the index
  // below inside kMonths.
  int month = (moment.Month >= 1 && moment.Month <= 12) ? moment.Month : 1;
  char text[64];
  // The names run together without terminators, so %.3s cuts one out: month 3 starts at offset 6,
  // "Mar".
  std::snprintf(text, sizeof text, "%2u %.3s %4u %2u:%02u:%02u",
                unsigned{moment.Day}, kMonths + 3 * (month - 1),
                unsigned{moment.Year}, unsigned{moment.Hour},
                unsigned{moment.Minute}, unsigned{moment.Second});
  return text;
}

}  // namespace kavrel
