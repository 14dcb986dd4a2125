/*
 * Turns the arguments of a results command into a filled ResultsCommand and a loaded Poll. Parsing
 * comes first, since the data folder and prefix it yields form the file names that loading needs.
 * The helpers return false with the reason in an Error, and PrepareResults turns that into a
 * message and an exit code. Menu entries are read into the shared Menu and MenuCount, not into
 * Poll.
 */
#include "tools/results_command.h"

#include <cerrno>

#include "base/ascii.h"
#include "door/menu.h"
#include "platform/files.h"
#include "questionnaire/model.h"
#include "tools/common.h"
#include "tools/net_totals.h"

namespace kavrel::tool {
namespace {

constexpr char kDefaultMenu[] = "kavrel.mnu";

// The title of the menu entry for `prefix`: its text after the hot key and
// ")". "" when the menu has no such entry.
bool MenuTitle(const std::string& name, bool must_exist,
               const std::string& folder, const std::string& prefix,
               std::string* title, Error* err) {
  platform::TextReader reader;
  if (!platform::OpenText(name, &reader, err)) {
    // A default menu that exists but can't be opened still fails. On this path err keeps its
    // ENOENT, so callers must go by the return value.
    if (!must_exist && err->code == ENOENT) return true;
    return Failed(err, "open menu file", reader.file.name(), err->code);
  }
  ReadMenuFile(&reader);
  platform::CloseText(&reader);
  // The first match wins. A title of two characters or fewer is passed over and the search goes
  // on; "A)Survey" gives "Survey".
  for (int i = 0; i < MenuCount; ++i) {
    // The entry whose questionnaire is this file, as the door finds it.
    if (platform::ResolveDosName(folder + Menu[i].Prefix.str() + ".QNR") ==
            platform::ResolveDosName(folder + prefix + ".QNR") &&
        Menu[i].Title.size() > 2) {
      *title = Menu[i].Title.str().substr(2);
      return true;
    }
  }
  return true;
}

bool ParseResultsCommand(const platform::ParsedLine& line,
                         ResultsCommand* command, Error* err) {
  // The last branch tests no name: an option without a branch of its own would be parsed as a line
  // count.
  for (const platform::GivenOption& option : line.Options) {
    std::string_view name = option.Definition->Long;
    if (name == kDataOption.Long) {
      command->data_path = FolderPrefix(option.Value);
    } else if (name == kOutputOption.Long) {
      command->output = option.Value;
    } else if (name == kMenuOption.Long) {
      command->menu = option.Value;
    } else if (name == kPlainOption.Long) {
      command->plain = true;
    } else if (name == kNetworkOption.Long) {
      command->network = option.Value;
    } else if (!ParseNumber(option.Value, 6, 255, &command->lines)) {
      return Failed(err, {0, "--lines takes a number from 6 to 255, not '" +
                                 option.Value + "'"});
    }
  }
  return OnePrefix(line, &command->prefix, err);
}

// Loads the questionnaire, its counters, its records and list, and its
// title from the menu.
bool LoadPoll(const ResultsCommand& command, Poll* poll, Error* err) {
  // No separator is added here. Without -D the folder is empty, so prefix POLL gives POLL.QNR in
  // the current folder.
  std::string base = command.data_path + command.prefix;
  if (!LoadQuestionnaireFile(base + ".QNR", nullptr, err)) return false;
  DataBytes data;
  if (!ReadDataFiles(base, true, &data, err)) return false;
  LoadCounters(data);
  // Must precede the network step, which is handed the same reach.
  poll->reach = ReachOfFiles(data);
  if (!command.network.empty() &&
      !LoadNetworkResults(command.network, command.data_path, command.prefix,
                          &poll->reach, &poll->boards, err)) {
    return false;
  }
  // MenuTitle leaves the title untouched when it finds no entry, so a reused Poll would keep its
  // old one.
  poll->title.clear();
  // An empty --menu value counts as not given.
  bool named = !command.menu.empty();
  std::string menu = named ? command.menu : command.data_path + kDefaultMenu;
  if (!MenuTitle(menu, named, command.data_path, command.prefix, &poll->title,
                 err)) {
    return false;
  }
  poll->title = CaretText(poll->title.empty() ? command.prefix : poll->title);
  poll->when = platform::Now();
  return true;
}

}  // namespace

bool PrepareResults(const CommandSpec& command_spec,
                    const std::vector<std::string>& args,
                    ResultsCommand* command, Poll* poll, int* exit_code) {
  platform::ParsedLine line;
  if (!ParseCommand(command_spec, args, &line, exit_code)) return false;
  Error err;
  if (!ParseResultsCommand(line, command, &err)) {
    *exit_code = CommandUsageFail(command_spec, err.message);
    return false;
  }
  if (!LoadPoll(*command, poll, &err)) {
    *exit_code = Fail(std::string(command_spec.Name) + ": " + err.message);
    return false;
  }
  return true;
}

}  // namespace kavrel::tool
