// kavrel-tool: the sysop's companion to the door.
#include <cstdio>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process.h"
#include "platform/sysop.h"
#include "tools/bulletin.h"
#include "tools/check.h"
#include "tools/command_line.h"
#include "tools/common.h"
#include "tools/door.h"
#include "tools/export.h"
#include "tools/html.h"
#include "tools/lastuser.h"
#include "tools/net_command.h"
#include "tools/recount.h"
#include "tools/reset.h"

namespace kavrel::tool {
namespace {

// One row of the command table. The name comes from the spec, so the list, the lookup and a
// command's own usage text can't disagree. The run function gets the arguments after the command's
// name and returns the exit code.
struct Command {
  const CommandSpec* command_spec;
  const char* summary;
  int (*run)(const std::vector<std::string>& args);
};

// Declared ahead because the table points at Help while Help, through Usage and FindCommand, reads
// the table.
int Help(const std::vector<std::string>& args);

const CommandSpec kHelpCommand = {
    "help",
    "[COMMAND]",
    "Lists the commands, or shows the options of COMMAND.\n",
    {}};

// Both the list and the dispatch work from these rows, so a command added here is shown, in this
// order, and callable. The rows hold only the addresses of the specs, so it doesn't matter whether
// a spec defined in another file is constructed yet.
const Command kCommands[] = {
    {&kLastUserCommand,
     "write a caller record for the door, from options or a drop "
     "file",
     RunLastUser},
    {&kDoorCommand, "run the door for the caller of a DOOR32.SYS or DOOR.SYS",
     RunDoorCommand},
    {&kCheckCommand, "check questionnaire and menu files", RunCheck},
    {&kExportCommand, "write a questionnaire's answers as CSV", RunExport},
    {&kBulletinCommand, "write the results as an ANSI display file with bars",
     RunBulletin},
    {&kHtmlCommand, "write the results as one web page with bar charts",
     RunHtml},
    {&kRecountCommand, "rebuild the counters from the response records",
     RunRecount},
    {&kResetCommand, "start a poll afresh, keeping the old files if asked",
     RunReset},
    {&kNetCommand, "share polls with a network of boards through their mailers",
     RunNet},
    {&kHelpCommand, "show this list, or with a command its options", Help},
};

std::string Usage() {
  std::string text =
      "usage: kavrel-tool COMMAND [OPTIONS] ...\n"
      "       kavrel-tool --help | --version\n"
      "\n"
      "commands:\n";
  for (const Command& command : kCommands) {
    char line[128];
    // The name is padded to nine columns, so a summary starts after 2 + 9 + 1 = 12 characters.
    // snprintf cuts a line that doesn't fit the buffer, and its newline would be lost with the
    // rest.
    std::snprintf(line, sizeof line, "  %-9s %s\n", command.command_spec->Name,
                  command.summary);
    text += line;
  }
  text += "\n'kavrel-tool COMMAND --help' shows a command's options.\n";
  return text;
}

const Command* FindCommand(std::string_view name) {
  for (const Command& command : kCommands) {
    if (name == command.command_spec->Name) return &command;
  }
  return nullptr;
}

// Serves both the help command and a leading --help, which is why "kavrel-tool --help net" shows
// the options of net.
int Help(const std::vector<std::string>& args) {
  platform::ParsedLine line;
  int exit_code = 0;
  if (!ParseCommand(kHelpCommand, args, &line, &exit_code)) return exit_code;
  std::vector<std::string> operands = AllOperands(line);
  if (operands.empty()) {
    std::fputs(Usage().c_str(), stdout);
    return 0;
  }
  if (operands.size() > 1) {
    return CommandUsageFail(kHelpCommand, "one command at most");
  }
  const Command* command = FindCommand(operands[0]);
  if (command == nullptr) {
    return CommandUsageFail(kHelpCommand,
                            "no such command '" + operands[0] + "'");
  }
  std::fputs(CommandUsage(*command->command_spec).c_str(), stdout);
  return 0;
}

// Works on its own copy of the arguments, since the command's name is taken off the front before
// the rest go to the command.
int Main(std::vector<std::string> args) {
  if (args.empty()) return UsageFail("no command given", "");
  std::string name = args[0];
  args.erase(args.begin());
  if (IsHelp(name)) return Help(args);
  if (name == "--version") {
    std::puts(VersionLine().c_str());
    return 0;
  }
  const Command* command = FindCommand(name);
  if (command == nullptr) {
    return UsageFail("unknown command '" + name + "'", "");
  }
  return command->run(args);
}

}  // namespace
}  // namespace kavrel::tool

int main(int argc, char** argv) {
  // Every fault line of the tool, the platform's included, carries its own
  // name, never the door's.
  kavrel::platform::SetProgramName("kavrel-tool");
  // operator new calls this handler when it can't get memory. It is installed before the argument
  // vector is built, so that copying the arguments is covered too.
  std::set_new_handler(kavrel::platform::OutOfMemory);
  return kavrel::tool::Main(std::vector<std::string>(argv + 1, argv + argc));
}
