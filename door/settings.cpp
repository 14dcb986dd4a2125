#include "door/settings.h"

#include <string>
#include <utility>

#include "bbs/user_record.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/sysop.h"
#include "platform/wait.h"
#include "terminal/input.h"
#include "terminal/report_file.h"
#include "terminal/screen_texts.h"
#include "terminal/state.h"
#include "terminal/usage_error.h"

namespace kavrel {

namespace {

constexpr std::size_t kMaxOptionLength = 80;

// The argument as the options take it: its first 80 characters turned to
// upper case, or, `as_given`, only its dash and letter, so that the folders
// keep the letter case they were given in.
std::string OptionText(std::string_view argument, bool as_given) {
  std::string option(argument.substr(0, kMaxOptionLength));
  for (std::size_t i = 0; i < option.size() && (!as_given || i < 2); ++i) {
    option[i] = UpCaseLetter(option[i]);
  }
  return option;
}

// Sets `*err` to `message` and returns false.
bool Fault(std::string message, Error* err) {
  return Failed(err, {0, std::move(message)});
}

// Applies one upper-cased option to `*settings`; false with the fault's
// message in `*err` when the option is not sound.
bool ApplyOption(const std::string& option, DoorSettings* settings,
                 Error* err) {
  if (option.empty() || option[0] != '-') {
    return Fault("Command line options should be prefixed with '-'", err);
  }
  char letter = option.size() > 1 ? option[1] : '\0';
  std::string rest = option.size() > 2 ? option.substr(2) : "";
  switch (letter) {
    case 'P': {
      char digit = rest.empty() ? '\0' : rest[0];
      if (digit < '1' || digit > '4') {
        return Fault("Invalid comm port: " + rest.substr(0, 1), err);
      }
      settings->CommPort = static_cast<std::uint8_t>(digit - '1');
      break;
    }
    // A folder given without its trailing separator gets one: a folder's
    // name run into the file name after it is never what was meant.
    case 'L':
      settings->LastUserPath =
          platform::FolderPrefix(rest) + settings->LastUserPath.str();
      break;
    case 'D':
      settings->DataPath = platform::FolderPrefix(rest);
      break;
    case 'N':
      settings->KeepDtr = true;
      break;
    case 'M':
      settings->MenuFileName = rest;
      break;
    case 'V':
      if (rest.empty()) return Fault("-V...Questionnaire file name?", err);
      settings->ViewPrefix = rest;
      settings->ViewMode = true;
      break;
    case 'W':
      if (rest.empty()) return Fault("-W...Questionnaire file name?", err);
      settings->WritePrefix = rest;
      settings->WriteMode = true;
      break;
    default:
      // An argument of only "-" has no letter at all.
      return Fault(letter == '\0' ? std::string("Unknown option ")
                                  : std::string("Unknown option ") + letter,
                   err);
  }
  return true;
}

void StartReportRun() {
  StartReportTerminal();
  platform::InstallSignalHandlers();
  // The report is on the sysop's own screen, and so are its faults.
  platform::SysopToStandardError();
  platform::ConsoleOpenReport();
  if (Settings.WriteMode) CreateReportFile(Settings.WritePrefix.str() + ".PRN");
}

// Reads the caller's record; `*settings` gets the rate code of his line.
void ReadCaller(DoorSettings* settings) {
  // Whatever kept the record from being read, the sysop gets one message.
  Error unread;
  if (!LoadCaller(settings->LastUserPath, &unread)) {
    UsageError("Lastuser file: " + settings->LastUserPath.str() +
               " not found!");
  }
  settings->RateCode = RateCodeFor(User.BaudRate);
  StartCallerTerminal((User.UserFlags & kAnsiFlag) != 0,
                      PageLengthFor(User.ScreenLength));
}

bool ParseOptions(int argc, const char* const* argv, bool as_given,
                  DoorSettings* settings, Error* err) {
  *settings = DoorSettings{};
  settings->LastUserPath = "lastuser.bbs";
  settings->MenuFileName = "kavrel.mnu";
  for (int i = 1; i < argc; ++i) {
    if (!ApplyOption(OptionText(argv[i], as_given), settings, err)) {
      return false;
    }
  }
  if (settings->ViewMode && settings->WriteMode) {
    return Fault("Sorry, -V and -W are mutually exclusive.", err);
  }
  return true;
}

}  // namespace

bool ParseCommandLine(int argc, const char* const* argv, DoorSettings* settings,
                      Error* err) {
  return ParseOptions(argc, argv, false, settings, err);
}

void ReadCommandLine(int argc, const char* const* argv) {
  DoorSettings settings;
  Error fault;
  if (!ParseCommandLine(argc, argv, &settings, &fault)) {
    UsageError(fault.message);
  }
  // The options once more with the folders in the letter case they were
  // given in, which each folder is looked for in first; they pass as the
  // upper-cased ones did. The folders are found now, once: a file is then
  // looked up in its own folder alone.
  DoorSettings given;
  ParseOptions(argc, argv, true, &given, &fault);
  platform::SettleFolderOf(settings.DataPath, given.DataPath);
  if (!settings.ViewMode && !settings.WriteMode) {
    platform::SettleFolderOf(settings.LastUserPath, given.LastUserPath);
    ReadCaller(&settings);
  }
  SetSettings(settings);
  if (Settings.ViewMode || Settings.WriteMode) StartReportRun();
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

}  // namespace kavrel
