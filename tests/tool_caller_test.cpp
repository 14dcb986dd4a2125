// Caller records made by kavrel-tool, from options and from each kind of
// drop file, as the built door reads them: name, rate, colour and page
// length.
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "tests/fixtures.h"
#include "tests/harness.h"

namespace kavrel::testing {
namespace {

// The fixture puts a ten-entry menu and a one-question questionnaire into a temporary folder; a
// test then adds a caller record or a drop file and runs the tool or the door there. The record is
// judged by what reaches the caller's screen and by the name that ends up in POLL.XCL. Two tests
// share one scripted session, so a record from options and one from a drop file must give the same
// visit. TMPDIR has to be set before the tool starts, since a child process takes its environment
// at the start.
const std::string kEsc = "\x1b";
const std::string kYellow = kEsc + "[1;33;40m";
// The leading 0 drops the bold that kYellow's 1 turned on. Sequences are compared byte for byte,
// so the order of the numbers matters too.
const std::string kCyan = kEsc + "[0;40;36m";
const std::string kWhite = kEsc + "[0;40;37m";
const std::string kClear = kEsc + "[2J" + kEsc + "[H";
const char kCarrierLost[] = "\nCarrier Lost - Forced Exit!\n\n";

std::string Hot(const std::string& line) {
  return kYellow + line.substr(0, 1) + kCyan + line.substr(1);
}

// The last line gets its CR LF too, so the text has as many line ends as the vector has elements.
std::string Join(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

std::string Door32Sys(const std::string& rate, const std::string& emulation) {
  return Join({"2", "5", rate, "Board 3.19", "17", "John Doe", "Johnny", "90",
               "60", emulation, "1"});
}

std::string DoorSys(const std::string& rate, const std::string& graphics,
                    const std::string& page_length) {
  std::vector<std::string> lines(52, "0");
  lines[0] = "COM1:";
  lines[1] = rate;
  lines[9] = "JANE ROE";
  lines[19] = graphics;
  lines[20] = page_length;
  lines[35] = "Janie";
  return Join(lines);
}

class ToolCallerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Ten entries: a 12-line screen pages after the ninth.
    std::string menu;
    // The ten entries share one questionnaire, so it does not matter to the results which key a
    // test presses.
    for (char key = 'A'; key <= 'J'; ++key) {
      menu += std::string("*") + key + "-Entry\r\nPOLL\r\n";
    }
    WriteFile(dir_.File("kavrel.mnu"), menu);
    // Both choices lead to question 0, which ends the questionnaire: one answer completes a visit.
    WriteFile(dir_.File("POLL.QNR"), "* Question?\r\n+0,Yes\r\n+0,No\r\n\r\n");
  }
  // The variable belongs to the test process, so without this the next test would inherit a path
  // into this test's folder.
  void TearDown() override { unsetenv("TMPDIR"); }

  // The door's folders go below the test's own, to be seen and counted.
  std::string UseOwnTmpdir() {
    std::string tmp = dir_.File("tmp");
    std::filesystem::create_directory(tmp);
    setenv("TMPDIR", tmp.c_str(), 1);
    return tmp;
  }

  // An ANSI caller with a 12-line screen answers the first entry over a
  // live line: colour, the More? pause after nine lines, his answer.
  void AnswerInColourOnTwelveLines(DoorProcess* door) {
    // The ASSERT macros need a function returning void, and a failing one leaves just this helper;
    // the calling test goes on to its next line.
    ASSERT_TRUE(door->WaitFor(kClear));
    ASSERT_TRUE(
        door->WaitFor(Hot("I)Entry") + "\n\r\n\r" + kWhite + "More? [Yes]/No"))
        << door->Received();
    // Output has to stop first: otherwise a missing tenth entry could merely be one that has not
    // arrived yet.
    ASSERT_TRUE(door->WaitIdle());
    EXPECT_EQ(door->Received().find("J)Entry"), std::string::npos);
    door->Type("y");
    ASSERT_TRUE(door->WaitFor(Hot("J)Entry")));
    // The full questionnaire screen leaves the answering's first line to a
    // second page.
    door->Type("aa");
    ASSERT_TRUE(door->WaitFor("Select: \n\r" + kWhite + "More? [Yes]/No"));
    door->Type("y");
    door->Type("a\r");
    ASSERT_TRUE(door->WaitFor("Thank you for answering this questionnaire."));
    // Hanging up after the thanks shows that a lost line is reported on standard error yet still
    // gives exit code 0.
    door->HangUp();
    EXPECT_EQ(door->WaitExit(), 0);
    EXPECT_EQ(door->Stderr(), kCarrierLost);
  }

  std::string File(const std::string& name) {
    return ReadFile(dir_.File(name));
  }
  TempDir dir_;
};

TEST_F(ToolCallerTest, RecordFromOptionsIsTheCallerItDescribes) {
  std::string out, err;
  ASSERT_EQ(RunTool(dir_.path(),
                    {"lastuser", "lastuser.bbs", "--name", "Jane Roe", "--rate",
                     "2400", "--ansi", "--lines", "12"},
                    &out, &err),
            0)
      << err;
  EXPECT_EQ(out + err, "");
  DoorProcess door(dir_.path(), {});
  AnswerInColourOnTwelveLines(&door);
  EXPECT_EQ(File("POLL.XCL"), "Jane Roe\r\n");

  // 2400 bit/s is a remote caller: on a dead line the door ends at once.
  DoorOptions dead;
  // The same record serves again, so the rate of 2400 alone has to make the door treat the dead
  // line as a lost caller.
  dead.line_dead = true;
  std::string line;
  EXPECT_EQ(RunDoorToEnd(dir_.path(), dead, &err, &line), 0);
  EXPECT_EQ(err, kCarrierLost);
}

TEST_F(ToolCallerTest, Door32SysAt9600OnADeadLineIsALocalVisitAsTheHandle) {
  WriteFile(dir_.File("DOOR32.SYS"), Door32Sys("9600", "0"));
  std::string tmp = UseOwnTmpdir();
  DoorOptions options;
  // The tool is started in the door's place; what follows "--" in its arguments goes to the door.
  options.binary = KAVREL_TOOL_BINARY;
  options.args = {"door", "DOOR32.SYS", "--"};
  options.line_dead = true;
  options.local_console = true;
  DoorProcess door(dir_.path(), options);
  // Waiting for the last entry and the prompt makes the two searches below cover the whole menu.
  ASSERT_TRUE(door.WaitForLocal("J)Entry") && door.WaitForLocal("Select: "));
  // Plain text, and no page pause: DOOR32.SYS gives no screen length, so
  // the default of 24 lines holds the menu.
  EXPECT_EQ(door.LocalReceived().find(kEsc), std::string::npos);
  EXPECT_EQ(door.LocalReceived().find("More?"), std::string::npos);
  // The record is in place while the door runs, in a private folder.
  std::vector<std::filesystem::path> folders(
      std::filesystem::directory_iterator(tmp), {});
  // This must be looked at before the keys below end the visit, because the folder is gone once
  // the tool exits.
  ASSERT_EQ(folders.size(), 1u);
  struct stat st {};
  ASSERT_EQ(stat(folders[0].c_str(), &st), 0);
  // The mask strips the file type bits, leaving the permissions: full access for the owner, none
  // for others.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(ReadFile((folders[0] / "lastuser.bbs").string()),
            UserRecordBytes("Johnny", 9600, false, 24));
  // These are the keys of the twelve-line session without its two "y" answers, as 24 lines bring
  // no More? pause.
  door.TypeLocal("aa");
  door.TypeLocal("a\r");
  ASSERT_TRUE(door.WaitForLocal("Thank you for answering this questionnaire."));
  door.TypeLocal(" qq");
  EXPECT_EQ(door.WaitExit(), 0);
  // Leaving by the keys, not by a hang-up, keeps the carrier message away.
  EXPECT_EQ(door.Stderr(), "");
  EXPECT_EQ(File("POLL.XCL"), "Johnny\r\n");
  EXPECT_TRUE(std::filesystem::is_empty(tmp));
}

TEST_F(ToolCallerTest, DoorSysGivesColourPageLengthAndRealName) {
  WriteFile(dir_.File("DOOR.SYS"), DoorSys("2400", "GR", "12"));
  std::string tmp = UseOwnTmpdir();
  DoorOptions options;
  options.binary = KAVREL_TOOL_BINARY;
  options.args = {"door", "DOOR.SYS", "--use-real-name", "--", "-P2"};
  DoorProcess door(dir_.path(), options);
  AnswerInColourOnTwelveLines(&door);
  EXPECT_EQ(File("POLL.XCL"), "JANE ROE\r\n");
  EXPECT_TRUE(std::filesystem::is_empty(tmp));
}

TEST_F(ToolCallerTest, DoorReturnsTheDoorsExitCode) {
  WriteFile(dir_.File("DOOR32.SYS"), Door32Sys("0", "1"));
  // A directory under the report's name makes creating the file fail, whatever rights the test
  // runs with.
  std::filesystem::create_directory(dir_.File("POLL.PRN"));
  std::string tmp = UseOwnTmpdir();
  std::string out, err;
  // The report file cannot be created: the door ends with EISDIR.
  EXPECT_EQ(
      RunTool(dir_.path(), {"door", "DOOR32.SYS", "--", "-Wpoll"}, &out, &err),
      21);
  EXPECT_EQ(err, "Can't create report file 'POLL.PRN': Is a directory\n");
  EXPECT_TRUE(std::filesystem::is_empty(tmp));
}

TEST_F(ToolCallerTest, FaultsGoToStandardErrorAndLeaveNoFile) {
  WriteFile(dir_.File("BAD32.SYS"), Door32Sys("fast", "1"));
  WriteFile(dir_.File("DOOR32.SYS"), Door32Sys("9600", "1"));
  std::string tmp = UseOwnTmpdir();
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int exit_code;
    std::string first_line;
  };
  // Exit code 2 marks a wrong command line, 1 a drop file that cannot be read or understood. The
  // values lie just past or well past a limit, such as 36 characters against 35. The lower-case
  // "-l/srv/" must be caught as -L.
  const Case cases[] = {
      {"name too long",
       {"lastuser", "OUT", "--name", std::string(36, 'x')},
       2,
       "kavrel-tool: lastuser: --name: longer than 35 characters"},
      {"no name",
       {"lastuser", "OUT"},
       2,
       "kavrel-tool: lastuser: --name (or --from) is required"},
      {"rate out of range",
       {"lastuser", "OUT", "--name", "X", "--rate", "70000"},
       2,
       "kavrel-tool: lastuser: --rate: not a rate from 0 to 65535: 70000"},
      {"malformed drop file",
       {"lastuser", "OUT", "--from", "BAD32.SYS"},
       1,
       "kavrel-tool: lastuser: BAD32.SYS: line 3: 'fast' is not a number (the "
       "connect rate)"},
      {"missing drop file",
       {"lastuser", "OUT", "--from", "NONE.SYS"},
       1,
       "kavrel-tool: lastuser: can't read 'NONE.SYS': No such file or "
       "directory"},
      {"name with a drop file",
       {"lastuser", "OUT", "--from", "DOOR32.SYS", "--name", "X"},
       2,
       "kavrel-tool: lastuser: --name, --rate, --ansi and --no-ansi can't be "
       "used with a drop file, which gives them"},
      {"real name without a drop file",
       {"lastuser", "OUT", "--name", "X", "--use-real-name"},
       2,
       "kavrel-tool: lastuser: --use-real-name needs a drop file"},
      {"door with a malformed drop file",
       {"door", "BAD32.SYS", "--"},
       1,
       "kavrel-tool: door: BAD32.SYS: line 3: 'fast' is not a number (the "
       "connect rate)"},
      {"door with -L among the door's options",
       {"door", "DOOR32.SYS", "--", "-l/srv/"},
       2,
       "kavrel-tool: door: the door's -L is set here; leave it out of the "
       "options"},
      {"door without a drop file",
       {"door"},
       2,
       "kavrel-tool: door: no drop file given"},
      {"unknown command",
       {"frobnicate"},
       2,
       "kavrel-tool: unknown command 'frobnicate'"},
      {"no command", {}, 2, "kavrel-tool: no command given"},
  };
  for (const Case& c : cases) {
    std::string out, err;
    EXPECT_EQ(RunTool(dir_.path(), c.args, &out, &err), c.exit_code) << c.name;
    // Just the first line is compared, so a hint after it does not matter. Without a line end,
    // find gives npos and substr the whole text.
    EXPECT_EQ(err.substr(0, err.find('\n')), c.first_line) << c.name;
    EXPECT_EQ(out, "") << c.name;
    EXPECT_FALSE(FileExists(dir_.File("OUT"))) << c.name;
    EXPECT_TRUE(std::filesystem::is_empty(tmp)) << c.name;
  }
}

TEST_F(ToolCallerTest, HelpGoesToStandardOutput) {
  const std::vector<std::vector<std::string>> calls = {{"help"},
                                                       {"--help"},
                                                       {"help", "door"},
                                                       {"lastuser", "-h"},
                                                       {"door", "--help"},
                                                       {"check", "--help"},
                                                       {"export", "--help"}};
  for (const auto& args : calls) {
    std::string out, err;
    EXPECT_EQ(RunTool(dir_.path(), args, &out, &err), 0) << args[0];
    // The start of the text is enough, so the help can be reworded without touching this test.
    EXPECT_TRUE(out.starts_with("usage: kavrel-tool ")) << args[0];
    EXPECT_EQ(err, "") << args[0];
  }
}

}  // namespace
}  // namespace kavrel::testing
