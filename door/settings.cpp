#include "door/settings.h"

#include <string>

#include "bbs/user_record.h"
#include "platform/console.h"
#include "platform/process.h"
#include "records/report.h"
#include "terminal/input.h"
#include "terminal/output.h"
#include "terminal/screen_texts.h"

namespace kavrel {

DoorSettings Settings;

namespace {

constexpr std::size_t kMaxOptionLength = 80;
constexpr std::size_t kMaxMessageLength = 80;
constexpr std::uint8_t kReportPageLength = 21;

std::string UpperCased(std::string_view argument) {
  std::string option(argument.substr(0, kMaxOptionLength));
  for (char& c : option) c = UpCaseLetter(c);
  return option;
}

// Applies one upper-cased option to `*settings`; returns the fault's
// message, or an empty text when the option is sound.
std::string ApplyOption(const std::string& option, DoorSettings* settings) {
  if (option.empty() || option[0] != '-') {
    return "Command line options should be prefixed with '-'";
  }
  char letter = option.size() > 1 ? option[1] : '\0';
  std::string rest = option.size() > 2 ? option.substr(2) : "";
  switch (letter) {
    case 'P': {
      char digit = rest.empty() ? '\0' : rest[0];
      if (digit < '1' || digit > '4') {
        return "Invalid comm port: " + rest.substr(0, 1);
      }
      settings->CommPort = static_cast<std::uint8_t>(digit - '1');
      break;
    }
    case 'L':
      settings->LastUserPath = rest + settings->LastUserPath.str();
      break;
    case 'D':
      settings->DataPath = rest;
      break;
    case 'N':
      settings->KeepDtr = true;
      break;
    case 'M':
      settings->MenuFileName = rest;
      break;
    case 'V':
      if (rest.empty()) return "-V...Questionnaire file name?";
      settings->ViewPrefix = rest;
      settings->ViewMode = true;
      break;
    case 'W':
      if (rest.empty()) return "-W...Questionnaire file name?";
      settings->WritePrefix = rest;
      settings->WriteMode = true;
      break;
    default:
      // An argument of only "-" has no letter at all.
      return letter == '\0' ? std::string("Unknown option ")
                            : std::string("Unknown option ") + letter;
  }
  return "";
}

void StartReportRun() {
  Terminal.AnsiMode = false;
  Terminal.LocalMode = true;
  Terminal.MoreOutput = true;
  Terminal.PageLength = kReportPageLength;
  Terminal.LineCount = 0;
  platform::InstallSignalHandlers();
  // The report is on the sysop's own screen, and so are its faults.
  platform::SysopToStandardError();
  platform::ConsoleOpenReport();
  if (Settings.WriteMode) CreateReportFile(Settings.WritePrefix.str() + ".PRN");
}

void ReadCaller() {
  ReadUserRecord(Settings.LastUserPath, &User, 1);
  if (UserFileStatus() != 0) {
    UsageError("Lastuser file: " + Settings.LastUserPath.str() + " not found!");
  }
  Settings.RateCode = RateCodeFor(User.BaudRate);
  Terminal.PageLength = PageLengthFor(User.ScreenLength);
  Terminal.AnsiMode = (User.UserFlags & kAnsiFlag) != 0;
}

}  // namespace

std::string ParseCommandLine(int argc, const char* const* argv,
                             DoorSettings* settings) {
  *settings = DoorSettings{};
  settings->LastUserPath = "lastuser.bbs";
  settings->MenuFileName = "kavrel.mnu";
  for (int i = 1; i < argc; ++i) {
    std::string fault = ApplyOption(UpperCased(argv[i]), settings);
    if (!fault.empty()) return fault;
  }
  if (settings->ViewMode && settings->WriteMode) {
    return "Sorry, -V and -W are mutually exclusive.";
  }
  return "";
}

void ReadCommandLine(int argc, const char* const* argv) {
  std::string fault = ParseCommandLine(argc, argv, &Settings);
  if (!fault.empty()) UsageError(fault);
  if (Settings.ViewMode || Settings.WriteMode) {
    StartReportRun();
    return;
  }
  ReadCaller();
}

std::uint8_t RateCodeFor(std::uint16_t baud_rate) {
  // 0 is what boards write for a sysop's local logon; it counts as 9600.
  if (baud_rate == 0) return 7;
  if (baud_rate >= 38400) return 1;
  if (baud_rate >= 19200) return 0;
  if (baud_rate >= 9600) return 7;
  if (baud_rate >= 4800) return 6;
  if (baud_rate >= 2400) return 5;
  if (baud_rate >= 1200) return 4;
  if (baud_rate >= 600) return 3;
  return 2;
}

std::uint8_t PageLengthFor(std::uint8_t screen_length) {
  // Below 6 lines (0 often means "not set") paging could never progress.
  if (screen_length < 6) return 21;
  return static_cast<std::uint8_t>(screen_length - 3);
}

void UsageError(std::string_view message) {
  const std::string lines[] = {
      "",
      kBanner,
      "",
      "Error: " + std::string(message.substr(0, kMaxMessageLength)),
      "Usage: KAVREL -Ddrive:\\path\\ -Ldrive:\\path\\ -Mfilename "
      "-P{1|2|3|4} -N",
      "              -Vfilename_prefix -Wfilename_prefix",
      "",
      "Where -D ,specifies where Kavrel's data files are.",
      "      -L ,specifies where 'lastuser.bbs' is.",
      "      -M ,specifies filename of the menu file to use.",
      "      -P ,specifies which comm port.",
      "      -N ,do not drop DTR upon carrier lost.",
      "      -V ,specifies the questionnaire stats file to view.",
      "      -W ,writes the stats to a text file.",
      "",
  };
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  text.pop_back();
  platform::SysopLine(text);
  // A report cut short keeps what was written to it so far.
  FlushReportFile();
  platform::EndProgram(0);
}

}  // namespace kavrel
