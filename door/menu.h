#ifndef KAVREL_DOOR_MENU_H_
#define KAVREL_DOOR_MENU_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/fixed_string.h"
#include "platform/files.h"

namespace kavrel {

inline constexpr std::size_t kMaxMenuEntries = 20;

// One questionnaire of the menu.
struct MenuEntry {
  FixedString<80> Title;  // hot key, ")" and the entry's text
  FixedString<8> Prefix;  // file-name prefix of the questionnaire's files
  bool RecordsResponses = false;  // "+" in the menu file
};

// Entries 1..MenuCount of the menu file, at Menu[0..MenuCount-1].
extern const MenuEntry (&Menu)[kMaxMenuEntries];
extern const std::uint8_t& MenuCount;

// The entry the caller chose (1..20), or 0 for Quit.
extern const std::uint8_t& CurrentEntry;

// The chosen entry. REQUIRES: `CurrentEntry` is not 0.
const MenuEntry& ChosenEntry();

// `DataPath` + the current questionnaire's prefix + `extension`: the
// chosen entry's prefix on the caller's side, the -V or -W prefix in the
// report modes.
std::string QuestionnaireFileName(std::string_view extension);

// Reads the menu file `DataPath` + `MenuFileName` into `Menu`. Ends the
// program through UsageError when it cannot be opened.
void LoadMenu();

// Where the entries of a menu file were, for the sysop's checker.
struct MenuRecord {
  std::vector<int> TitleLines;  // the title line of entry i + 1
  int LinesRead = 0;            // the lines the loader read
};

// Opens the menu file `name`, reads it as ReadMenuFile and closes it.
// False, with `*err` as OpenFile sets it, when it cannot be opened.
bool LoadMenuFile(std::string_view name, MenuRecord* record, Error* err);

// Reads the open menu file into `Menu` and `MenuCount`, as LoadMenu does;
// fills `*record` too when one is given.
void ReadMenuFile(platform::TextReader* file, MenuRecord* record = nullptr);

// Sends the menu screen.
void ShowMenu();

// Reads keys until the caller picks an entry or Quit; sets `CurrentEntry`.
void ChooseMenuEntry();

}  // namespace kavrel

#endif  // KAVREL_DOOR_MENU_H_
