/*
 * Checks the menu loader end to end: a case's bytes go into a real file in a temporary folder,
 * LoadMenu finds it through the settings the fixture put in place, and the globals Menu and
 * MenuCount are compared with the expected entries. Those globals outlive a case, so each load
 * must also replace what the one before left. A separate test covers a file that cannot be opened,
 * where the loader ends the program.
 */
#include "door/menu.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/settings.h"
#include "tests/fixtures.h"

namespace kavrel {
namespace {

using testing::TempDir;
using testing::WriteFile;

struct ExpectedEntry {
  std::string title;
  std::string prefix;
  bool records_responses;
};

class MenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DoorSettings settings;
    // The loader joins folder and file name as they stand, so the separator has to be part of
    // DataPath.
    settings.DataPath = dir_.path() + "/";
    settings.MenuFileName = "kavrel.mnu";
    SetSettings(settings);
  }

  TempDir dir_;
};

// Keys 'a' to 'u', one entry more than Menu holds; the expected list stops at 'T'.
std::string TwentyOneEntries() {
  std::string file;
  for (char key = 'a'; key < 'a' + 21; ++key) {
    file += std::string("*") + key + " Entry\r\nP" + key + "\r\n";
  }
  return file;
}

TEST_F(MenuTest, LoadsEntries) {
  struct Case {
    std::string name;
    std::string file;
    std::vector<ExpectedEntry> entries;
  };
  // The title line is cut at 80 characters with its marker, so the title keeps 79: "Z)" and 77 of
  // these.
  const std::string long_text(100, 'x');
  std::vector<ExpectedEntry> twenty;
  // The hot key is raised to upper case but the prefix stays as written, so the first entry is
  // "A)Entry" with "Pa", 'A' + 32 being 'a'.
  for (char key = 'A'; key < 'A' + 20; ++key) {
    twenty.push_back({std::string(1, key) + ")Entry",
                      "P" + std::string(1, static_cast<char>(key + 32)),
                      false});
  }
  const std::vector<Case> cases = {
      {"plus entry",
       "+1-Favourite colour\r\nCOLOUR\r\n",
       {{"1)Favourite colour", "COLOUR", true}}},
      {"comments and empty lines are skipped",
       "; comment\r\n\r\nxline\r\n*a Poll\r\nPOLL\r\n\r\n# more\r\n+b.Vote\r\n"
       "VOTE\r\n",
       {{"A)Poll", "POLL", false}, {"B)Vote", "VOTE", true}}},
      {"title line after a title line is its prefix",
       "*1 First\r\n*2 Second\r\n*3 Third\r\nTHIRD\r\n",
       {{"1)First", "*2 Secon", false}, {"3)Third", "THIRD", false}}},
      {"empty prefix line",
       "*a One\r\n\r\n*b Two\r\nTWO\r\n",
       {{"A)One", "", false}, {"B)Two", "TWO", false}}},
      {"21st entry is ignored", TwentyOneEntries(), twenty},
      {"title cut at 80, prefix at 8 with its blanks",
       "*z " + long_text + "\r\n PO LL  XYZ\r\n",
       {{"Z)" + long_text.substr(0, 77), " PO LL  ", false}}},
      {"two-character title line", "*x\r\nP\r\n", {{"X", "P", false}}},
      {"marker alone", "+\r\nP\r\n", {{"", "P", true}}},
      {"hot key other than a lower-case letter stays",
       "*[ Bracket\r\n[\r\n*Q Quit poll\r\nQ\r\n",
       {{"[)Bracket", "[", false}, {"Q)Quit poll", "Q", false}}},
      {"third character replaced by )", "*a-x\r\nP\r\n", {{"A)x", "P", false}}},
      {"file ends right after a title line",
       "*a Last\r\n",
       {{"A)Last", "", false}}},
      {"file ends inside a title line", "*a Last", {{"A)Last", "", false}}},
      {"Ctrl-Z ends the file",
       "*a One\r\nONE\r\n\x1a*b Two\r\nTWO\r\n",
       {{"A)One", "ONE", false}}},
      {"LF line ends",
       "*a One\nONE\n+b Two\nTWO\n",
       {{"A)One", "ONE", false}, {"B)Two", "TWO", true}}},
      {"no title line", "; nothing here\r\n", {}},
  };
  for (const Case& c : cases) {
    WriteFile(dir_.File("kavrel.mnu"), c.file);
    LoadMenu();
    EXPECT_EQ(MenuCount, c.entries.size()) << c.name;
    // A wrong count does not stop the test; going by the expected entries, at most 20, keeps the
    // index inside Menu.
    for (std::size_t i = 0; i < c.entries.size(); ++i) {
      EXPECT_EQ(Menu[i].Title, c.entries[i].title) << c.name << ", " << i;
      EXPECT_EQ(Menu[i].Prefix, c.entries[i].prefix) << c.name << ", " << i;
      EXPECT_EQ(Menu[i].RecordsResponses, c.entries[i].records_responses)
          << c.name << ", " << i;
    }
  }
}

TEST_F(MenuTest, MissingMenuFileIsAUsageError) {
  DoorSettings settings = Settings;
  settings.MenuFileName = "missing.mnu";
  SetSettings(settings);
  // EXPECT_EXIT runs the load in a child process, so the exit does not end the test run. The text
  // is matched against the child's standard error, and the exit code is 0 even for this error.
  EXPECT_EXIT(LoadMenu(), ::testing::ExitedWithCode(0),
              ::testing::HasSubstr("Error: Kavrel data files not found! Try "
                                   "adding the -d option.\n"));
}

}  // namespace
}  // namespace kavrel
