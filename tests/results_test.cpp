// The S)how results command on the caller's side, through the built door:
// the files it creates, the count and the shares, colour, and paging.
#include <cstdio>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "tests/fixtures.h"
#include "tests/harness.h"
#include "tests/screens.h"

namespace kavrel::testing {
namespace {

// Both screen builders below take the menu from this one list, in the order the commands stand on
// screen, so the plain and colour expectations cannot drift apart.
const char* const kCommands[] = {"A)nswer this questionnaire",
                                 "D)isplay the questions", "S)how results",
                                 "Q)uit to questionnaire menu"};

// The prompt is added after the joined lines rather than as one of them, so the expected text
// stops where the door waits for a command key.
std::string PlainScreen(const std::string& title) {
  std::vector<std::string> lines = {"", kBanner, "", TitleLine(title), ""};
  lines.insert(lines.end(), std::begin(kCommands), std::end(kCommands));
  lines.push_back("");
  return Lines(lines) + "Select: ";
}

// Unlike the plain screen this one starts with the clear sequence and has no blank line ahead of
// the banner.
std::string AnsiScreen(const std::string& title) {
  std::vector<std::string> lines = {kColourBanner, "",
                                    kTitleColour + TitleLine(title), ""};
  for (const char* command : kCommands) lines.push_back(Hot(command));
  lines.push_back("");
  return kClear + Lines(lines) + kSelectColour;
}

// A choice of a question in its results form: the percentage text and the
// choice's own text.
struct Share {
  // Carries its own padding and trailing space, as in "  0.00% " or " 33.33% ", eight characters
  // either way, because the forms join it straight to the choice.
  std::string percent;
  std::string choice;
};

// One question as the results should list it. Its number is left out, since the form builders are
// given that separately; an empty string in the text is a blank line inside the question.
struct Shown {
  std::vector<std::string> text;
  std::vector<Share> shares;
};

// Returns separate lines, not joined text, so that the paging test can add the start of a second
// form before joining. The two spaces after "Question" are compared literally; the colour form
// splits them around a colour change.
std::vector<std::string> PlainForm(int number, const Shown& question) {
  std::vector<std::string> lines = {"", "Question  " + std::to_string(number)};
  lines.insert(lines.end(), question.text.begin(), question.text.end());
  lines.push_back("");
  for (const Share& share : question.shares) {
    lines.push_back(share.percent + share.choice);
  }
  lines.push_back("");
  return lines;
}

std::vector<std::string> AnsiForm(int number, const Shown& question) {
  std::vector<std::string> lines = {
      "", kMagenta + "Question " + kYellow + " " + std::to_string(number)};
  for (const std::string& line : question.text) lines.push_back(Hot(line));
  lines.push_back("");
  for (const Share& share : question.shares) {
    lines.push_back(kWhite + share.percent + kCyan + share.choice);
  }
  lines.push_back("");
  return lines;
}

// The whole plain results screen up to its closing key pause.
std::string PlainResults(const std::string& count,
                         std::initializer_list<Shown> questions) {
  // The count comes in already padded, as in "   3", and a key pause stands between it and the
  // first question.
  std::string text = Lines({"", "", count + kAnswered, ""}) + kPressKey;
  int number = 0;
  for (const Shown& question : questions) {
    // Questions are numbered by their place in the list, from 1, so a test has to pass them in
    // file order.
    text += Lines(PlainForm(++number, question));
  }
  return text + "\n\r" + kPressKey;
}

// The arguments are the percentage texts of choices A, B and C, padding included. The question and
// choice texts have to match what the door prints from kPollQnr, down to the space after the
// bracket, which question 2's choices lack.
Shown Question1(const char* a, const char* b, const char* c) {
  return {{"* How old are you?"},
          {{a, "A) Under 30"}, {b, "B) 30 or over"}, {c, "C) I won't say"}}};
}

Shown Question2(const char* a, const char* b) {
  return {{"* Do you call", "", "* every day?"}, {{a, "A)Yes"}, {b, "B)No"}}};
}

// Gives each test its own folder with a menu, a questionnaire and a plain caller, but no
// statistics. A test that needs counts writes POLL.STS itself before it starts its door.
class ResultsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both menu entries lead to the same questionnaire, so the key typed, "1" or "r", is what
    // selects between the plain entry and the one that records responses.
    WriteFile(dir_.File("kavrel.mnu"),
              "*1-First poll\r\nPOLL\r\n+r-Recorded poll\r\nPOLL\r\n");
    WriteFile(dir_.File("POLL.QNR"), kPollQnr);
    Caller(false, 24);
  }
  // SetUp has already written a plain caller with 24 lines; a test that needs another calls this
  // again before it starts its door.
  void Caller(bool ansi, unsigned lines) {
    WriteFile(dir_.File("lastuser.bbs"),
              UserRecordBytes("John Doe", 2400, ansi, lines));
  }
  std::string File(const std::string& name) {
    return ReadFile(dir_.File(name));
  }
  TempDir dir_;
};

// Showing is not writing: a results view makes no file.
TEST_F(ResultsTest, BeforeAnyoneAnsweredAllIsZeroAndNoFileIsMade) {
  struct Case {
    const char* name;
    const char* key;
    const char* title;
    std::optional<std::string> responses_before;  // none: no file
  };
  const std::string stored(50, '\x02');
  const Case cases[] = {
      {"entry without responses", "1", "First poll", std::nullopt},
      {"entry that records responses", "r", "Recorded poll", std::nullopt},
      {"responses already stored are kept", "r", "Recorded poll", stored},
  };
  for (const Case& c : cases) {
    // All cases share one folder, so whatever an earlier case left has to go first. The result is
    // ignored because the files may well not exist.
    std::remove(dir_.File("POLL.STS").c_str());
    std::remove(dir_.File("POLL.RSP").c_str());
    if (c.responses_before) {
      WriteFile(dir_.File("POLL.RSP"), *c.responses_before);
    }
    DoorProcess door(dir_.path(), {});
    door.Type(c.key);
    ASSERT_TRUE(door.WaitFor(PlainScreen(c.title))) << c.name;
    // Drops the menu received so far, so that the exact comparison below starts at the results
    // listing.
    door.TakeNew();
    // The first space answers the key pause after the count, the second the closing one.
    door.Type("s  ");
    std::string expected =
        PlainResults("   0", {Question1("  0.00% ", "  0.00% ", "  0.00% "),
                              Question2("  0.00% ", "  0.00% ")}) +
        kPromptEnd + PlainScreen(c.title);
    ASSERT_TRUE(door.WaitFor(expected)) << c.name << "\n" << door.Received();
    // Waiting only shows that the text arrived; comparing all the new output also catches anything
    // extra around it.
    EXPECT_EQ(door.TakeNew(), expected) << c.name;
    door.HangUp();
    EXPECT_EQ(door.WaitExit(), 0) << c.name;

    // Checked only after the door has exited, so a file made on its way out would be noticed too.
    EXPECT_FALSE(FileExists(dir_.File("POLL.STS"))) << c.name;
    EXPECT_EQ(FileExists(dir_.File("POLL.RSP")), c.responses_before.has_value())
        << c.name;
    if (c.responses_before) {
      EXPECT_EQ(File("POLL.RSP"), *c.responses_before) << c.name;
    }
  }
}

TEST_F(ResultsTest, SharesIncludeAnAnsweringMadeInTheSameVisit) {
  // Two callers before: one took A, one B, and both went on to question 2.
  std::string stats(1000, '\0');
  // As used here, a question's choices lie two bytes apart and the questions twenty: 0 and 2 are A
  // and B of question 1, 20 and 22 those of question 2.
  stats[0] = 1;
  stats[2] = 1;
  stats[20] = 1;
  stats[22] = 1;
  WriteFile(dir_.File("POLL.STS"), stats);
  DoorProcess door(dir_.path(), {});
  // C ends the walk at question 1; the space takes the thank-you pause.
  door.Type("1ac\r ");
  ASSERT_TRUE(door.WaitFor(kPressKey + kPromptEnd + PlainScreen("First poll")));
  door.TakeNew();
  door.Type("s  ");
  // Question 1 now has 1 + 1 + 1 answers, so each choice gets 33.33%. This caller never reached
  // question 2, which keeps one answer of two for each choice, 50.00%: a share is taken of the
  // question's own answers, not of the three callers.
  std::string expected =
      PlainResults("   3", {Question1(" 33.33% ", " 33.33% ", " 33.33% "),
                            Question2(" 50.00% ", " 50.00% ")}) +
      kPromptEnd + PlainScreen("First poll");
  ASSERT_TRUE(door.WaitFor(expected)) << door.Received();
  EXPECT_EQ(door.TakeNew(), expected);
  door.HangUp();
  EXPECT_EQ(door.WaitExit(), 0);
  // Showing the results writes nothing back.
  stats[4] = 1;
  // Choice C's count, set just above, is the one change expected from the answering itself; the
  // rest of the file must be byte for byte as laid out.
  EXPECT_EQ(File("POLL.STS"), stats);
}

TEST_F(ResultsTest, AnsiCallerGetsTheColouredForms) {
  Caller(true, 24);
  std::string stats(1000, '\0');
  // Two answers for A and one for B make 66.67% and 33.33%. Question 2 has no answers at all, and
  // must still list 0.00% for both choices.
  stats[0] = 2;
  stats[2] = 1;
  WriteFile(dir_.File("POLL.STS"), stats);
  DoorProcess door(dir_.path(), {});
  door.Type("1");
  ASSERT_TRUE(door.WaitFor(AnsiScreen("First poll")));
  door.TakeNew();
  door.Type("s  ");
  std::string expected =
      Lines({"", "", "   3" + kGreen + kAnswered, ""}) + kCyan + kPressKey +
      Lines(AnsiForm(1, Question1(" 66.67% ", " 33.33% ", "  0.00% "))) +
      Lines(AnsiForm(2, Question2("  0.00% ", "  0.00% "))) + "\n\r" + kCyan +
      kPressKey + AnsiScreen("First poll");
  ASSERT_TRUE(door.WaitFor(expected)) << door.Received();
  EXPECT_EQ(door.TakeNew(), expected);
  door.HangUp();
  EXPECT_EQ(door.WaitExit(), 0);
}

TEST_F(ResultsTest, NoAtAMorePauseEndsTheListingWithoutTheClosingPause) {
  // Thirteen lines give a page of ten; question 2's first text line is
  // the eleventh after the key pause.
  Caller(false, 13);
  DoorProcess door(dir_.path(), {});
  door.Type("1");
  ASSERT_TRUE(door.WaitFor(PlainScreen("First poll")));
  door.TakeNew();
  // The space passes the key pause after the count, and the "n" answers the More prompt.
  door.Type("s n");
  std::vector<std::string> page =
      PlainForm(1, Question1("  0.00% ", "  0.00% ", "  0.00% "));
  // Question 1's form is eight lines: blank, heading, text, blank, three choices, blank. These two
  // bring the page to ten, so the prompt falls between question 2's heading and its text.
  page.insert(page.end(), {"", "Question  2"});
  std::string expected = Lines({"", "", "   0" + kAnswered, ""}) + kPressKey +
                         Lines(page) + "\n\rMore? [Yes]/No\n\r" +
                         PlainScreen("First poll");
  ASSERT_TRUE(door.WaitFor(expected)) << door.Received();
  EXPECT_EQ(door.TakeNew(), expected);
  // The next listing goes on past the pause to its closing one.
  door.Type("s   ");
  // The listing must resume with the very line the pause held back, neither skipping nor repeating
  // one.
  ASSERT_TRUE(door.WaitFor("\n\rMore? [Yes]/No\n\r* Do you call\n\r"));
  ASSERT_TRUE(door.WaitFor("\n\r" + kPressKey + kPromptEnd +
                           PlainScreen("First poll")));
  door.HangUp();
  EXPECT_EQ(door.WaitExit(), 0);
}

}  // namespace
}  // namespace kavrel::testing
