// kavrel-tool door with its relay between the caller's line and the door:
// the same visit as the door alone, the inactivity limit and the caller's
// time left with their warnings, hang-ups, and UTF-8 callers.
#include <iconv.h>
#include <signal.h>

#include <filesystem>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "tests/fixtures.h"
#include "tests/harness.h"
#include "tests/screens.h"

namespace kavrel::testing {
namespace {

const std::string kYellow = "\x1b[1;33;40m";
const std::string kCyan = "\x1b[0;40;36m";
const std::string kWhite = "\x1b[0;40;37m";
const char kIdleWarning[] =
    "No key for a while: the door closes within a minute.";
const char kIdleClose[] = "The door is closing because of inactivity.";
const char kTimeWarning[] =
    "Your time is nearly up: the door closes within a minute.";
const char kTimeClose[] = "Your time is up: the door is closing.";

// DOOR32.SYS of an ANSI caller (emulation 1) or a plain one, with this
// many minutes left.
std::string Door32Sys(bool ansi, const std::string& minutes) {
  return "2\r\n5\r\n2400\r\nBoard\r\n17\r\nJohn Doe\r\nJohnny\r\n90\r\n" +
         minutes + "\r\n" + (ansi ? "1" : "0") + "\r\n1\r\n";
}

// The data files before any answer: the count, list and records that must
// stay as they are when a visit ends before its answering does.
const std::string kStats = std::string(1, 3) + std::string(999, '\0');
const std::string kList = "Jane Roe\r\n";

class RelayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(dir_.File("kavrel.mnu"), "*1-Poll\r\nPOLL\r\n");
    WriteFile(dir_.File("POLL.QNR"),
              "* First?\r\n+2,Yes\r\n+2,No\r\n\r\n"
              "* Second?\r\n+0,Yes\r\n+0,No\r\n\r\n");
    WriteFile(dir_.File("POLL.STS"), kStats);
    WriteFile(dir_.File("POLL.XCL"), kList);
    WriteFile(dir_.File("DOOR32.SYS"), Door32Sys(true, "60"));
  }

  // kavrel-tool door on a board's pty with these options before the
  // drop file; with `board_stderr` the pty is standard error too.
  DoorOptions Relayed(std::vector<std::string> options,
                      LineKind line = LineKind::kCookedPty,
                      bool board_stderr = false) {
    DoorOptions door;
    door.binary = KAVREL_TOOL_BINARY;
    door.line = line;
    door.stderr_on_line = board_stderr;
    door.args = {"door"};
    door.args.insert(door.args.end(), options.begin(), options.end());
    door.args.insert(door.args.end(), {"DOOR32.SYS", "--", "-P1"});
    return door;
  }

  void ExpectNothingWritten(const std::string& name) {
    EXPECT_EQ(ReadFile(dir_.File("POLL.STS")), kStats) << name;
    EXPECT_EQ(ReadFile(dir_.File("POLL.XCL")), kList) << name;
    EXPECT_FALSE(FileExists(dir_.File("POLL.RSP"))) << name;
  }

  TempDir dir_;
};

// One whole visit: results, the questions, an answering, the menu, quit.
// The menu's second showing is the last output: it is awaited whole
// before the quit, as a pty hands on what the door wrote a moment later.
std::string Visit(DoorProcess* door) {
  for (const char* keys :
       {"1", "d", " ", "s", " ", " ", "a", "a", "\r", "b", "\r", " ", "q"}) {
    door->Type(keys);
  }
  for (int menu = 0; menu < 2; ++menu) {
    EXPECT_TRUE(door->WaitFor(")uit this voting system"));
  }
  EXPECT_TRUE(door->WaitFor("Select: "));
  door->Type("q");
  EXPECT_EQ(door->WaitExit(), 0) << door->Received();
  return door->Received();
}

TEST_F(RelayTest, AWholeVisitIsTheSameByteForByteAsTheDoorAlone) {
  std::string out, err;
  ASSERT_EQ(
      RunTool(dir_.path(), {"lastuser", "lastuser.bbs", "--from", "DOOR32.SYS"},
              &out, &err),
      0);
  // A board's pty, and a telnet line, where the relay speaks telnet for
  // the door.
  for (LineKind line : {LineKind::kCookedPty, LineKind::kTcp}) {
    const char* name = line == LineKind::kTcp ? "telnet" : "pty";
    WriteFile(dir_.File("POLL.STS"), kStats);
    WriteFile(dir_.File("POLL.XCL"), kList);
    DoorOptions alone;
    alone.line = line;
    alone.stderr_on_line = line == LineKind::kCookedPty;
    alone.args = {"-P1"};
    DoorProcess door(dir_.path(), alone);
    std::string direct = Visit(&door);
    const std::string stats = ReadFile(dir_.File("POLL.STS"));
    ASSERT_EQ(ReadFile(dir_.File("POLL.XCL")), kList + "Johnny\r\n") << name;

    WriteFile(dir_.File("POLL.STS"), kStats);
    WriteFile(dir_.File("POLL.XCL"), kList);
    DoorProcess relayed(dir_.path(), Relayed({"--idle", "10"}, line,
                                             line == LineKind::kCookedPty));
    EXPECT_EQ(Visit(&relayed), direct) << name;
    EXPECT_EQ(relayed.Stderr(), "") << name;
    EXPECT_EQ(ReadFile(dir_.File("POLL.STS")), stats) << name;
    EXPECT_EQ(ReadFile(dir_.File("POLL.XCL")), kList + "Johnny\r\n") << name;
  }
}

TEST_F(RelayTest, IdleCallerIsWarnedThenTheDoorClosesWritingNothing) {
  // The board's pty is standard error too, and the sysop's line goes to
  // the system log, which the test reads where it can; or standard error
  // is apart from the line, as a board may pass it on to the caller: it
  // gets the relay's line alone, nothing of the door's.
  for (bool board_stderr : {true, false}) {
    SCOPED_TRACE(board_stderr ? "standard error on the line" : "apart");
    SystemLog log;
    DoorOptions options =
        Relayed({"--idle", "3s"}, LineKind::kCookedPty, board_stderr);
    if (SystemLog::Available()) options.system_log_dir = log.dir();
    DoorProcess door(dir_.path(), options);
    // Less than a minute is left from the start: the warning comes at
    // once, in the door's colours, and again after each key.
    ASSERT_TRUE(door.WaitFor(kYellow + kIdleWarning + kWhite + "\n\r"));
    door.Type("1");
    ASSERT_TRUE(door.WaitFor(kIdleWarning));
    door.Type("a");
    ASSERT_TRUE(door.WaitFor(")No"));
    ASSERT_TRUE(
        door.WaitFor("\n\r" + kCyan + kIdleClose + kWhite + "\n\r", 10000));
    EXPECT_EQ(door.WaitExit(), 0);
    // The door ended as it ends on a lost carrier; the sysop is told why.
    if (!board_stderr) {
      EXPECT_EQ(door.Stderr(), "closed for inactivity\n");
    } else if (SystemLog::Available()) {
      EXPECT_TRUE(log.WaitFor("closed for inactivity"));
      for (const std::string& message : log.Messages()) {
        EXPECT_EQ(message.find("Carrier Lost"), std::string::npos) << message;
      }
    }
    EXPECT_EQ(door.Received().find("Carrier Lost"), std::string::npos);
    EXPECT_EQ(door.Received().find("closed for"), std::string::npos);
    ExpectNothingWritten("idle");
  }
}

TEST_F(RelayTest, TimeLeftFromTheDropFileAndLoweredByTheOption) {
  // One minute left in DOOR32.SYS: the warning at once, plain for a caller
  // without ANSI.
  WriteFile(dir_.File("DOOR32.SYS"), Door32Sys(false, "1"));
  {
    DoorProcess door(dir_.path(), Relayed({"--idle", "0"}));
    ASSERT_TRUE(door.WaitFor(std::string("\n\r") + kTimeWarning + "\n\r"));
    EXPECT_EQ(door.Received().find(kIdleWarning), std::string::npos);
    door.HangUp();
    EXPECT_EQ(door.WaitExit(), 0);
  }
  // Sixty minutes there, two seconds by --time: the lower one counts.
  WriteFile(dir_.File("DOOR32.SYS"), Door32Sys(true, "60"));
  DoorProcess door(dir_.path(), Relayed({"--time", "2s"}));
  ASSERT_TRUE(door.WaitFor(kYellow + kTimeWarning));
  door.Type("1a");
  ASSERT_TRUE(door.WaitFor(kCyan + kTimeClose, 10000));
  EXPECT_EQ(door.WaitExit(), 0);
  EXPECT_EQ(door.Stderr(), "closed: time used up\n");
  ExpectNothingWritten("time");
  // A drop file's ample time warns of nothing.
  DoorProcess ample(dir_.path(), Relayed({"--idle", "10"}));
  ASSERT_TRUE(ample.WaitFor("Select: "));
  ASSERT_TRUE(ample.WaitIdle());
  EXPECT_EQ(ample.Received().find(kTimeWarning), std::string::npos);
}

TEST_F(RelayTest, HangUpThroughTheRelayEndsTheDoorAtOnceWritingNothing) {
  enum class Way { kCloseLine, kHangupSignal, kTerminateSignal };
  for (LineKind line : {LineKind::kSocketPair, LineKind::kCookedPty}) {
    for (Way way :
         {Way::kCloseLine, Way::kHangupSignal, Way::kTerminateSignal}) {
      std::string name =
          std::string(line == LineKind::kSocketPair ? "socket" : "pty") +
          (way == Way::kCloseLine      ? " / line closed"
           : way == Way::kHangupSignal ? " / SIGHUP"
                                       : " / SIGTERM");
      DoorProcess door(dir_.path(), Relayed({"--idle", "10"}, line));
      door.Type("1aa");
      ASSERT_TRUE(door.WaitFor("[Yes]/No?")) << name;
      ASSERT_TRUE(door.WaitIdle()) << name;
      if (way == Way::kCloseLine) door.HangUp();
      if (way == Way::kHangupSignal) door.Signal(SIGHUP);
      if (way == Way::kTerminateSignal) door.Signal(SIGTERM);
      // The closed line itself ends the door: the door's own line for the
      // lost carrier is all the sysop gets, and no word of a signal that
      // the relay sends a door still running after its grace.
      EXPECT_EQ(door.WaitExit(), 0) << name;
      EXPECT_EQ(door.Stderr(), kCarrierLost) << name;
      ExpectNothingWritten(name);
    }
  }
}

// A door that goes on after its line has closed, until a signal ends it:
// the relay waits its grace, then sends SIGTERM, and tells the sysop.
TEST_F(RelayTest, ADoorStillRunningAfterItsGraceIsEndedAndTheSysopTold) {
  TempDir programs;
  const std::string tool = programs.File("kavrel-tool");
  std::filesystem::copy_file(KAVREL_TOOL_BINARY, tool);
  std::filesystem::permissions(tool, std::filesystem::perms::owner_all);
  WriteFile(programs.File("kavrel"),
            "#!/bin/sh\n"
            "trap 'kill $!; echo Ended >&2; exit 0' TERM\n"
            "printf 'Select: '\n"
            "sleep 60 2>/dev/null &\n"
            "wait\n");
  std::filesystem::permissions(programs.File("kavrel"),
                               std::filesystem::perms::owner_all);
  DoorOptions options = Relayed({"--idle", "10"});
  options.binary = tool;
  DoorProcess door(dir_.path(), options);
  ASSERT_TRUE(door.WaitFor("Select: "));
  door.HangUp();
  EXPECT_EQ(door.WaitExit(), 0);
  EXPECT_EQ(door.Stderr(),
            "kavrel-tool: door: the door still ran 5 s after its line "
            "closed; sent SIGTERM\nEnded\n");
}

std::string Iconv(const char* to, const char* from, std::string text) {
  iconv_t cd = iconv_open(to, from);
  std::string out(text.size() * 4, '\0');
  char* in = text.data();
  std::size_t in_left = text.size();
  char* put = out.data();
  std::size_t out_left = out.size();
  EXPECT_NE(iconv(cd, &in, &in_left, &put, &out_left),
            static_cast<std::size_t>(-1));
  iconv_close(cd);
  out.resize(out.size() - out_left);
  return out;
}

TEST_F(RelayTest, Utf8CallerSeesEveryCharacterAndTypesCodePageKeys) {
  // The questions hold every character that a text line can: 20h to FFh.
  std::vector<std::string> lines;
  for (int first = 0x20; first < 0x100; first += 56) {
    std::string line;
    for (int c = first; c < std::min(first + 56, 0x100); ++c) {
      line += static_cast<char>(c);
    }
    lines.push_back(line);
  }
  std::string qnr;
  for (const std::string& line : lines) qnr += "* " + line + "\r\n";
  WriteFile(dir_.File("POLL.QNR"), qnr + "+0,Yes\r\n\r\n");
  // Hot keys e acute, u umlaut, one half and a box corner.
  WriteFile(dir_.File("kavrel.mnu"),
            "*\x82-Caf\x82\r\nPOLL\r\n*\x81-\x9a"
            "ber\r\nPOLL\r\n"
            "*\xab-Half\r\nPOLL\r\n*\xc9-\xcd\xcd\xbb\r\nPOLL\r\n");
  WriteFile(dir_.File("DOOR32.SYS"), Door32Sys(false, "60"));
  DoorProcess door(dir_.path(), Relayed({"--charset", "utf-8"}));
  ASSERT_TRUE(door.WaitFor(Iconv("UTF-8", "IBM437", "\xab)Half")));
  ASSERT_TRUE(door.WaitFor("Select: "));
  struct Key {
    std::string utf8;
    std::string title;  // of the questionnaire screen it leads to
  };
  const Key keys[] = {{"\xc3\xa9", "Caf\xc3\xa9"},
                      {"\xc3\xbc",
                       "\xc3\x9c"
                       "ber"},
                      {"\xc2\xbd", "Half"},
                      {"\xe2\x95\x94", "\xe2\x95\x90\xe2\x95\x90\xe2\x95\x97"}};
  for (const Key& key : keys) {
    ASSERT_TRUE(door.WaitIdle());
    door.SendRaw(key.utf8);
    ASSERT_TRUE(door.WaitFor(key.title)) << key.title;
    ASSERT_TRUE(door.WaitFor("Q)uit to questionnaire menu")) << key.title;
    door.Type("d");
    for (const std::string& line : lines) {
      EXPECT_TRUE(door.WaitFor(Iconv("UTF-8", "IBM437", "* " + line)))
          << key.title << ": " << line;
    }
    door.Type(" q");
  }
  door.Type("q");
  EXPECT_EQ(door.WaitExit(), 0);
}

// A UTF-8 character left unfinished is one wrong key, "?", shown as soon
// as its next byte is overdue or the byte that breaks it comes; the key
// typed after it is a key of its own, here the one that ends the pause,
// even when it came in the same read as the broken character.
TEST_F(RelayTest, AnUnfinishedUtf8CharacterIsOneWrongKeyAndTheNextKeyCounts) {
  WriteFile(dir_.File("DOOR32.SYS"), Door32Sys(false, "60"));
  struct Case {
    const char* name;
    std::string broken;
    std::string next;
    bool together;  // the next key in the same write
  };
  const Case cases[] = {
      {"C4, then 1", "\xc4", "1", false},
      {"E2 94, then Q", "\xe2\x94", "Q", false},
      {"three bytes of four, then Enter", "\xf0\x9f\x98", "\r", false},
      {"C4 1 in one write", "\xc4", "1", true},
      {"E2 94 Q in one write", "\xe2\x94", "Q", true},
  };
  DoorProcess door(dir_.path(), Relayed({"--charset", "utf-8"}));
  for (const Case& c : cases) {
    ASSERT_TRUE(door.WaitFor("Select: ")) << c.name;
    ASSERT_TRUE(door.WaitIdle()) << c.name;
    if (c.together) {
      door.SendRaw(c.broken + c.next);
    } else {
      door.SendRaw(c.broken);
    }
    ASSERT_TRUE(door.WaitFor("I don't understand '?'")) << c.name;
    ASSERT_TRUE(door.WaitFor("Press a key to continue")) << c.name;
    if (!c.together) door.Type(c.next);
    ASSERT_TRUE(door.WaitFor(")uit this voting system")) << c.name;
  }
  ASSERT_TRUE(door.WaitFor("Select: "));
  door.Type("q");
  EXPECT_EQ(door.WaitExit(), 0);
}

}  // namespace
}  // namespace kavrel::testing
