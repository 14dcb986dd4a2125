#ifndef KAVREL_TOOLS_RESULTS_COMMAND_H_
#define KAVREL_TOOLS_RESULTS_COMMAND_H_

#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/options.h"
#include "tools/command_line.h"
#include "tools/poll.h"

// The command line and the poll that the results commands (bulletin,
// html) share.
namespace kavrel::tool {

// What the results commands (bulletin, html) know of one questionnaire.
struct Poll {
  std::string title;  // from the menu, else the prefix; in CaretText
  PollReach reach;
  platform::DateTime when;
  std::vector<std::string> boards;  // with --network: a line per board
};

// The options the results commands share.
struct ResultsCommand {
  std::string data_path;
  std::string prefix;
  std::string output;   // "" for standard output
  std::string menu;     // "" for the data folder's kavrel.mnu, if any
  std::string network;  // "" for the board's own counts
  bool plain = false;   // bulletin only
  long lines = 24;      // bulletin only
};

// The options of the results commands, beside -D.
inline constexpr platform::OptionSpec kOutputOption{
    "output", 'o', "FILE",
    "the file to write, a regular one put in place in one\nstep (default, "
    "or -: standard output)"};
inline constexpr platform::OptionSpec kMenuOption{
    "menu", 0, "FILE",
    "the menu that gives the title (default: kavrel.mnu\nin the data "
    "folder, if there is one; else the prefix)"};
inline constexpr platform::OptionSpec kPlainOption{
    "plain", 0, nullptr, "no colour: plain text, bars of # and +"};
inline constexpr platform::OptionSpec kPageLinesOption{
    "lines", 0, "N",
    "the screen lines a page may take, 6 to 255 (default\n24); a page holds "
    "N - 1 lines, the cursor's line free"};

// Parses the command line of a results command, whose table holds -D and
// options from those above, and loads its poll. False with `*exit_code`
// set when the command ends here: after --help, or a fault, reported.
bool PrepareResults(const CommandSpec& command_spec,
                    const std::vector<std::string>& args,
                    ResultsCommand* command, Poll* poll, int* exit_code);

}  // namespace kavrel::tool

#endif  // KAVREL_TOOLS_RESULTS_COMMAND_H_
