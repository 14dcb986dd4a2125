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
  int error = 0;
  if (!platform::OpenText(name, &file, &error)) {
    UsageError("Can't open questionnaire file '" + name + "'.");
  }
  ConsoleLine("");
  ConsoleLine(kBanner);
  ConsoleLine("");
  if (Settings.WriteMode) {
    ConsoleLine("Dumping stats to '" + std::string(prefix) + ".PRN'.");
  }
  ClearQuestionnaire();
  LoadQuestionnaire(&file);
  platform::CloseText(&file);
  DateTime now;
  GetDateTime(&now);
  SendLine("Statistics for '" + std::string(prefix) + ".QNR' as of, " +
           DateTimeText(now));
  ShowResults(base, false);
  if (Settings.WriteMode) {
    ConsoleLine("");
    ConsoleLine("");
    CloseReportFile();
  }
}

void GetDateTime(DateTime* now) {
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
  int month = (moment.Month >= 1 && moment.Month <= 12) ? moment.Month : 1;
  char text[64];
  std::snprintf(text, sizeof text, "%2u %.3s %4u %2u:%02u:%02u",
                unsigned{moment.Day}, kMonths + 3 * (month - 1),
                unsigned{moment.Year}, unsigned{moment.Hour},
                unsigned{moment.Minute}, unsigned{moment.Second});
  return text;
}

}  // namespace kavrel
