// Whole visits through the built door: the menu, the questionnaire screen,
// answering along the branches, and the files left behind.
#include <dirent.h>
#include <signal.h>

#include <string>

#include "gtest/gtest.h"
#include "tests/fixtures.h"
#include "tests/harness.h"
#include "tests/screens.h"

namespace kavrel::testing {
namespace {

// 2 + 31 + 1 spaces around "First poll" in the 77-character field.
const std::string kTitle =
    "[" + std::string(33, ' ') + "First poll" + std::string(34, ' ') + "]";

// Each test gets a directory of its own with the three files a visit needs, then starts one or
// more DoorProcess objects in it, types keys, and compares the bytes received and the files
// written. Setup files must be in place before the door starts, so a test that needs a different
// caller or menu overwrites them first.
class VisitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both entries name POLL, so they share its counts and its list of callers. The tests below
    // show the difference: an answering through the * entry leaves no POLL.RSP, one through the +
    // entry does.
    WriteFile(dir_.File("kavrel.mnu"),
              "; the sample menu\r\n*1-First poll\r\nPOLL\r\n"
              "+r-Recorded poll\r\nPOLL\r\n");
    WriteFile(dir_.File("POLL.QNR"), kPollQnr);
    Caller("John Doe", false, 24);
  }
  // Replaces lastuser.bbs as a whole, so a later call overrides the plain 24-line caller from
  // SetUp.
  void Caller(const std::string& name, bool ansi, unsigned lines) {
    WriteFile(dir_.File("lastuser.bbs"),
              UserRecordBytes(name, 2400, ansi, lines));
  }
  std::string File(const std::string& name) {
    return ReadFile(dir_.File(name));
  }
  TempDir dir_;
};

// Ends in the prompt without a line end, because what follows depends on the key: kPromptEnd when
// it opens another screen, a bare "\n\r" for Enter, nothing extra before an error message.
std::string PlainMenu() {
  return Lines({kBanner, "", "-= Questionnaire Menu =-", "", "1)First poll",
                "R)Recorded poll", "Q)uit this voting system", ""}) +
         "Select: ";
}

std::string PlainQuestionnaireScreen() {
  return Lines({"", kBanner, "", kTitle, "", "A)nswer this questionnaire",
                "D)isplay the questions", "S)how results",
                "Q)uit to questionnaire menu", ""}) +
         "Select: ";
}

// Leaves out "Select: " because the preview prints the same lines without a prompt; tests of
// answering add it themselves.
std::string PlainQuestion1() {
  return Lines({"", "Question  1", "* How old are you?", "", "A) Under 30",
                "B) 30 or over", "C) I won't say", ""});
}

std::string PlainQuestion2() {
  return Lines({"", "Question  2", "* Do you call", "", "* every day?", "",
                "A)Yes", "B)No", ""});
}

TEST_F(VisitTest, PlainVisitByteForByte) {
  DoorProcess door(dir_.path(), {});
  // 1 opens the first entry and a starts the answering. In the next keys, d is no choice of
  // question 1, which ends at C, so the door rings the bell and prompts again. At the confirmation
  // x only rings the bell, and Enter then takes the bracketed Yes.
  door.Type("1a");
  // A wrong letter, then b; at the confirmation a wrong key, then Enter.
  door.Type("dbx\r");
  door.Type("bY");
  // The space ends the key pause after the thanks, the first q leaves the questionnaire screen and
  // the second leaves the door.
  door.Type(" qq");
  ASSERT_EQ(door.WaitExit(), 0);
  // One string for the whole visit also pins down the order of screens and that nothing is sent
  // after the last "Select: ", since a plain caller has no colours to reset.
  std::string expected =
      PlainMenu() + kPromptEnd + PlainQuestionnaireScreen() + "\n\r" +
      PlainQuestion1() + "Select: " + "\n\r" + "\a" + "Select: " + "\n\r" +
      "\n\rYour choice is 'B' , [Yes]/No?" + "\a" + "\n\r" + "\n\r" +
      PlainQuestion2() + "Select: \n\r" +
      "\n\rYour choice is 'B' , [Yes]/No?\n\r" +
      Lines({"", "Thank you for answering this questionnaire.", "", ""}) +
      "Press a key to continue" + kPromptEnd + PlainQuestionnaireScreen() +
      kPromptEnd + PlainMenu();
  EXPECT_EQ(door.Received(), expected);
  EXPECT_EQ(door.Stderr(), "");

  // The counts take 20 bytes a question, two bytes a choice with the low byte first, for 50
  // questions. Choice c, from 0, of question q, from 1, is at 20 * (q - 1) + 2 * c, so B at
  // question 2 is at 20 + 2 = 22.
  std::string stats(1000, '\0');
  stats[2] = 1;       // question 1, choice B
  stats[20 + 2] = 1;  // question 2, choice B
  EXPECT_EQ(File("POLL.STS"), stats);
  EXPECT_EQ(File("POLL.XCL"), "John Doe\r\n");
  EXPECT_FALSE(FileExists(dir_.File("POLL.RSP")));
}

TEST_F(VisitTest, AnsiVisitByteForByte) {
  Caller("John Doe", true, 24);
  DoorProcess door(dir_.path(), {});
  door.Type("ra");
  door.Type("c\r");
  door.Type(" qq");
  ASSERT_EQ(door.WaitExit(), 0);
  std::string menu =
      kClear +
      Lines({kColourBanner, "", kTitleColour + "-= Questionnaire Menu =-", "",
             Hot("1)First poll"), Hot("R)Recorded poll"),
             Hot("Q)uit this voting system"), ""}) +
      kSelectColour;
  // "Recorded poll" has 13 characters, so 64 of the 77 are left and split evenly. "First poll"
  // leaves 67, and there the odd space goes to the right.
  std::string title =
      "[" + std::string(32, ' ') + "Recorded poll" + std::string(32, ' ') + "]";
  std::string screen =
      kClear +
      Lines({kColourBanner, "", kTitleColour + title, "",
             Hot("A)nswer this questionnaire"), Hot("D)isplay the questions"),
             Hot("S)how results"), Hot("Q)uit to questionnaire menu"), ""}) +
      kSelectColour;
  std::string question =
      Lines({"", kMagenta + "Question " + kYellow + " 1",
             Hot("* How old are you?"), "", Hot("A) Under 30"),
             Hot("B) 30 or over"), Hot("C) I won't say"), ""});
  // No kPromptEnd stands between the screens here, because each one starts with kClear.
  std::string expected =
      menu + screen + "\n\r" + question + kSelectColour + "\n\r" +
      "\n\rYour choice is 'C' , [Yes]/No?\n\r" +
      Lines({"", "Thank you for answering this questionnaire.", "", ""}) +
      kCyan + "Press a key to continue" + screen + menu + kColourDefault;
  EXPECT_EQ(door.Received(), expected);

  std::string stats(1000, '\0');
  stats[4] = 1;  // question 1, choice C, which ends the walk
  EXPECT_EQ(File("POLL.STS"), stats);
  // Choice 3 at question 1; question 2 was not passed.
  std::string response(50, '\0');
  // A response has one byte a question holding the choice counted from 1, so that 0 can mean no
  // answer.
  response[0] = 3;
  EXPECT_EQ(File("POLL.RSP"), response);
}

TEST_F(VisitTest, AnsiCallersColoursAreResetOnlyWhenTheDoorEndsItself) {
  Caller("John Doe", true, 24);
  DoorProcess quits(dir_.path(), {});
  quits.Type("q");
  ASSERT_EQ(quits.WaitExit(), 0);
  EXPECT_TRUE(quits.Received().ends_with(kSelectColour + kColourDefault));
  // A board that ends the door takes the line away: nothing more is sent.
  DoorProcess ended(dir_.path(), {});
  // The menu must be out before the signal goes, or the output would not yet end in the prompt
  // that is checked below.
  ASSERT_TRUE(ended.WaitIdle());
  ended.Signal(SIGTERM);
  ASSERT_EQ(ended.WaitExit(), 0);
  EXPECT_TRUE(ended.Received().ends_with(kSelectColour));
  EXPECT_EQ(ended.Stderr(), kCarrierLost);
}

TEST_F(VisitTest, WrongAndEnterKeysAtTheMenuAndTheQuestionnaireScreen) {
  // x brings the message, the space ends its pause, Enter draws the menu again and 1 opens the
  // poll. The next line does the same at the questionnaire screen, then returns to the menu with
  // q.
  DoorProcess door(dir_.path(), {});
  // The key pause after the message takes the space.
  door.Type("x \r1");
  door.Type("7 \rq");
  door.Type("q");
  ASSERT_EQ(door.WaitExit(), 0);
  std::string expected =
      PlainMenu() + Lines({"", "I don't understand 'X'", ""}) +
      "Press a key to continue" + kPromptEnd + PlainMenu() + "\n\r" +
      PlainMenu() + kPromptEnd + PlainQuestionnaireScreen() +
      Lines({"", "I don't understand '7'", ""}) + "Press a key to continue" +
      kPromptEnd + PlainQuestionnaireScreen() + "\n\r" +
      PlainQuestionnaireScreen() + kPromptEnd + PlainMenu();
  EXPECT_EQ(door.Received(), expected);
}

TEST_F(VisitTest, RejectedChoiceAsksTheSameQuestionAgain) {
  DoorProcess door(dir_.path(), {});
  door.Type("1a");
  door.Type("an");
  ASSERT_TRUE(door.WaitFor("\n\rYour choice is 'A' , [Yes]/No?\n\r"));
  ASSERT_TRUE(door.WaitFor("\n\r" + PlainQuestion1() + "Select: "));
  door.Type("cy");
  door.Type(" qq");
  ASSERT_EQ(door.WaitExit(), 0);
  std::string stats(1000, '\0');
  // Only C is counted. The rejected A would show as a 1 at offset 0.
  stats[4] = 1;
  EXPECT_EQ(File("POLL.STS"), stats);
}

TEST_F(VisitTest, SecondAnsweringIsRefused) {
  DoorProcess door(dir_.path(), {});
  door.Type("1ac\r ");
  std::string before = File("POLL.STS");
  door.Type("a");
  ASSERT_TRUE(
      door.WaitFor(Lines({"you've answered this questionnaire already!", ""}) +
                   "Press a key to continue"));
  door.Type(" qq");
  ASSERT_EQ(door.WaitExit(), 0);
  EXPECT_EQ(File("POLL.STS"), before);
  EXPECT_EQ(File("POLL.XCL"), "John Doe\r\n");
}

TEST_F(VisitTest, HangUpInTheMiddleOfAnsweringWritesNothing) {
  // A name already in the list shows that the door neither empties the file nor adds to it. It is
  // not the caller's own, which would have the answering refused.
  WriteFile(dir_.File("POLL.XCL"), "Jane Roe\r\n");
  DoorProcess door(dir_.path(), {});
  door.Type("ra");
  door.Type("a\r");
  ASSERT_TRUE(door.WaitFor("Question  2"));
  door.Type("b");
  ASSERT_TRUE(door.WaitFor("[Yes]/No?"));
  // The line drops at question 2's confirmation, when question 1 is already confirmed. That answer
  // must not reach the files either, since answers are saved only when the walk ends.
  door.HangUp();
  EXPECT_EQ(door.WaitExit(), 0);
  EXPECT_EQ(door.Stderr(), "\nCarrier Lost - Forced Exit!\n\n");
  // The files that the answering's start creates hold nothing of it.
  EXPECT_EQ(File("POLL.STS"), std::string(1000, '\0'));
  EXPECT_EQ(File("POLL.XCL"), "Jane Roe\r\n");
  EXPECT_EQ(File("POLL.RSP"), "");
}

TEST_F(VisitTest, WalkFollowsLoopsAndKeepsTheLastAnswers) {
  WriteFile(dir_.File("kavrel.mnu"), "+1-Loop\r\nLOOP\r\n");
  // The number after + is the question that the choice leads to, and 0 ends the walk. Both areas
  // lead to question 2, whose Yes goes back to question 1.
  WriteFile(dir_.File("LOOP.QNR"),
            "* Area?\r\n+2,Files\r\n+2,Messages\r\n\r\n"
            "* Again?\r\n+1,Yes\r\n+0,No\r\n\r\n"
            "* Never reached\r\n+0,X\r\n\r\n");
  DoorProcess door(dir_.path(), {});
  door.Type("1a");
  // The walk is Files, Yes, back to question 1, Messages, No. Each of the four answers is counted,
  // while the response keeps one answer a question.
  door.Type("a\ra\rb\rb\r");
  ASSERT_TRUE(door.WaitFor("Thank you for answering this questionnaire."));
  door.Type(" qq");
  ASSERT_EQ(door.WaitExit(), 0);
  std::string stats(1000, '\0');
  stats[0] = 1;       // question 1: Files once
  stats[2] = 1;       //             Messages once
  stats[20] = 1;      // question 2: Yes once
  stats[20 + 2] = 1;  //             No once
  EXPECT_EQ(File("LOOP.STS"), stats);
  std::string response(50, '\0');
  // Messages replaced Files and No replaced Yes, so both bytes went from 1 to 2.
  response[0] = 2;
  response[1] = 2;
  EXPECT_EQ(File("LOOP.RSP"), response);
}

TEST_F(VisitTest, WalkEndsAtAQuestionWithoutChoices) {
  struct Case {
    const char* name;
    const char* qnr;
    bool saved;
  };
  // In the first three cases one answer is given before the walk meets a question it cannot ask,
  // and that answer is saved. In the last two there is nothing to answer, so no thanks and no
  // record follow.
  const Case cases[] = {
      {"next question past the file", "* One\r\n+7,Go\r\n\r\n", true},
      {"next question past 50", "* One\r\n+999,Go\r\n\r\n", true},
      {"question loaded without choices", "* One\r\n+2,Go\r\n\r\n* Two\r\n\r\n",
       true},
      {"first question without choices", "* One\r\n\r\n", false},
      {"empty questionnaire", "", false},
  };
  for (const Case& c : cases) {
    // A fresh directory for each case, because the caller's name in ODD.XCL from a saved case
    // would have the next one refused.
    TempDir dir;
    WriteFile(dir.File("kavrel.mnu"), "*1-Odd\r\nODD\r\n");
    WriteFile(dir.File("ODD.QNR"), c.qnr);
    WriteFile(dir.File("lastuser.bbs"),
              UserRecordBytes("John Doe", 2400, false, 24));
    DoorProcess door(dir.path(), {});
    door.Type("1a");
    if (c.saved) door.Type("a\r");
    ASSERT_TRUE(door.WaitFor("Press a key to continue")) << c.name;
    // Both outcomes end in the key pause, so once it has shown, a missing "Thank you" is final and
    // not just late.
    EXPECT_EQ(door.Received().find("Thank you") != std::string::npos, c.saved)
        << c.name;
    door.Type(" qq");
    ASSERT_EQ(door.WaitExit(), 0) << c.name;
    EXPECT_EQ(ReadFile(dir.File("ODD.XCL")), c.saved ? "John Doe\r\n" : "")
        << c.name;
    // The counts file is created at full size even when nothing is saved, so the unsaved cases
    // expect 1000 zero bytes.
    std::string stats(1000, '\0');
    if (c.saved) stats[0] = 1;
    EXPECT_EQ(ReadFile(dir.File("ODD.STS")), stats) << c.name;
  }
}

TEST_F(VisitTest, MenuPagesAtTheCallersScreenLength) {
  // Twenty entries; none has the hot key Q, which would hide Quit.
  const std::string keys = "ABCDEFGHIJKLMNOPRSTU";
  std::string menu;
  for (char key : keys) menu += std::string("*") + key + "-Entry\r\nE\r\n";
  WriteFile(dir_.File("kavrel.mnu"), menu);
  std::string heading = Lines({kBanner, "", "-= Questionnaire Menu =-", ""});
  std::string entries;
  for (char key : keys) entries += Lines({std::string(1, key) + ")Entry"});
  entries += Lines({"Q)uit this voting system"});
  // 24 lines give a page of 21: the 22nd line meets the pause.
  DoorProcess door(dir_.path(), {});
  // The heading is not counted: twenty entries and Quit make 21 lines, and the empty line before
  // the prompt is the 22nd.
  ASSERT_TRUE(door.WaitFor(heading + entries + "\n\rMore? [Yes]/No"))
      << door.Received();
  door.Type("y");
  // The prompt line ends, then the line that met the pause opens the page.
  ASSERT_TRUE(door.WaitFor("\n\r\n\rSelect: "));
  // A small n cuts the rest short; prompts still appear.
  door.Type("\r");
  ASSERT_TRUE(door.WaitFor(heading + entries + "\n\rMore? [Yes]/No"));
  door.Type("n");
  ASSERT_TRUE(door.WaitFor("\n\rSelect: "));
  door.Type("?");
  // The message and the redrawn menu stay suppressed until a choice.
  ASSERT_TRUE(door.WaitFor("Press a key to continue"));
  // Were the output not suppressed, the complaint about '?' would stand between "Select: " and the
  // pause.
  EXPECT_TRUE(door.Received().ends_with(
      "More? [Yes]/No\n\rSelect: Press a key to continue"));
  door.Type(" ");
  ASSERT_TRUE(door.WaitFor("Select: "));
  EXPECT_TRUE(door.Received().ends_with("continueSelect: "));
  door.Type("q");
  ASSERT_EQ(door.WaitExit(), 0);
}

TEST_F(VisitTest, PreviewListsEveryQuestionAndPages) {
  DoorProcess door(dir_.path(), {});
  door.Type("1d");
  // The preview goes through the questions in file order and follows no branches, so question 2
  // appears without any answer to question 1.
  ASSERT_TRUE(door.WaitFor(Lines({"", "", "-= Preview Mode =-"}) +
                           PlainQuestion1() + PlainQuestion2() + "\n\r" +
                           "Press a key to continue"))
      << door.Received();
  door.Type(" ");
  ASSERT_TRUE(door.WaitFor(PlainQuestionnaireScreen()));
  door.HangUp();
  EXPECT_EQ(door.WaitExit(), 0);

  // Ten lines a page: N at the first pause ends the listing without the
  // closing pause, and the questionnaire screen comes back whole.
  Caller("John Doe", false, 13);
  DoorProcess paged(dir_.path(), {});
  paged.Type("1d");
  // The page is again three lines shorter than the screen: 13 - 3 = 10, as 24 - 3 = 21 in the menu
  // test.
  ASSERT_TRUE(paged.WaitFor("\n\rMore? [Yes]/No"));
  paged.Type("n");
  ASSERT_TRUE(paged.WaitFor("\n\r" + PlainQuestionnaireScreen()));
  // The questionnaire screen has already arrived, so the closing pause can no longer come.
  EXPECT_EQ(paged.Received().find("Press a key"), std::string::npos);
  paged.HangUp();
  EXPECT_EQ(paged.WaitExit(), 0);
}

TEST_F(VisitTest, UnreadableQuestionnaireSendsTheCallerBack) {
  // The menu still lists the poll and the door still starts, since a questionnaire is opened only
  // when it is picked.
  std::remove(dir_.File("POLL.QNR").c_str());
  DoorProcess door(dir_.path(), {});
  door.Type("1");
  ASSERT_TRUE(door.WaitFor(
      Lines({"", "Sorry, that questionnaire is not available.", ""}) +
      "Press a key to continue"));
  door.Type(" ");
  ASSERT_TRUE(door.WaitFor(PlainMenu()));
  door.Type("q");
  ASSERT_EQ(door.WaitExit(), 0);
  // The caller sees a general apology, while the file name and the system's reason go to standard
  // error.
  EXPECT_EQ(door.Stderr(),
            "Kavrel: can't open questionnaire file 'POLL.QNR': No such file "
            "or directory\n");
}

// Counts the numbered entries under /proc, skipping "." and "..". The descriptor that opendir
// takes belongs to the test's own process, so it does not disturb the count.
int OpenDescriptors(pid_t pid) {
  int count = 0;
  DIR* dir = opendir(("/proc/" + std::to_string(pid) + "/fd").c_str());
  while (dirent* entry = readdir(dir)) count += entry->d_name[0] != '.';
  closedir(dir);
  return count;
}

// Under AddressSanitizer freed memory waits in quarantine, so the resident
// size grows without a leak; its leak checker covers that build instead.
#ifdef __SANITIZE_ADDRESS__
constexpr bool kResidentSizeShowsLeaks = false;
#else
constexpr bool kResidentSizeShowsLeaks = true;
#endif

TEST_F(VisitTest, FiftyPicksInOneVisitCostNoMoreThanOne) {
  // A question of 5,000 text lines: a pick that kept its questionnaire
  // would hold on to half a megabyte or more each time.
  std::string big = "* Big\r\n";
  for (int i = 0; i < 5000; ++i) big += "* line " + std::to_string(i) + "\r\n";
  WriteFile(dir_.File("BIG.QNR"), big + "+0,Yes\r\n\r\n");
  WriteFile(dir_.File("kavrel.mnu"),
            "*1-First poll\r\nPOLL\r\n*2-Big poll\r\nBIG\r\n");
  DoorProcess door(dir_.path(), {});
  // Both questionnaires are loaded once before measuring, so that memory the first loads claim and
  // later ones reuse is not taken for growth.
  door.Type("2q1q");
  ASSERT_TRUE(door.WaitIdle());
  int descriptors = OpenDescriptors(door.pid());
  long memory = StatusKilobytes(door.pid(), "VmRSS:");
  for (int i = 0; i < 50; ++i) door.Type(i % 2 ? "1q" : "2q");
  ASSERT_TRUE(door.WaitIdle());
  EXPECT_EQ(OpenDescriptors(door.pid()), descriptors);
  if (kResidentSizeShowsLeaks) {
    // The loop picks the big poll 25 times. At half a megabyte kept each time that would be over
    // 12 megabytes, far beyond the one megabyte allowed for noise.
    EXPECT_LE(StatusKilobytes(door.pid(), "VmRSS:"), memory + 1024);
  }
  // After all the switching, the small poll must still show its own questions.
  door.Type("1d");
  ASSERT_TRUE(door.WaitFor(PlainQuestion2()));
  door.HangUp();
  EXPECT_EQ(door.WaitExit(), 0);
}

}  // namespace
}  // namespace kavrel::testing
