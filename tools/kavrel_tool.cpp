// kavrel-tool: the sysop's companion to the door.
#include <cstdio>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process.h"
#include "tools/bulletin.h"
#include "tools/check.h"
#include "tools/common.h"
#include "tools/door.h"
#include "tools/export.h"
#include "tools/html.h"
#include "tools/lastuser.h"

namespace kavrel::tool {
namespace {

struct Command {
  const char* name;
  const char* summary;
  const char* usage;
  int (*run)(const std::vector<std::string>& args);
};

const Command kCommands[] = {
    {"lastuser",
     "write a caller record for the door, from options or a drop "
     "file",
     kLastUserUsage, RunLastUser},
    {"door", "run the door for the caller of a DOOR32.SYS or DOOR.SYS",
     kDoorUsage, RunDoorCommand},
    {"check", "check questionnaire and menu files", kCheckUsage, RunCheck},
    {"export", "write a questionnaire's answers as CSV", kExportUsage,
     RunExport},
    {"bulletin", "write the results as an ANSI display file with bars",
     kBulletinUsage, RunBulletin},
    {"html", "write the results as one web page with bar charts", kHtmlUsage,
     RunHtml},
};

std::string Usage() {
  std::string text =
      "usage: kavrel-tool <command> [options]\n"
      "\n"
      "commands:\n";
  for (const Command& command : kCommands) {
    char line[128];
    std::snprintf(line, sizeof line, "  %-9s %s\n", command.name,
                  command.summary);
    text += line;
  }
  text += "  help      show this list, or with a command its options\n";
  text += "\n'kavrel-tool <command> --help' shows a command's options.\n";
  return text;
}

const Command* FindCommand(std::string_view name) {
  for (const Command& command : kCommands) {
    if (name == command.name) return &command;
  }
  return nullptr;
}

int Help(const std::vector<std::string>& args) {
  if (args.empty()) {
    std::fputs(Usage().c_str(), stdout);
    return 0;
  }
  if (args.size() > 1) return UsageFail("help: one command at most", Usage());
  const Command* command = FindCommand(args[0]);
  if (command == nullptr) {
    return UsageFail("help: no such command '" + args[0] + "'", Usage());
  }
  std::fputs(command->usage, stdout);
  return 0;
}

int Main(std::vector<std::string> args) {
  if (args.empty()) return UsageFail("no command given", Usage());
  std::string name = args[0];
  args.erase(args.begin());
  if (name == "help" || IsHelp(name)) return Help(args);
  const Command* command = FindCommand(name);
  if (command == nullptr) {
    return UsageFail("unknown command '" + name + "'", Usage());
  }
  return command->run(args);
}

}  // namespace
}  // namespace kavrel::tool

int main(int argc, char** argv) {
  std::set_new_handler(kavrel::platform::OutOfMemory);
  return kavrel::tool::Main(std::vector<std::string>(argv + 1, argv + argc));
}
