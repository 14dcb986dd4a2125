// The caller's screens as a terminal of 80 columns and 24 rows shows them,
// for a plain and an ANSI caller: when the door waits for a key, every row
// of the screen is on it, nothing cut or run together; a control key or a
// cursor key's escape sequence is one wrong key, named harmlessly.
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "tests/fixtures.h"
#include "tests/harness.h"
#include "tests/screen_model.h"
#include "tests/screens.h"

namespace kavrel::testing {
namespace {

constexpr int kScreenRows = 24;

// The longest text a choice line holds after its "+0,": 77 characters.
std::string LongChoiceText() {
  std::string text = "A choice as long as a line of the file can make it";
  text.resize(77, '.');
  return text;
}

// Four questions, each with a choice of the longest text.
std::string LongQnr() {
  std::string qnr;
  for (int q = 1; q <= 4; ++q) {
    qnr += "* Long question " + std::to_string(q) + "?\r\n+0," +
           LongChoiceText() + "\r\n+0,Short\r\n\r\n";
  }
  return qnr;
}

const std::vector<std::string> kCommands = {
    "A)nswer this questionnaire", "D)isplay the questions", "S)how results",
    "Q)uit to questionnaire menu"};

std::vector<std::string> Join(
    const std::vector<std::vector<std::string>>& parts) {
  std::vector<std::string> rows;
  for (const auto& part : parts)
    rows.insert(rows.end(), part.begin(), part.end());
  return rows;
}

std::vector<std::string> MenuRows(const std::vector<std::string>& entries) {
  return Join({{kBanner, "", "-= Questionnaire Menu =-", ""},
               entries,
               {"Q)uit this voting system", "", "Select: "}});
}

// Without colour the screen starts with an empty line.
std::vector<std::string> QuestionnaireRows(const std::string& title,
                                           bool ansi) {
  std::vector<std::string> rows;
  if (!ansi) rows.push_back("");
  return Join(
      {rows, {kBanner, "", TitleLine(title), ""}, kCommands, {"", "Select: "}});
}

std::vector<std::string> WrongKeyRows(const std::string& shown) {
  return {"Select: ", "I don't understand '" + shown + "'", "", kPressKey};
}

// What the caller sees of the door's output, at the row of the cursor
// where the door now waits for a key.
::testing::AssertionResult ShowsWhenWaiting(
    DoorProcess& door, const std::vector<std::string>& rows,
    bool whole = false) {
  if (!door.WaitIdle()) return ::testing::AssertionFailure() << "no key wait";
  ScreenModel screen(kScreenRows);
  screen.Feed(door.Received());
  std::string why;
  if (!ShowsAtCursor(screen, rows, &why)) {
    return ::testing::AssertionFailure() << why;
  }
  if (whole && screen.RowsToCursor().size() != rows.size()) {
    return ::testing::AssertionFailure() << "rows above the screen's first\n"
                                         << why;
  }
  return ::testing::AssertionSuccess();
}

class CallerScreensTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(dir_.File("kavrel.mnu"),
              "*1-First poll\r\nPOLL\r\n*L-Long poll\r\nLONG\r\n");
    WriteFile(dir_.File("POLL.QNR"), kPollQnr);
    WriteFile(dir_.File("LONG.QNR"), LongQnr());
  }
  void Caller(bool ansi) {
    WriteFile(dir_.File("lastuser.bbs"),
              UserRecordBytes("John Doe", 2400, ansi, kScreenRows));
  }
  TempDir dir_;
};

// One question in the listing and in the results: with the percentage in
// front, the long choice wraps after 80 characters.
std::vector<std::string> ListedQuestion(int q) {
  return {"",
          "Question  " + std::to_string(q),
          "* Long question " + std::to_string(q) + "?",
          "",
          "A)" + LongChoiceText(),
          "B)Short",
          ""};
}

const std::string kNone = "  0.00% ";

std::vector<std::string> ResultHead(int q) {
  return {"Question  " + std::to_string(q),
          "* Long question " + std::to_string(q) + "?", ""};
}

// The choices' lines with no answers yet: the long one wraps after 80
// characters onto a second row.
std::vector<std::string> ResultChoices() {
  std::string line = kNone + "A)" + LongChoiceText();
  return {line.substr(0, 80), line.substr(80), kNone + "B)Short", ""};
}

TEST_F(CallerScreensTest, EveryRowOfEachScreenIsOnItWhenTheDoorWaits) {
  for (bool ansi : {false, true}) {
    SCOPED_TRACE(ansi ? "ANSI caller" : "plain caller");
    Caller(ansi);
    DoorProcess door(dir_.path(), {});
    const auto menu = MenuRows({"1)First poll", "L)Long poll"});
    const auto screen = QuestionnaireRows("Long poll", ansi);
    EXPECT_TRUE(ShowsWhenWaiting(door, menu, true));

    door.Type("x");
    EXPECT_TRUE(ShowsWhenWaiting(door, WrongKeyRows("X")));
    door.Type(" ");
    EXPECT_TRUE(ShowsWhenWaiting(door, menu, ansi)) << "menu after a wrong key";

    door.Type("l");
    EXPECT_TRUE(ShowsWhenWaiting(door, screen, ansi));
    door.Type("x");
    EXPECT_TRUE(ShowsWhenWaiting(door, WrongKeyRows("X")));
    door.Type(" ");
    EXPECT_TRUE(ShowsWhenWaiting(door, screen, ansi))
        << "questionnaire screen after a wrong key";

    // The results: the long choices take two rows each, so the page ends
    // before the third one.
    door.Type("s");
    EXPECT_TRUE(ShowsWhenWaiting(
        door, {"Select: ", "", "   0" + kAnswered, "", kPressKey}));
    door.Type(" ");
    EXPECT_TRUE(ShowsWhenWaiting(door, Join({{kPressKey},
                                             ResultHead(1),
                                             ResultChoices(),
                                             {""},
                                             ResultHead(2),
                                             ResultChoices(),
                                             {""},
                                             ResultHead(3),
                                             {"", "More? [Yes]/No"}})))
        << "results, first page";
    door.Type("y");
    EXPECT_TRUE(ShowsWhenWaiting(door, Join({{"More? [Yes]/No"},
                                             ResultChoices(),
                                             {""},
                                             ResultHead(4),
                                             ResultChoices(),
                                             {"", kPressKey}})))
        << "results, second page";
    door.Type(" ");
    EXPECT_TRUE(ShowsWhenWaiting(door, screen, ansi));

    // The listing: a page of 21 lines under its title, then the rest.
    door.Type("d");
    EXPECT_TRUE(ShowsWhenWaiting(door,
                                 Join({{"-= Preview Mode =-"},
                                       ListedQuestion(1),
                                       ListedQuestion(2),
                                       ListedQuestion(3),
                                       {"", "More? [Yes]/No"}}),
                                 true))
        << "listing, first page";
    door.Type("y");
    EXPECT_TRUE(ShowsWhenWaiting(
        door, Join({{"More? [Yes]/No"}, ListedQuestion(4), {"", kPressKey}})))
        << "listing, second page";
    door.Type(" ");
    EXPECT_TRUE(ShowsWhenWaiting(door, screen, ansi));

    door.Type("q");
    EXPECT_TRUE(ShowsWhenWaiting(door, menu, ansi)) << "menu after Q";
    door.Type("q");
    EXPECT_EQ(door.WaitExit(), 0);
  }
}

// The pause prompt as the caller receives it.
std::string PausePrompt(bool ansi) { return (ansi ? kCyan : "") + kPressKey; }

// Answers a wrong key at the screen the door shows: the message names it,
// the key pause takes a space, and the screen comes back whole.
void ExpectOneWrongKey(DoorProcess& door, const std::string& shown, bool ansi,
                       const std::vector<std::string>& screen,
                       const std::string& name) {
  ASSERT_TRUE(door.WaitFor(kPressKey)) << name;
  EXPECT_TRUE(ShowsWhenWaiting(door, WrongKeyRows(shown))) << name;
  EXPECT_EQ(door.TakeNew(), "\n\rI don't understand '" + shown + "'\n\r\n\r" +
                                PausePrompt(ansi))
      << name;
  door.Type(" ");
  EXPECT_TRUE(ShowsWhenWaiting(door, screen, ansi)) << name;
  door.TakeNew();
}

TEST_F(CallerScreensTest, ControlKeysAreNamedAndLeaveTheScreenIntact) {
  struct Case {
    const char* name;
    char key;
    const char* shown;
  };
  const Case cases[] = {
      {"ESC", '\x1b', "^["},  {"Ctrl-H", '\b', "^H"},      {"Tab", '\t', "^I"},
      {"Ctrl-L", '\f', "^L"}, {"DEL (7Fh)", '\x7f', "^?"}, {"NUL", '\0', "^@"},
  };
  for (bool ansi : {false, true}) {
    SCOPED_TRACE(ansi ? "ANSI caller" : "plain caller");
    Caller(ansi);
    DoorProcess door(dir_.path(), {});
    const auto menu = MenuRows({"1)First poll", "L)Long poll"});
    const auto screen = QuestionnaireRows("First poll", ansi);
    ASSERT_TRUE(door.WaitIdle());
    for (const std::vector<std::string>* at : {&menu, &screen}) {
      for (const Case& c : cases) {
        ASSERT_TRUE(door.WaitIdle()) << c.name;
        door.TakeNew();
        door.Type(std::string(1, c.key));
        ExpectOneWrongKey(door, c.shown, ansi, *at, c.name);
      }
      if (at == &menu) door.Type("1");
    }
    door.HangUp();
    EXPECT_EQ(door.WaitExit(), 0);
  }
}

TEST_F(CallerScreensTest, EscapeSequencesAreOneWrongKeyOnASlowLine) {
  // Every byte of the sequences is also a hot key at the menu, so a
  // sequence taken apart would choose an entry; at the questionnaire
  // screen Up would answer and Left would list the questions.
  const std::string keys = "ABCDHOP13[~";
  std::string menu_file;
  std::vector<std::string> entries;
  for (char key : keys) {
    menu_file += std::string("*") + key + "-Entry\r\nPOLL\r\n";
    entries.push_back(std::string(1, key) + ")Entry");
  }
  WriteFile(dir_.File("kavrel.mnu"), menu_file);
  struct Case {
    const char* name;
    const char* bytes;
  };
  const Case cases[] = {
      {"Up", "\x1b[A"},
      {"Down", "\x1b[B"},
      {"Right", "\x1b[C"},
      {"Left", "\x1b[D"},
      {"F1, ESC O P", "\x1bOP"},
      {"F1, ESC [ 1 1 ~", "\x1b[11~"},
      {"Delete", "\x1b[3~"},
      {"Home, ESC [ H", "\x1b[H"},
      {"Home, ESC [ 1 ~", "\x1b[1~"},
      {"F1 of the Linux console", "\x1b[[A"},
      {"lone ESC", "\x1b"},
  };
  // A sequence comes in one piece, or byte by byte as a slow line delivers
  // it, each byte in a read of its own; the bytes are all there when the
  // door looks for the next, so that no stall of the machine can make the
  // door's wait between two of them run out.
  for (bool slow : {false, true}) {
    for (bool ansi : {false, true}) {
      SCOPED_TRACE(std::string(slow ? "byte by byte" : "in one write") +
                   (ansi ? ", ANSI caller" : ", plain caller"));
      Caller(ansi);
      DoorOptions options;
      options.line = slow ? LineKind::kPacketPair : LineKind::kSocketPair;
      DoorProcess door(dir_.path(), options);
      const auto menu = MenuRows(entries);
      const auto screen = QuestionnaireRows("Entry", ansi);
      ASSERT_TRUE(door.WaitIdle());
      for (const std::vector<std::string>* at : {&menu, &screen}) {
        for (const Case& c : cases) {
          ASSERT_TRUE(door.WaitIdle()) << c.name;
          door.TakeNew();
          if (slow) {
            door.SendByteByByte(c.bytes);
          } else {
            door.SendRaw(c.bytes);
          }
          ExpectOneWrongKey(door, "^[", ansi, *at, c.name);
        }
        if (at == &menu) door.Type("1");
      }
      door.HangUp();
      EXPECT_EQ(door.WaitExit(), 0);
      // No answering began.
      EXPECT_FALSE(FileExists(dir_.File("POLL.STS")));
    }
  }
}

}  // namespace
}  // namespace kavrel::testing
