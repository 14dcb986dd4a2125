// Start-up as the board and the sysop meet it: the command line, the
// caller's record, the driver, local and remote visits, the key wait.
#include <signal.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "tests/fixtures.h"
#include "tests/harness.h"
#include "tests/screens.h"

namespace kavrel::testing {
namespace {

class StartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(dir_.File("kavrel.mnu"), "*1-First poll\r\nPOLL\r\n");
    WriteFile(dir_.File("POLL.QNR"), "* Question?\r\n+0,Yes\r\n+0,No\r\n\r\n");
    Caller(2400, false, 24);
  }
  void Caller(unsigned rate, bool ansi, unsigned lines) {
    WriteFile(dir_.File("lastuser.bbs"),
              UserRecordBytes("John Doe", rate, ansi, lines));
  }
  // A visit with `args` that reaches the menu, showing `entry`, and ends
  // there with Q.
  void VisitTheMenu(const std::vector<std::string>& args,
                    const std::string& entry) {
    DoorOptions visit;
    visit.args = args;
    DoorProcess door(dir_.path(), visit);
    ASSERT_TRUE(door.WaitFor(entry));
    ASSERT_TRUE(door.WaitFor("Select: "));
    door.Type("q");
    EXPECT_EQ(door.WaitExit(), 0);
    EXPECT_EQ(door.Stderr(), "");
  }
  // The report of -Vpoll from the data folder of the option `data`.
  std::string Report(const std::string& data) {
    DoorOptions report;
    report.args = {data, "-Vpoll"};
    report.close_stdin = true;
    std::string err, line;
    EXPECT_EQ(RunDoorToEnd(dir_.path(), report, &err, &line), 0);
    EXPECT_EQ(err, "");
    return line;
  }
  TempDir dir_;
};

TEST_F(StartupTest, CommandLineFaultsGiveTheirMessageAndTheUsageText) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {"port 0", {"-P0"}, "Invalid comm port: 0"},
      {"port 5", {"-P5"}, "Invalid comm port: 5"},
      {"port letter, upper-cased", {"-Px"}, "Invalid comm port: X"},
      {"bare -P", {"-P"}, "Invalid comm port: "},
      {"unknown letter", {"-x"}, "Unknown option X"},
      {"dash alone", {"-"}, "Unknown option "},
      {"missing dash",
       {"poll"},
       "Command line options should be prefixed with '-'"},
      {"empty -V", {"-V"}, "-V...Questionnaire file name?"},
      {"empty -W", {"-w"}, "-W...Questionnaire file name?"},
      {"-V with -W",
       {"-Vpoll", "-Wpoll"},
       "Sorry, -V and -W are mutually exclusive."},
      // A faulty later argument is found before the exclusion test.
      {"fault after -V and -W",
       {"-Vpoll", "-Wpoll", "-P9"},
       "Invalid comm port: 9"},
      {"first fault wins", {"-q", "-P0"}, "Unknown option Q"},
      {"two -L options",
       {"-Lc:\\a\\", "-Ld:\\b\\"},
       "Lastuser file: D:\\B\\C:\\A\\lastuser.bbs not found!"},
      {"message cut at 80 characters",
       {"-L/" + std::string(90, 'x') + "/"},
       ("Lastuser file: /" + std::string(90, 'X') + "/lastuser.bbs")
           .substr(0, 80)},
  };
  for (const Case& c : cases) {
    DoorOptions options;
    options.args = c.args;
    std::string err, line;
    EXPECT_EQ(RunDoorToEnd(dir_.path(), options, &err, &line), 0) << c.name;
    EXPECT_EQ(err, UsageText(c.message)) << c.name;
    EXPECT_EQ(line, "") << c.name;
  }
}

TEST_F(StartupTest, OptionsAreUpperCasedAndTakenInAnyOrder) {
  WriteFile(dir_.File("kavrel.mnu"), "");
  // -p21 is port 2; -d. gives the data path "." + name, which the door
  // finds in any letter case.
  DoorOptions options;
  options.args = {"-n", "-p21", "-d./", "-mKavrel.Mnu"};
  DoorProcess door(dir_.path(), options);
  ASSERT_TRUE(door.WaitFor("Q)uit this voting system\n\r\n\rSelect: "));
  door.Type("q");
  EXPECT_EQ(door.WaitExit(), 0);
  EXPECT_EQ(door.Stderr(), "");
}

TEST_F(StartupTest, CallerRecordFaultsComeBeforeTheDriver) {
  struct Case {
    const char* name;
    std::string record;  // empty: no file at all
    bool close_stdin;
    std::string message;
  };
  const Case cases[] = {
      {"missing record, no driver", "", true,
       "Lastuser file: lastuser.bbs not found!"},
      {"short record", std::string(179, 'x'), false,
       "Lastuser file: lastuser.bbs not found!"},
      {"empty record file", "-", false,
       "Lastuser file: lastuser.bbs not found!"},
      {"record present, no driver",
       UserRecordBytes("John Doe", 2400, false, 24), true,
       "fossil not loaded!"},
  };
  for (const Case& c : cases) {
    if (c.record.empty()) {
      std::remove(dir_.File("lastuser.bbs").c_str());
    } else {
      WriteFile(dir_.File("lastuser.bbs"), c.record == "-" ? "" : c.record);
    }
    DoorOptions options;
    options.close_stdin = c.close_stdin;
    std::string err, line;
    EXPECT_EQ(RunDoorToEnd(dir_.path(), options, &err, &line), 0) << c.name;
    EXPECT_EQ(err, UsageText(c.message)) << c.name;
  }
}

TEST_F(StartupTest, MissingMenuFileIsAUsageError) {
  std::string err, line;
  DoorOptions options;
  options.args = {"-D/nonexistent/"};
  EXPECT_EQ(RunDoorToEnd(dir_.path(), options, &err, &line), 0);
  EXPECT_EQ(
      err, UsageText("Kavrel data files not found! Try adding the -d option."));
  EXPECT_EQ(line, "");
}

// The data folder and the record's folder, each named with its separator
// or without it: the door finds the same files either way, for a visit
// and for a report.
TEST_F(StartupTest, FoldersWithoutTheirSeparatorAreFoldersAsWithIt) {
  ASSERT_EQ(mkdir(dir_.File("data").c_str(), 0700), 0);
  ASSERT_EQ(mkdir(dir_.File("node1").c_str(), 0700), 0);
  for (const char* name : {"kavrel.mnu", "POLL.QNR"}) {
    ASSERT_EQ(
        rename(dir_.File(name).c_str(), (dir_.File("data/") + name).c_str()),
        0);
  }
  ASSERT_EQ(rename(dir_.File("lastuser.bbs").c_str(),
                   dir_.File("node1/lastuser.bbs").c_str()),
            0);
  WriteFile(dir_.File("data/POLL.STS"), std::string(1000, '\0'));
  for (std::string separator : {"", "/"}) {
    SCOPED_TRACE("separator '" + separator + "'");
    VisitTheMenu({"-Ddata" + separator, "-Lnode1" + separator}, "1)First poll");
    EXPECT_NE(Report("-D" + dir_.File("data") + separator)
                  .find("Statistics for 'POLL.QNR'"),
              std::string::npos);
  }
}

// Folders of the same name in other letter cases beside the data folder
// and the record's folder, which the upper-cased options would match
// first: the door takes the folders as the command line gives them.
TEST_F(StartupTest, FoldersAreTakenInTheLetterCaseTheyAreGivenIn) {
  for (const std::string folder : {"Data", "data"}) {
    ASSERT_EQ(mkdir(dir_.File(folder).c_str(), 0700), 0);
    WriteFile(dir_.File(folder + "/kavrel.mnu"),
              "*1-Poll in " + folder + "\r\nPOLL\r\n");
    WriteFile(dir_.File(folder + "/POLL.QNR"),
              "* Asked in " + folder + "?\r\n+0,Yes\r\n\r\n");
    WriteFile(dir_.File(folder + "/POLL.STS"), std::string(1000, '\0'));
  }
  ASSERT_EQ(mkdir(dir_.File("Node").c_str(), 0700), 0);
  ASSERT_EQ(mkdir(dir_.File("node").c_str(), 0700), 0);
  ASSERT_EQ(rename(dir_.File("lastuser.bbs").c_str(),
                   dir_.File("node/lastuser.bbs").c_str()),
            0);
  VisitTheMenu({"-Ddata", "-Lnode"}, "1)Poll in data");
  EXPECT_NE(Report("-Ddata").find("Asked in data?"), std::string::npos);
}

TEST_F(StartupTest, RemoteCallerOnADeadLineEndsAtTheFirstOutput) {
  DoorOptions options;
  options.line_dead = true;
  std::string err, line;
  EXPECT_EQ(RunDoorToEnd(dir_.path(), options, &err, &line), 0);
  EXPECT_EQ(err, kCarrierLost);
}

TEST_F(StartupTest, CallerAt9600OnADeadLineIsALocalVisit) {
  Caller(9600, false, 24);
  DoorOptions options;
  options.line_dead = true;
  options.local_console = true;
  DoorProcess door(dir_.path(), options);
  ASSERT_TRUE(door.WaitForLocal("Q)uit this voting system") &&
              door.WaitForLocal("Select: "));
  door.TypeLocal("1");
  ASSERT_TRUE(door.WaitForLocal("Q)uit to questionnaire menu"));
  door.TypeLocal("qq");
  EXPECT_EQ(door.WaitExit(), 0);
  EXPECT_EQ(door.Stderr(), "");
}

TEST_F(StartupTest, RemoteVisitEchoesOnTheLocalConsole) {
  DoorOptions options;
  options.local_console = true;
  DoorProcess door(dir_.path(), options);
  ASSERT_TRUE(door.WaitFor("Select: "));
  ASSERT_TRUE(door.WaitForLocal("Q)uit this voting system") &&
              door.WaitForLocal("Select: "));
  // The sysop may type for the caller.
  door.TypeLocal("q");
  EXPECT_EQ(door.WaitExit(), 0);
}

TEST_F(StartupTest, LocalKeyWinsAndTheCallersKeyWaitsForTheNextPrompt) {
  DoorOptions options;
  options.local_console = true;
  DoorProcess door(dir_.path(), options);
  ASSERT_TRUE(door.WaitFor("Select: "));
  ASSERT_TRUE(door.WaitIdle());
  // Both keys are there before the door's next pass.
  door.Signal(SIGSTOP);
  ASSERT_TRUE(door.WaitStopped());
  door.SendRaw("x");
  door.SendLocalRaw("1");
  door.Signal(SIGCONT);
  ASSERT_TRUE(door.WaitFor("Q)uit to questionnaire menu\n\r\n\rSelect: "));
  // The caller's "x" stayed in the line's buffer for this prompt.
  ASSERT_TRUE(door.WaitFor("\n\rI don't understand 'X'\n\r"));
  door.HangUp();
  EXPECT_EQ(door.WaitExit(), 0);
}

TEST_F(StartupTest, CallersTypeAheadIsThrownAway) {
  DoorProcess door(dir_.path(), {});
  ASSERT_TRUE(door.WaitFor("Select: "));
  ASSERT_TRUE(door.WaitIdle());
  door.SendRaw("1q");
  ASSERT_TRUE(door.WaitFor("Q)uit to questionnaire menu\n\r\n\rSelect: "));
  ASSERT_TRUE(door.WaitIdle());
  // Had the "q" been kept, the menu would be back.
  EXPECT_EQ(door.TakeNew().find("-= Questionnaire Menu =-", 100),
            std::string::npos);
  door.HangUp();
  EXPECT_EQ(door.WaitExit(), 0);
}

TEST_F(StartupTest, HangUpWhileWaitingEndsTheDoor) {
  DoorProcess door(dir_.path(), {});
  ASSERT_TRUE(door.WaitFor("Select: "));
  door.HangUp();
  EXPECT_EQ(door.WaitExit(), 0);
  EXPECT_EQ(door.Stderr(), kCarrierLost);
}

TEST_F(StartupTest, HangUpSignalDropsDtrUnlessKeepDtr) {
  for (bool keep_dtr : {false, true}) {
    DoorOptions options;
    if (keep_dtr) options.args = {"-N"};
    DoorProcess door(dir_.path(), options);
    ASSERT_TRUE(door.WaitFor("Select: "));
    ASSERT_TRUE(door.WaitIdle());
    door.Signal(SIGHUP);
    EXPECT_EQ(door.WaitExit(), 0) << keep_dtr;
    EXPECT_EQ(door.Stderr(), kCarrierLost) << keep_dtr;
    // Lowering DTR shuts the socket down; the harness still holds the
    // door's end, so only that shows as an end of file here.
    EXPECT_EQ(door.DoorHungUp(), !keep_dtr) << keep_dtr;
  }
}

TEST_F(StartupTest, ReportModesNeedNoCallerRecordAndNoDriver) {
  std::remove(dir_.File("lastuser.bbs").c_str());
  WriteFile(dir_.File("POLL.STS"), std::string(1000, '\0'));
  DoorOptions options;
  options.args = {"-Vpoll"};
  options.close_stdin = true;
  std::string err, line;
  EXPECT_EQ(RunDoorToEnd(dir_.path(), options, &err, &line), 0);
  EXPECT_EQ(err, "");
  EXPECT_NE(line.find("Statistics for 'POLL.QNR' as of, "), std::string::npos);
}

}  // namespace
}  // namespace kavrel::testing
