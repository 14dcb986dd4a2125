/*
 * Checks what the sending functions put on the caller's line and how they count rows on the page.
 * The fixture makes one end of a socketpair the door's line; a test writes keys into the other
 * end, sends, and compares the bytes that Sent collects there. Settings and Terminal are shared by
 * the whole program, so tests that need a certain mode, page length or row count set it first.
 */
#include "terminal/output.h"

#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common/settings.h"
#include "gtest/gtest.h"
#include "platform/line.h"
#include "platform/wait.h"
#include "terminal/input.h"
#include "terminal/screen_texts.h"
#include "terminal/state.h"
#include "tests/fixtures.h"

namespace kavrel {
namespace {

// The door's side of a socketpair is the line; the test reads the other.
class OutputTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::StartVisitOnSocketpair(fds_); }
  void TearDown() override {
    // A negative value marks an end that a test has closed itself, so it is not closed twice.
    if (fds_[0] >= 0) close(fds_[0]);
    close(fds_[1]);
  }
  std::string Sent() {
    // Sent text is only queued, so it has to be flushed before the other end can be read for it.
    platform::LineFlush();
    return testing::Waiting(fds_[0]);
  }
  void Key(char key) { ASSERT_EQ(write(fds_[0], &key, 1), 1); }
  int fds_[2];
};

TEST_F(OutputTest, LinesEndInLineFeedThenCarriageReturn) {
  SendLine("Hello");
  SendLine("");
  SendText("Select: ");
  SendText("");
  EXPECT_EQ(Sent(), "Hello\n\r\n\rSelect: ");
  // The empty line takes a row like any other, while SendText counts none.
  EXPECT_EQ(Terminal.LineCount, 2);
}

TEST_F(OutputTest, TextIsCutAtTwoHundredCharacters) {
  SendLine(std::string(200, 'a') + std::string(50, 'b'));
  SendText(std::string(199, 'c') + "de");
  EXPECT_EQ(Sent(),
            std::string(200, 'a') + "\n\r" + std::string(199, 'c') + "d");
}

TEST_F(OutputTest, FullPagePausesAndRepeatsTheLine) {
  for (int i = 1; i <= 21; ++i) SendLine(std::to_string(i));
  // The answer must be on the line before the send that pauses, as GetKey would otherwise wait for
  // it without end.
  Key('y');
  SendLine("22");
  std::string expected;
  for (int i = 1; i <= 21; ++i) expected += std::to_string(i) + "\n\r";
  expected += "\n\rMore? [Yes]/No\n\r22\n\r";
  EXPECT_EQ(Sent(), expected);
  // The repeated line is not counted: 21 more lines fit before the next.
  EXPECT_EQ(Terminal.LineCount, 0);
  EXPECT_TRUE(Terminal.MoreOutput);
}

TEST_F(OutputTest, NoAtThePauseStopsLinesButNotPrompts) {
  for (char answer : {'N', 'n'}) {
    // The first answer leaves `MoreOutput` clear, and SendLine would then return before it reached
    // the pause.
    ResumeOutput();
    SetLineCount(21);
    Key(answer);
    SendLine("dropped");
    SendLine("also dropped");
    SendText("Select: ");
    // The line end behind the prompt still goes out, because AskMore sends it before it looks at
    // the key.
    EXPECT_EQ(Sent(), "\n\rMore? [Yes]/No\n\rSelect: ") << answer;
    EXPECT_FALSE(Terminal.MoreOutput) << answer;
  }
}

TEST_F(OutputTest, ColouredPromptWithAnsi) {
  StartCallerTerminal(true, 21);
  SetLineCount(21);
  Key('\r');
  SendLine("x");
  EXPECT_EQ(Sent(), "\n\r\x1b[0;40;37mMore? [Yes]/No\n\rx\n\r");
}

TEST_F(OutputTest, LocalModeSendsNothingToTheLine) {
  SetLocalMode(true);
  close(fds_[0]);
  SendLine("to the sysop only");
  // Sent and TearDown need an open descriptor here again.
  fds_[0] = dup(fds_[1]);
  EXPECT_EQ(Sent(), "");
}

TEST_F(OutputTest, CarrierLostWhileSendingEndsTheDoor) {
  close(fds_[0]);
  fds_[0] = -1;
  EXPECT_EXIT(
      {
        for (int i = 0; i < 100000; ++i) SendText("x");
      },
      ::testing::ExitedWithCode(0), "Carrier Lost - Forced Exit!");
}

TEST_F(OutputTest, HighlightedLineColoursTheFirstCharacter) {
  const std::string yellow = "\x1b[1;33;40m";
  const std::string cyan = "\x1b[0;40;36m";
  const std::string long_line(199, 'x');
  struct Case {
    std::string name;
    std::string line;
    bool ansi;
    std::string expected;
  };
  // Both colour sequences are 10 bytes long, so the 199 characters become 219 bytes and the cut at
  // 200 leaves 180 of them.
  const std::vector<Case> cases = {
      {"menu line", "A)Poll", true, yellow + "A" + cyan + ")Poll"},
      {"one character", "Q", true, yellow + "Q" + cyan},
      {"empty line", "", true, yellow + cyan},
      {"cut at 200", long_line, true,
       (yellow + "x" + cyan + long_line.substr(1)).substr(0, 200)},
      {"without colour, the line as it is", "A)Poll", false, "A)Poll"},
  };
  for (const Case& c : cases) {
    StartCallerTerminal(c.ansi, 21);
    SendHighlightedLine(c.line);
    EXPECT_EQ(Sent(), c.expected + "\n\r") << c.name;
  }
}

// A line sent in parts is the line of the parts joined: cut at 200
// characters, its rows counted without the colour sequences, also those
// that run from one part into the next.
TEST_F(OutputTest, LineInPartsIsTheJoinedLine) {
  const std::string x90(90, 'x');
  struct Case {
    std::string name;
    std::string parts[3];
    int rows;
  };
  // Rows follow from the visible characters: 70 + 4 + 7 bytes are 81, but without the 4 of the
  // sequence 77 remain, one row. An escape with no "[" behind it counts as visible, so 79 + 1 + 1
  // = 81 takes two. The 250 characters of the last case are cut to 200, which begin a third row.
  const std::vector<Case> cases = {
      {"plain text over a row", {x90, "", ""}, 2},
      {"a sequence across parts", {"\x1b", "[1;33;40m", x90}, 2},
      {"a sequence shows nothing",
       {std::string(70, 'x'), "\x1b[0m", "1234567"},
       1},
      {"escape before escape", {"\x1b", "\x1b[", "0m" + x90}, 2},
      {"an escape without [ shows", {std::string(79, 'x'), "\x1b", "x"}, 2},
      {"bytes above 7Fh inside a sequence",
       {"\x1b[\x80\xff", "m", std::string(80, 'y')},
       1},
      {"a sequence the line's end cuts short",
       {std::string(80, 'x'), "\x1b[1;3", ""},
       1},
      {"cut at 200 in the last part",
       {std::string(100, 'a'), std::string(50, 'b'), std::string(100, 'c')},
       3},
  };
  for (const Case& c : cases) {
    // The count is compared as a total, so each case has to start from an empty page.
    StartCallerTerminal(true, 21);
    SendLineParts({c.parts[0], c.parts[1], c.parts[2]});
    const std::string joined = c.parts[0] + c.parts[1] + c.parts[2];
    EXPECT_EQ(Sent(), joined.substr(0, 200) + "\n\r") << c.name;
    EXPECT_EQ(Terminal.LineCount, c.rows) << c.name;
  }
}

TEST(UpCaseLetterTest, OnlyLettersChange) {
  // The backquote and the brace are the direct neighbours of "a" and "z", which catches a range
  // that is one too wide.
  const std::pair<char, char> cases[] = {
      {'n', 'N'}, {'N', 'N'}, {'1', '1'}, {'{', '{'},
      {'a', 'A'}, {'z', 'Z'}, {'`', '`'}, {'\xe9', '\xe9'}};
  for (const auto& [in, out] : cases) EXPECT_EQ(UpCaseLetter(in), out) << in;
}

TEST(ScreenTextsTest, BannerColoursFallOnTheirCharacters) {
  InitScreenTexts();
  EXPECT_EQ(std::string(kBanner).size(), 68u);
  EXPECT_EQ(Texts.ColourBanner.str(),
            "\x1b[1;40;35mKa\x1b[0;40;37mvrel v1.30b - \x1b[0;40;36mOnline "
            "Voting System for OPUS, \x1b[1;33;40m(C) \x1b[0;40;36m2026 "
            "Kavrel Team.");
  EXPECT_EQ(Texts.SelectPromptColour.str(), "\x1b[1;37;40mSelect: ");
  EXPECT_EQ(Texts.PressKeyPromptColour.str(),
            "\x1b[0;40;36mPress a key to continue");
  EXPECT_EQ(Texts.AnsweredTextColour.str(),
            "\x1b[1;40;32m user(s) have answered this questionnaire.");
}

}  // namespace
}  // namespace kavrel
