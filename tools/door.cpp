/*
 * Runs the door for one caller: it turns a drop file into a caller record, stores that in a
 * private folder and starts the door with -L naming the folder. RunDoorCommand parses, picks the
 * sysop's channel, builds the record, finds the program and makes the folder, in that order.
 * RunInFolder then writes the record and runs the door, directly or behind the relay. The folder
 * is removed afterwards whether that worked or not, and the door's exit code is passed on.
 */
#include "tools/door.h"

#include <algorithm>
#include <string_view>

#include "base/ascii.h"
#include "platform/files.h"
#include "platform/line.h"
#include "platform/subprocess.h"
#include "platform/sysop.h"
#include "terminal/carrier.h"
#include "terminal/screen_texts.h"
#include "tools/common.h"
#include "tools/lastuser.h"
#include "tools/relay.h"

namespace kavrel::tool {
namespace {

const platform::OptionSpec kDoorOptions[] = {
    kUseRealNameOption,
    kLinesOption,
    {"log", 0, "FILE",
     "add the door's messages to FILE (default: standard\nerror, or the "
     "system log when that is the line)"},
    {"idle", 0, "TIME",
     "through the relay: close the door after TIME without\na key "
     "(minutes, or seconds as 30s; default 10;\n0: never)"},
    {"time", 0, "TIME",
     "through the relay: the caller's time left, when less\nthan the "
     "drop file gives"},
    {"charset", 0, "NAME",
     "through the relay: utf-8 for a UTF-8 terminal,\ncp437 (the default) "
     "passes bytes unchanged"},
};

constexpr long kDefaultIdleSeconds = 10L * 60;
// Also bounds times given in seconds: ParseTime scales it to 6000000 for them.
constexpr long kMaxTimeMinutes = 100000;

// The door cuts every option to 80 characters.
constexpr std::size_t kMaxDoorOption = 80;
constexpr char kRecordName[] = "lastuser.bbs";

// What ParseDoorCommand gathers from the command line. The defaults stand for options that were
// not given, and both times are kept in seconds whatever unit was typed.
struct DoorCommand {
  CallerOptions caller;
  std::vector<std::string> door_options;
  std::string log;
  bool relay = false;  // an option of the relay was given
  long idle_seconds = kDefaultIdleSeconds;
  long time_seconds = 0;  // 0: what the drop file gives
  bool utf8 = false;
};

// TIME: minutes, or seconds with an "s" after the number.
bool ParseTime(const platform::GivenOption& option, long low, long* seconds,
               Error* err) {
  // "30s" gives 30 * 1 = 30 seconds and "10" gives 10 * 60 = 600. The limit is divided by the unit
  // before the number is parsed, so both forms end at the same length of time. low is in seconds
  // and is compared after scaling.
  std::string_view text = option.Value;
  bool in_seconds = text.ends_with('s');
  if (in_seconds) text.remove_suffix(1);
  long number = 0;
  long unit = in_seconds ? 1 : 60;
  if (!ParseNumber(text, 0, kMaxTimeMinutes * 60 / unit, &number) ||
      number * unit < low) {
    return Failed(err, {0, "--" + std::string(option.Definition->Long) +
                               ": not a time in minutes or seconds (30s): " +
                               option.Value});
  }
  *seconds = number * unit;
  return true;
}

bool ParseCharset(const platform::GivenOption& option, bool* utf8, Error* err) {
  std::string name;
  for (char c : option.Value) name += static_cast<char>(std::tolower(c));
  // The name is folded to lower case first, so "UTF-8" passes. The spelling without the hyphen is
  // taken too.
  if (name != "utf-8" && name != "utf8" && name != "cp437") {
    return Failed(err, {0, "--charset: not utf-8 or cp437: " + option.Value});
  }
  *utf8 = name != "cp437";
  return true;
}

// Takes the option when it is one of the door command's own, and passes
// over any other.
bool TakeDoorOption(const platform::GivenOption& option, DoorCommand* command,
                    Error* err) {
  std::string_view name = option.Definition->Long;
  if (name == "log") {
    // Returns before the relay flag is touched: --log by itself leaves the line with the door.
    command->log = option.Value;
    return true;
  }
  bool relay_option = name == "idle" || name == "time" || name == "charset";
  // Once set, the flag stays set through later options. Giving a default value, such as --charset
  // cp437, still selects the relay.
  command->relay = command->relay || relay_option;
  if (name == "idle") {
    // Zero is let through here and means that the door is never closed for inactivity.
    return ParseTime(option, 0, &command->idle_seconds, err);
  }
  if (name == "time") {
    // At least one second is asked for, because a time_seconds of 0 already means that no --time
    // was given.
    return ParseTime(option, 1, &command->time_seconds, err);
  }
  if (name == "charset") return ParseCharset(option, &command->utf8, err);
  return true;
}

bool ParseDoorCommand(const platform::ParsedLine& line, DoorCommand* command,
                      Error* err) {
  // Each option is offered to both functions, as TakeDoorOption accepts names it does not know
  // without an error. The first failure ends the loop.
  for (const platform::GivenOption& option : line.Options) {
    if (!TakeCallerOption(option, &command->caller, err) ||
        !TakeDoorOption(option, command, err)) {
      return false;
    }
  }
  if (line.Operands.empty()) {
    return Failed(err, {0, "no drop file given"});
  }
  if (line.Operands.size() > 1) {
    return Failed(err, {0, "unexpected argument '" + line.Operands[1] +
                               "'; the door's own options go after --"});
  }
  command->caller.From = line.Operands[0];
  command->door_options = line.AfterDashDash;
  // "-L/tmp" and "-l/tmp" are both refused, since RunInFolder adds its own -L and the door must
  // read the record written there. A lone "-" is too short to match and passes.
  for (const std::string& option : command->door_options) {
    if (option.size() >= 2 && option[0] == '-' &&
        UpperAscii(option[1]) == 'L') {
      return Failed(
          err, {0, "the door's -L is set here; leave it out of the options"});
    }
  }
  // Comes last, when From and the caller options are all in place.
  return CheckCallerOptions(command->caller, err);
}

// The -L option that names the folder, once the door has upper-cased it;
// "" when the door would not find the record through it.
std::string LastUserOption(const std::string& folder) {
  // For the folder "/tmp/kv" the option is "-L/tmp/kv/" and the name looked up is
  // "/TMP/KV/lastuser.bbs". The lookup must lead back to "/tmp/kv/lastuser.bbs", the very path
  // RunInFolder wrote; another folder that matches in capitals would not do.
  std::string option = "-L" + folder + "/";
  std::string formed = UpperAsciiText(option.substr(2)) + kRecordName;
  bool found = platform::ResolveDosName(formed) ==
               folder + "/" + std::string(kRecordName);
  // "-L" and the closing slash take three of the 80 characters, which leaves 77 for the folder.
  return option.size() <= kMaxDoorOption && found ? option : "";
}

// The relay's own lines, in the door's colours for an ANSI caller.
std::string RelayLine(const UserRecord& record, const std::string& text,
                      bool warning) {
  // A caller without the ANSI flag gets the bare text, as colour codes would show up as stray
  // characters. The coloured form ends by going back to white, so that what follows is not tinted.
  if (!(record.UserFlags & kAnsiFlag)) return "\n\r" + text + "\n\r";
  const auto& colour = warning ? Texts.ColourYellow : Texts.ColourCyan;
  return "\n\r" + colour.str() + text + Texts.ColourWhite.str() + "\n\r";
}

RelaySettings RelaySettingsFor(const DoorCommand& command,
                               const UserRecord& record,
                               std::uint32_t minutes_left) {
  // Must come before the RelayLine calls below, which take their colours from Texts.
  InitScreenTexts();
  RelaySettings settings;
  settings.BitsPerSecond = record.BaudRate;
  settings.IdleSeconds = command.idle_seconds;
  long drop_seconds = static_cast<long>(minutes_left) * 60;
  // Zero on either side means no limit from there, so the larger value is the one that was given.
  // With both present the shorter wins: --time 30 and 20 minutes in the drop file give min(1800,
  // 1200) = 1200 seconds. --time can therefore shorten a visit but not extend it.
  settings.TimeLeftSeconds = command.time_seconds == 0 || drop_seconds == 0
                                 ? std::max(command.time_seconds, drop_seconds)
                                 : std::min(command.time_seconds, drop_seconds);
  settings.Utf8 = command.utf8;
  settings.IdleWarning = RelayLine(
      record, "No key for a while: the door closes within a minute.", true);
  settings.IdleClose =
      RelayLine(record, "The door is closing because of inactivity.", false);
  settings.TimeWarning = RelayLine(
      record, "Your time is nearly up: the door closes within a minute.", true);
  settings.TimeClose =
      RelayLine(record, "Your time is up: the door is closing.", false);
  // These two skip RelayLine and so carry no colour codes or line ends, unlike the four texts
  // above.
  settings.IdleClosed = "closed for inactivity";
  settings.TimeClosed = "closed: time used up";
  settings.DoorCarrierLost = kCarrierLostMessage;
  return settings;
}

// Works inside a folder that the caller owns. The early returns leave it in place, and
// RunDoorCommand removes it after any of them.
int RunInFolder(const std::string& door, const std::string& folder,
                const DoorCommand& command, const UserRecord& record,
                std::uint32_t minutes_left) {
  Error err;
  // The record is written before LastUserOption is called, so the file exists when its name is
  // looked up.
  if (!WriteCallerRecord(folder + "/" + kRecordName, record, &err)) {
    return Fail("door: " + err.message);
  }
  std::string option = LastUserOption(folder);
  if (option.empty()) {
    return Fail("door: the door can't name the temporary folder '" + folder +
                "' (at most 77 characters, unchanged in capitals); set "
                "TMPDIR to another folder");
  }
  // The folder's option goes first, followed by the caller's options in the order given.
  std::vector<std::string> door_args = {option};
  door_args.insert(door_args.end(), command.door_options.begin(),
                   command.door_options.end());
  int exit_code = 0;
  // A local logon (a line that is dead at the start) keeps the sysop's
  // console: the door runs directly.
  bool started =
      command.relay && !platform::CallerLineDead()
          ? RunRelayed(door, door_args,
                       RelaySettingsFor(command, record, minutes_left),
                       &exit_code, &err)
          : platform::RunProgram(door, door_args, &exit_code, &err);
  // Failing to start is a fault of this command. A door that ran and ended with a code other than
  // 0 is not: its code is returned without a message.
  if (!started) return Fail("door: " + err.message);
  return exit_code;
}

}  // namespace

// kDoorOptions has static storage, so the span kept here, and the Definition pointers ParseCommand
// makes from it, stay valid for the whole run.
const CommandSpec kDoorCommand = {
    "door", "DROPFILE [-- KAVREL-OPTIONS...]",
    "Runs the door for the caller that a board's DOOR32.SYS or DOOR.SYS\n"
    "describes: writes his caller record into a private temporary folder,\n"
    "starts kavrel (beside kavrel-tool, else on PATH) with -L naming that\n"
    "folder and the KAVREL-OPTIONS, removes the folder when the door ends\n"
    "and returns its exit code. The caller's line is standard input and\n"
    "output. With --idle, --time or --charset the door runs behind a relay\n"
    "that guards the visit: the caller's hang-up, inactivity or end of\n"
    "time closes the door's line at once. Without them the line goes to\n"
    "the door untouched.\n",
    kDoorOptions};

int RunDoorCommand(const std::vector<std::string>& args) {
  platform::ParsedLine line;
  int exit_code = 0;
  if (!ParseCommand(kDoorCommand, args, &line, &exit_code)) return exit_code;
  DoorCommand command;
  Error err;
  if (!ParseDoorCommand(line, &command, &err)) {
    return CommandUsageFail(kDoorCommand, err.message);
  }
  // The sysop's messages, the tool's and the door's, stay off the
  // caller's screen: in the log file, or in the system log when standard
  // error is the caller's line.
  platform::ChooseSysopChannel();
  // Done before the drop file is read, so that a fault in it is already reported in the log. When
  // the log can't be opened, the fault goes to the channel chosen just above.
  if (!command.log.empty()) {
    if (!platform::AppendStandardErrorTo(command.log, &err)) {
      return Fail("door: " + err.message);
    }
    platform::SysopToLogFile();
  }
  UserRecord record;
  DropFileCaller dropped;
  if (!MakeCallerRecord(command.caller, &record, &dropped, &err)) {
    return Fail("door: " + err.message);
  }
  platform::SetSysopNode(dropped.Node);
  // Looked for before the folder is made, so a missing program leaves nothing to remove.
  std::string door =
      platform::FindProgram("kavrel", platform::ProgramDirectory());
  if (door.empty()) {
    return Fail(
        "door: can't find the kavrel program beside kavrel-tool or "
        "on PATH");
  }
  std::string folder;
  if (!platform::MakePrivateFolder(&folder, &err)) {
    return Fail("door: " + err.message);
  }
  // The code is held back instead of returned at once, so the caller's record is removed after a
  // failed start as well.
  exit_code = RunInFolder(door, folder, command, record, dropped.MinutesLeft);
  platform::RemovePrivateFolder(folder);
  return exit_code;
}

}  // namespace kavrel::tool
