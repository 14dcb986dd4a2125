// The door in a tmux pane, as a board starts it on a pty of its own: the
// pane's pty is the door's line and controlling terminal, and the test is
// the caller at tmux's keyboard and screen.
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "tests/fixtures.h"
#include "tests/real_clients/programs.h"
#include "tests/real_clients/visit_data.h"

namespace kavrel::testing {
namespace {

constexpr int kWidth = 80;
constexpr int kHeight = 24;

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos;
       start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

class TmuxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (FindProgram("tmux").empty()) {
      if (std::getenv("CI") != nullptr) FAIL() << "tmux is not installed";
      GTEST_SKIP() << "tmux is not installed";
    }
  }
  // The shell command of the pane: the door in the data folder, its
  // process number and its messages for the sysop kept in the run folder.
  std::string DoorCommand() const {
    return "cd " + data_.path() + " && echo $$ > " + run_.File("door.pid") +
           " && exec " + KAVREL_BINARY + " 2> " + run_.File("door.err");
  }
  pid_t DoorPid() const {
    std::ifstream in(run_.File("door.pid"));
    pid_t pid = 0;
    in >> pid;
    return pid;
  }
  TempDir data_;
  TempDir run_;  // tmux's socket and the door's process number
};

TEST_F(TmuxTest, CallerSeesTheMenuPagesAnswersAndHangsUp) {
  WriteVisitData(data_.path(), 2400, true, kHeight);
  TmuxPane pane(run_.path(), DoorCommand(), kWidth, kHeight);
  ASSERT_EQ(pane.Height(), kHeight);
  ASSERT_TRUE(pane.WaitForCount("Select:", 1));
  ASSERT_TRUE(WaitForFile(run_.File("door.pid")));
  pid_t pid = DoorPid();

  std::vector<std::string> menu = pane.Screen();
  const std::vector<std::string> expected_menu = MenuRows();
  ASSERT_GE(menu.size(), expected_menu.size());
  for (std::size_t row = 0; row < expected_menu.size(); ++row) {
    EXPECT_EQ(menu[row], expected_menu[row]) << "row " << row;
  }
  std::vector<std::vector<Cell>> colours = pane.ColouredScreen();
  ASSERT_GE(colours.size(), expected_menu.size());
  for (std::size_t row : {4, 5, 6}) {
    EXPECT_TRUE(ShowsHotKey(colours[row])) << "row " << row;
  }

  // A 24-row screen holds 21 lines of a page, a blank line and the pause.
  ASSERT_TRUE(pane.TypeAndWait("2", "A)nswer this questionnaire"));
  ASSERT_TRUE(pane.TypeAndWait("d", "More? [Yes]/No"));
  std::vector<std::string> page = pane.Screen();
  ASSERT_EQ(page.size(), static_cast<std::size_t>(kHeight));
  std::vector<std::string> listing;
  for (int q = 1; q <= 3; ++q) {
    for (const std::string& line : SplitLines(LongQuestionLines(q, "\n"))) {
      listing.push_back(line);
    }
  }
  ASSERT_EQ(listing.size(), 21u);
  EXPECT_EQ(page[0], "-= Preview Mode =-");
  for (std::size_t row = 1; row <= 21; ++row) {
    EXPECT_EQ(page[row], listing[row - 1]) << "row " << row;
  }
  EXPECT_EQ(page[22], "");
  EXPECT_EQ(page[23], "More? [Yes]/No");
  // The pane is the line: no local echo doubles what the caller sees.
  EXPECT_EQ(pane.Count("-= Questionnaire Menu =-"), 1);
  ASSERT_TRUE(pane.TypeAndWait("n", "A)nswer this questionnaire"));
  ASSERT_TRUE(pane.TypeAndWait("q", "Q)uit this voting system"));

  // A whole answering of the short poll.
  ASSERT_TRUE(pane.TypeAndWait("1", "A)nswer this questionnaire"));
  ASSERT_TRUE(pane.TypeAndWait("a", "Question  1"));
  ASSERT_TRUE(pane.TypeAndWait("b", "Your choice is 'B' , [Yes]/No?"));
  ASSERT_TRUE(pane.TypeAndWait("y", "Question  2"));
  ASSERT_TRUE(pane.TypeAndWait("a", "Your choice is 'A' , [Yes]/No?"));
  ASSERT_TRUE(pane.PressAndWait("Enter", "Thank you for answering"));
  ASSERT_TRUE(pane.TypeAndWait(" ", "A)nswer this questionnaire"));
  std::string stats(1000, '\0');
  stats[2] = 1;   // question 1, choice B
  stats[20] = 1;  // question 2, choice A
  EXPECT_EQ(ReadFile(data_.File("POLL.STS")), stats);
  EXPECT_EQ(ReadFile(data_.File("POLL.XCL")),
            std::string(kCallerName) + "\r\n");

  // Half-way through the long poll the board ends the caller's session.
  ASSERT_TRUE(pane.TypeAndWait("q", "Q)uit this voting system"));
  ASSERT_TRUE(pane.TypeAndWait("2", "A)nswer this questionnaire"));
  ASSERT_TRUE(pane.TypeAndWait("a", "Long question 1?"));
  ASSERT_TRUE(pane.TypeAndWait("a", "Your choice is 'A' , [Yes]/No?"));
  ASSERT_TRUE(pane.TypeAndWait("y", "Long question 2?"));
  ASSERT_TRUE(pane.TypeAndWait("b", "Your choice is 'B' , [Yes]/No?"));
  std::map<std::string, std::string> before = DirectoryFiles(data_.path());
  pane.Kill();
  ASSERT_TRUE(WaitForEnd(pid));
  EXPECT_EQ(DirectoryFiles(data_.path()), before);
  EXPECT_EQ(ReadFile(run_.File("door.err")), kCarrierLost);
}

TEST_F(TmuxTest, TerminalsCursorAndFunctionKeysAreOneWrongKeyEach) {
  WriteVisitData(data_.path(), 2400, true, kHeight);
  TmuxPane pane(run_.path(), DoorCommand(), kWidth, kHeight);
  ASSERT_TRUE(pane.WaitForCount("Select:", 1));
  // The keys as tmux's terminal encodes them; at the questionnaire
  // screen Up would answer and Left would list the questions, if their
  // last byte were taken as a key.
  const char* const keys[] = {"Up", "Left", "F1", "Delete", "Home", "Escape"};
  auto each_key_is_one_wrong_key = [&](const char* screen) {
    for (const char* key : keys) {
      EXPECT_TRUE(pane.PressAndWait(key, "I don't understand '^['")) << key;
      EXPECT_TRUE(pane.TypeAndWait(" ", screen)) << key;
    }
  };
  each_key_is_one_wrong_key("Q)uit this voting system");
  ASSERT_TRUE(pane.TypeAndWait("1", "A)nswer this questionnaire"));
  each_key_is_one_wrong_key("A)nswer this questionnaire");
  const int wrong = 2 * static_cast<int>(std::size(keys));
  EXPECT_EQ(pane.Count("I don't understand"), wrong);
  EXPECT_EQ(pane.Count("Question  1"), 0);
  EXPECT_EQ(pane.Count("-= Preview Mode =-"), 0);
  ASSERT_TRUE(pane.TypeAndWait("q", "Q)uit this voting system"));
  std::vector<std::string> menu = pane.Screen();
  const std::vector<std::string> expected_menu = MenuRows();
  ASSERT_GE(menu.size(), expected_menu.size());
  for (std::size_t row = 0; row < expected_menu.size(); ++row) {
    EXPECT_EQ(menu[row], expected_menu[row]) << "row " << row;
  }
}

TEST_F(TmuxTest, LocalVisitLeavesTheSysopsTerminalAsItWas) {
  // At 9600 with no caller on the line the sysop's terminal is the door's
  // console; the line, standard output, is that same terminal.
  WriteVisitData(data_.path(), 9600, true, kHeight);
  std::string run = run_.path();
  std::string command = "cd " + data_.path() + " && stty -g > " + run +
                        "/before && " + KAVREL_BINARY + " < /dev/null 2> " +
                        run + "/door.err; echo $? > " + run +
                        "/code; stty -g > " + run + "/after.part; mv " + run +
                        "/after.part " + run + "/after";
  TmuxPane pane(run, command, kWidth, kHeight);
  ASSERT_TRUE(pane.WaitForCount("Select:", 1));
  pane.Type("q");
  ASSERT_TRUE(WaitForFile(run_.File("after")));
  EXPECT_EQ(ReadFile(run_.File("code")), "0\n");
  EXPECT_EQ(ReadFile(run_.File("after")), ReadFile(run_.File("before")));
  EXPECT_EQ(ReadFile(run_.File("door.err")), "");
}

}  // namespace
}  // namespace kavrel::testing
