#include "tools/door.h"

#include <cstdio>
#include <cstring>

#include "platform/files.h"
#include "platform/subprocess.h"
#include "tools/common.h"
#include "tools/lastuser.h"

namespace kavrel::tool {

const char kDoorUsage[] =
    "usage: kavrel-tool door DROPFILE [--use-real-name] [--lines N] "
    "[-- KAVREL-OPTIONS...]\n"
    "\n"
    "Runs the door for the caller that a board's DOOR32.SYS or DOOR.SYS\n"
    "describes: writes his caller record into a private temporary folder,\n"
    "starts kavrel (beside kavrel-tool, else on PATH) with -L naming that\n"
    "folder and the KAVREL-OPTIONS, removes the folder when the door ends\n"
    "and returns its exit code. The caller's line, standard input and\n"
    "output, goes to the door untouched.\n"
    "  --use-real-name  the real name instead of the handle\n"
    "  --lines N        the caller's screen length (DOOR32.SYS gives none:\n"
    "                   default 24)\n";

namespace {

// The door cuts every option to 80 characters.
constexpr std::size_t kMaxDoorOption = 80;
constexpr char kRecordName[] = "lastuser.bbs";

char UpCase(char c) { return (c >= 'a' && c <= 'z') ? c - 32 : c; }

struct DoorCommand {
  CallerOptions caller;
  std::vector<std::string> door_options;
};

bool ParseDoorCommand(const std::vector<std::string>& args,
                      DoorCommand* command, std::string* error) {
  std::size_t i = 0;
  for (; i < args.size() && args[i] != "--"; ++i) {
    if (args[i] == "--from") {
      *error = "the drop file is given as DROPFILE, not with --from";
      return false;
    }
    OptionResult result = TakeCallerOption(args, &i, &command->caller, error);
    if (result == OptionResult::kFault) return false;
    if (result == OptionResult::kTaken) continue;
    if (args[i].empty() || args[i][0] == '-' || !command->caller.From.empty()) {
      *error = "unexpected argument '" + args[i] + "'";
      return false;
    }
    command->caller.From = args[i];
  }
  if (command->caller.From.empty()) {
    *error = "no drop file given";
    return false;
  }
  if (i < args.size()) {
    command->door_options.assign(args.begin() + i + 1, args.end());
  }
  for (const std::string& option : command->door_options) {
    if (option.size() >= 2 && option[0] == '-' && UpCase(option[1]) == 'L') {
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
  std::string formed;
  for (char c : option.substr(2)) formed += UpCase(c);
  formed += kRecordName;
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

int RunDoorCommand(const std::vector<std::string>& args) {
  for (const std::string& arg : args) {
    if (arg == "--") break;
    if (IsHelp(arg)) {
      std::fputs(kDoorUsage, stdout);
      return 0;
    }
  }
  DoorCommand command;
  std::string error;
  if (!ParseDoorCommand(args, &command, &error)) {
    return UsageFail("door: " + error, kDoorUsage);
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
  int exit_code = RunInFolder(door, folder, command, record);
  platform::RemovePrivateFolder(folder);
  return exit_code;
}

}  // namespace kavrel::tool
