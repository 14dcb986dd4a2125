/*
 * Keeps the table of questionnaires read from the menu file and the caller's choice among them.
 * Loading fills the table from pairs of title and prefix lines, ShowMenu lists it, and
 * ChooseMenuEntry matches a key to a title's first character. The resulting entry number, counted
 * from 1 with 0 for quitting, then decides which data files QuestionnaireFileName names during a
 * visit.
 */
#include "door/menu.h"

#include "common/settings.h"
#include "platform/files.h"
#include "terminal/input.h"
#include "terminal/output.h"
#include "terminal/prompts.h"
#include "terminal/screen_texts.h"
#include "terminal/state.h"
#include "terminal/usage_error.h"

namespace kavrel {

namespace {

MenuEntry menu[kMaxMenuEntries];
std::uint8_t menu_count = 0;
std::uint8_t current_entry = 0;

constexpr std::size_t kTitleLineLength = 80;
constexpr std::size_t kPrefixLength = 8;
constexpr std::string_view kQuitLine = "Q)uit this voting system";

bool IsTitleLine(std::string_view line) {
  return !line.empty() && (line[0] == '*' || line[0] == '+');
}

// The title line less its marker, with the hot key upper-cased and the
// third character replaced by ")".
std::string EntryTitle(std::string line) {
  // "*s Sports" becomes "S)Sports". A lone marker gives an empty title, which FindEntry passes
  // over.
  if (line.size() > 1) line[1] = UpCaseLetter(line[1]);
  if (line.size() > 2) line[2] = ')';
  return line.substr(1);
}

// The entry whose title begins with `key`, the first one from the top.
int FindEntry(char key) {
  for (int i = 0; i < MenuCount; ++i) {
    if (!Menu[i].Title.empty() && Menu[i].Title[0] == key) return i + 1;
  }
  return 0;
}

}  // namespace

const MenuEntry (&Menu)[kMaxMenuEntries] = menu;
const std::uint8_t& MenuCount = menu_count;
const std::uint8_t& CurrentEntry = current_entry;

// Valid only while CurrentEntry is not 0.
const MenuEntry& ChosenEntry() { return Menu[CurrentEntry - 1]; }

std::string QuestionnaireFileName(std::string_view extension) {
  // A report run ends before the menu is loaded, so the chosen entry is consulted only when
  // neither mode is set.
  std::string_view prefix =
      Settings.ViewMode    ? std::string_view(Settings.ViewPrefix)
      : Settings.WriteMode ? std::string_view(Settings.WritePrefix)
                           : std::string_view(ChosenEntry().Prefix);
  // Nothing is put between path and prefix, so DataPath must bring its own trailing separator.
  return Settings.DataPath.str() + std::string(prefix) + std::string(extension);
}

void LoadMenu() {
  Error unread;
  if (!LoadMenuFile(Settings.DataPath.str() + Settings.MenuFileName.str(),
                    nullptr, &unread)) {
    UsageError("Kavrel data files not found! Try adding the -d option.");
  }
}

bool LoadMenuFile(std::string_view name, MenuRecord* record, Error* err) {
  platform::TextReader reader;
  if (!platform::OpenText(name, &reader, err)) return false;
  ReadMenuFile(&reader, record);
  platform::CloseText(&reader);
  return true;
}

void ReadMenuFile(platform::TextReader* file, MenuRecord* record) {
  MenuRecord unused;
  // A caller that wants no record gets a throwaway one, so the loop need not test for null.
  if (record == nullptr) record = &unused;
  std::uint8_t n = 0;
  while (!platform::TextAtEnd(file) && n < kMaxMenuEntries) {
    std::string line = platform::TextReadLine(file, kTitleLineLength);
    ++record->LinesRead;
    if (!IsTitleLine(line)) continue;
    record->TitleLines.push_back(record->LinesRead);
    MenuEntry& entry = menu[n++];
    entry.RecordsResponses = line[0] == '+';
    // The line after a title line is its prefix, whatever it holds.
    if (platform::TextAtEnd(file)) {
      entry.Prefix = std::string();
    } else {
      entry.Prefix = platform::TextReadLine(file, kPrefixLength);
      ++record->LinesRead;
    }
    entry.Title = EntryTitle(line);
  }
  // Slots beyond n may keep entries of an earlier load; the count hides them from FindEntry and
  // ShowMenu.
  menu_count = n;
}

void ShowMenu() {
  if (Terminal.AnsiMode) {
    ClearScreen();
  } else {
    EndOpenLine();
  }
  StartPage();
  if (Terminal.AnsiMode) {
    SendLine(Texts.ColourBanner);
    SendLine("");
    SendLine(Texts.MenuTitleColour);
  } else {
    SendLine(kBanner);
    SendLine("");
    SendLine(Texts.MenuTitle);
  }
  SendLine("");
  StartPage();
  for (int i = 0; i < MenuCount; ++i) SendHighlightedLine(Menu[i].Title);
  SendHighlightedLine(kQuitLine);
  SendLine("");
}

void ChooseMenuEntry() {
  for (;;) {
    char key = UpCaseLetter(GetMenuKey());
    int entry = FindEntry(key);
    // Titles are tried before Q, so an entry whose title starts with Q takes that key from the
    // quit line.
    if (entry != 0) {
      current_entry = static_cast<std::uint8_t>(entry);
      return;
    }
    if (key == 'Q') {
      current_entry = 0;
      return;
    }
    AnswerWrongKey(key);
    ShowMenu();
  }
}

}  // namespace kavrel
