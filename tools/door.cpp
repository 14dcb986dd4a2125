#include "tools/door.h"

#include <cstring>

#include "platform/ascii.h"
#include "platform/files.h"
#include "platform/subprocess.h"
#include "tools/common.h"
#include "tools/lastuser.h"

namespace kavrel::tool {

namespace {

const platform::OptionSpec kDoorOptions[] = {
    kUseRealNameOption,
    kLinesOption,
};

// The door cuts every option to 80 characters.
constexpr std::size_t kMaxDoorOption = 80;
constexpr char kRecordName[] = "lastuser.bbs";

struct DoorCommand {
  CallerOptions caller;
  std::vector<std::string> door_options;
};

bool ParseDoorCommand(const platform::ParsedLine& line, DoorCommand* command,
                      std::string* error) {
  for (const platform::GivenOption& option : line.Options) {
    if (!TakeCallerOption(option, &command->caller, error)) return false;
  }
  if (line.Operands.empty()) {
    *error = "no drop file given";
    return false;
  }
  if (line.Operands.size() > 1) {
    *error = "unexpected argument '" + line.Operands[1] +
             "'; the door's own options go after --";
    return false;
  }
  command->caller.From = line.Operands[0];
  command->door_options = line.AfterDashDash;
  for (const std::string& option : command->door_options) {
    if (option.size() >= 2 && option[0] == '-' &&
        UpperAscii(option[1]) == 'L') {
      *error = "the door's -L is set here; leave it out of the options";
      return false;
    }
  }
  return CheckCallerOptions(command->caller, error);
}

// The -L option that names the folder, once the door has upper-cased it;
// "" when the door would not find the record through it.
std::string LastUserOption(const std::string& folder) {
  std::string option = "-L" + folder + "/";
  std::string formed = UpperAsciiText(option.substr(2)) + kRecordName;
  bool found = platform::ResolveDosName(formed) ==
               folder + "/" + std::string(kRecordName);
  return option.size() <= kMaxDoorOption && found ? option : "";
}

int RunInFolder(const std::string& door, const std::string& folder,
                const DoorCommand& command, const UserRecord& record) {
  std::string error;
  if (!WriteCallerRecord(folder + "/" + kRecordName, record, &error)) {
    return Fail("door: " + error);
  }
  std::string option = LastUserOption(folder);
  if (option.empty()) {
    return Fail("door: the door can't name the temporary folder '" + folder +
                "' (at most 77 characters, unchanged in capitals); set "
                "TMPDIR to another folder");
  }
  std::vector<std::string> door_args = {option};
  door_args.insert(door_args.end(), command.door_options.begin(),
                   command.door_options.end());
  int exit_code = 0;
  int code = 0;
  if (!platform::RunProgram(door, door_args, &exit_code, &code)) {
    return Fail("door: can't run '" + door + "': " + std::strerror(code));
  }
  return exit_code;
}

}  // namespace

const CommandSpec kDoorCommand = {
    "door", "DROPFILE [-- KAVREL-OPTIONS...]",
    "Runs the door for the caller that a board's DOOR32.SYS or DOOR.SYS\n"
    "describes: writes his caller record into a private temporary folder,\n"
    "starts kavrel (beside kavrel-tool, else on PATH) with -L naming that\n"
    "folder and the KAVREL-OPTIONS, removes the folder when the door ends\n"
    "and returns its exit code. The caller's line, standard input and\n"
    "output, goes to the door untouched.\n",
    kDoorOptions};

int RunDoorCommand(const std::vector<std::string>& args) {
  platform::ParsedLine line;
  int exit_code = 0;
  if (!ParseCommand(kDoorCommand, args, &line, &exit_code)) return exit_code;
  DoorCommand command;
  std::string error;
  if (!ParseDoorCommand(line, &command, &error)) {
    return CommandUsageFail(kDoorCommand, error);
  }
  UserRecord record;
  if (!MakeCallerRecord(command.caller, &record, &error)) {
    return Fail("door: " + error);
  }
  std::string door =
      platform::FindProgram("kavrel", platform::ProgramDirectory());
  if (door.empty()) {
    return Fail(
        "door: can't find the kavrel program beside kavrel-tool or "
        "on PATH");
  }
  std::string folder;
  int code = 0;
  if (!platform::MakePrivateFolder(&folder, &code)) {
    return Fail("door: can't create a temporary folder: " +
                std::string(std::strerror(code)));
  }
  exit_code = RunInFolder(door, folder, command, record);
  platform::RemovePrivateFolder(folder);
  return exit_code;
}

}  // namespace kavrel::tool
