/*
 * Drives both the help text and the argument parser of a command from one CommandSpec table, so an
 * option that is accepted is also shown. FullTable adds the two common options to the command's
 * own, for CommandUsage and ParseCommand alike. ParseCommand answers --help and --version itself;
 * otherwise it hands back parsed options that point into the command's own table.
 */
#include "tools/command_line.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "tools/common.h"

namespace kavrel::tool {
namespace {

constexpr platform::OptionSpec kHelpOption{"help", 'h', nullptr,
                                           "show this help and end"};
constexpr platform::OptionSpec kVersionOption{"version", 0, nullptr,
                                              "show the version and end"};
// An option's help starts in this column at the least, and after the
// option's own text otherwise.
constexpr std::size_t kHelpColumn = 20;

// The command's options, then the two that every command takes.
std::vector<platform::OptionSpec> FullTable(const CommandSpec& command) {
  std::vector<platform::OptionSpec> table(command.Options.begin(),
                                          command.Options.end());
  // The common two go behind the command's own entries, so entry i keeps index i. ParseCommand
  // relies on that when it turns a position in this table into one in command.Options.
  table.push_back(kHelpOption);
  table.push_back(kVersionOption);
  return table;
}

// "  -D, --data PATH" or "      --lines N".
std::string OptionHeading(const platform::OptionSpec& option_spec) {
  std::string text = "  ";
  // The four spaces are as wide as "-D, ", which keeps the long names in line when an option has
  // no short letter.
  text += option_spec.Short != 0 ? std::string("-") + option_spec.Short + ", "
                                 : "    ";
  text += "--" + std::string(option_spec.Long);
  if (option_spec.Value != nullptr)
    text += " " + std::string(option_spec.Value);
  return text;
}

// The help text below its heading: each of its lines in the help column.
std::string OptionEntry(const platform::OptionSpec& option_spec,
                        std::size_t column) {
  std::string heading = OptionHeading(option_spec);
  // The subtraction is unsigned, so column must not be less than the heading's length.
  // CommandUsage sees to that before it calls here.
  std::string entry = heading + std::string(column - heading.size(), ' ');
  std::string_view help = option_spec.Help;
  for (std::size_t end; (end = help.find('\n')) != std::string_view::npos;) {
    entry += std::string(help.substr(0, end)) + "\n" + std::string(column, ' ');
    help.remove_prefix(end + 1);
  }
  return entry + std::string(help) + "\n";
}

}  // namespace

std::string CommandUsage(const CommandSpec& command) {
  std::vector<platform::OptionSpec> table = FullTable(command);
  std::size_t column = kHelpColumn;
  // "      --charset NAME" is 20 characters long and asks for column 22; "  -D, --data PATH" has
  // 17 and fits the minimum of 20. The widest heading decides for the whole list.
  for (const platform::OptionSpec& option_spec : table) {
    column = std::max(column, OptionHeading(option_spec).size() + 2);
  }
  std::string text = "usage: kavrel-tool " + std::string(command.Name) +
                     " [OPTIONS] " + command.Operands + "\n\n" + command.About +
                     "\noptions:\n";
  for (const platform::OptionSpec& option_spec : table) {
    text += OptionEntry(option_spec, column);
  }
  return text;
}

bool ParseCommand(const CommandSpec& command,
                  const std::vector<std::string>& args,
                  platform::ParsedLine* parsed, int* exit_code) {
  std::vector<platform::OptionSpec> table = FullTable(command);
  Error err;
  if (!platform::ParseOptions(table, args, parsed, &err)) {
    *exit_code = CommandUsageFail(command, err.message);
    return false;
  }
  // A parse failure has already returned, so a wrong option wins over --help. Both common options
  // end the command here, before the pointer change below, because they have no entry in
  // command.Options.
  for (const platform::GivenOption& option : parsed->Options) {
    std::string_view name = option.Definition->Long;
    if (name == kHelpOption.Long || name == kVersionOption.Long) {
      std::string text = name == kHelpOption.Long ? CommandUsage(command)
                                                  : VersionLine() + "\n";
      std::fputs(text.c_str(), stdout);
      *exit_code = 0;
      return false;
    }
  }
  // The definitions pointed to are in this function's own table: hand back
  // the command's own entries instead.
  for (platform::GivenOption& option : parsed->Options) {
    // The third entry of the table gives 2, and so the command's third option. Without this step
    // Definition would dangle once the table is destroyed on return.
    option.Definition = &command.Options[option.Definition - table.data()];
  }
  return true;
}

std::vector<std::string> AllOperands(const platform::ParsedLine& parsed) {
  std::vector<std::string> operands = parsed.Operands;
  operands.insert(operands.end(), parsed.AfterDashDash.begin(),
                  parsed.AfterDashDash.end());
  return operands;
}

int CommandUsageFail(const CommandSpec& command, const std::string& message) {
  return UsageFail(std::string(command.Name) + ": " + message, command.Name);
}

std::string VersionLine() { return "kavrel-tool " KAVREL_VERSION; }

}  // namespace kavrel::tool
