// The door started as boards start it, with one pty as its standard input,
// output and error: the sysop's messages go to the system log, never to the
// caller; through kavrel-tool door they go to the --log file instead.
#include <sys/stat.h>
#include <unistd.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "tests/fixtures.h"
#include "tests/harness.h"

namespace kavrel::testing {
namespace {

const char kDoor32Sys[] =
    "2\r\n5\r\n2400\r\nBoard\r\n17\r\nJohn Doe\r\nJohnny\r\n90\r\n60\r\n"
    "1\r\n1\r\n";

class SysopLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(dir_.File("kavrel.mnu"), "*1-Poll\r\nPOLL\r\n");
    WriteFile(dir_.File("POLL.QNR"), "* Question?\r\n+0,Yes\r\n+0,No\r\n\r\n");
    WriteFile(dir_.File("lastuser.bbs"),
              UserRecordBytes("John Doe", 2400, false, 24));
    WriteFile(dir_.File("DOOR32.SYS"), kDoor32Sys);
  }

  // A board's pty: the line is the door's standard input, output and
  // error, and its controlling terminal.
  DoorOptions BoardPty(std::vector<std::string> args) {
    DoorOptions options;
    options.line = LineKind::kCookedPty;
    options.stderr_on_line = true;
    options.args = std::move(args);
    return options;
  }

  TempDir dir_;
};

struct Fault {
  const char* name;
  std::vector<std::string> args;
  std::string keys;  // typed, then the line is closed when `hang_up`
  bool hang_up;
  bool stats_folder;  // the stats file is a folder
  int exit_code;
  std::vector<std::string> messages;  // each in the log, in this order
};

const Fault kFaults[] = {
    {"a -D without the menu",
     {"-D/nonexistent/"},
     "",
     false,
     false,
     0,
     {"Kavrel v1.30b", "Error: Kavrel data files not found!",
      "Usage: KAVREL -D", "      -W ,writes the stats to a text file."}},
    {"a hang-up at the menu",
     {},
     "",
     true,
     false,
     0,
     {"Carrier Lost - Forced Exit!"}},
    {"a stats file that is a folder",
     {},
     "1aa\r",
     false,
     true,
     21,
     {"'POLL.STS': Is a directory"}},
};

// Waits for each text in turn, each in a later message than the one before.
void ExpectInOrder(SystemLog* log, const std::vector<std::string>& texts,
                   const char* name) {
  std::size_t from = 0;
  for (const std::string& text : texts) {
    bool found = false;
    for (int tries = 0; tries < 2 && !found; ++tries) {
      const std::vector<std::string>& messages = log->Messages();
      for (std::size_t i = from; i < messages.size() && !found; ++i) {
        if (messages[i].find(text) != std::string::npos) {
          from = i + 1;
          found = true;
        }
      }
      if (!found) log->WaitFor(text);
    }
    std::string all;
    for (const std::string& message : log->Messages()) all += message + "\n";
    EXPECT_TRUE(found) << name << ": " << text << " in:\n" << all;
  }
}

TEST_F(SysopLogTest, MessagesGoToTheSystemLogNotToTheCaller) {
  if (!SystemLog::Available()) GTEST_SKIP() << "needs root for /dev/log";
  for (const Fault& fault : kFaults) {
    if (fault.stats_folder) mkdir(dir_.File("POLL.STS").c_str(), 0700);
    SystemLog log;
    DoorOptions options = BoardPty(fault.args);
    options.system_log_dir = log.dir();
    DoorProcess door(dir_.path(), options);
    if (fault.hang_up || !fault.keys.empty()) {
      ASSERT_TRUE(door.WaitFor("Select: ")) << fault.name;
    }
    door.Type(fault.keys);
    if (fault.hang_up) door.HangUp();
    EXPECT_EQ(door.WaitExit(), fault.exit_code) << fault.name;
    ExpectInOrder(&log, fault.messages, fault.name);
    for (const std::string& text : fault.messages) {
      EXPECT_EQ(door.Received().find(text), std::string::npos) << fault.name;
    }
    EXPECT_EQ(door.Received().find("Kavrel:"), std::string::npos);
    EXPECT_EQ(door.Received().find("Usage"), std::string::npos);
    rmdir(dir_.File("POLL.STS").c_str());
  }
}

TEST_F(SysopLogTest, TheToolsLogFileTakesTheDoorsMessagesAndItsOwn) {
  WriteFile(dir_.File("BAD32.SYS"), "2\r\n5\r\nfast\r\n");
  WriteFile(dir_.File("door.log"), "earlier\n");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int exit_code;
    std::string node;   // what each line names, after the process
    std::string added;  // to the log file
  };
  const Case cases[] = {
      {"the door's usage error",
       {"door", "--log", "door.log", "DOOR32.SYS", "--", "-D/nonexistent/"},
       0,
       "node 1: ",
       "Error: Kavrel data files not found!"},
      {"the same through the relay",
       {"door", "--log=door.log", "--idle=5", "DOOR32.SYS", "--",
        "-D/nonexistent/"},
       0,
       "node 1: ",
       "Error: Kavrel data files not found!"},
      {"the tool's own fault, before the node is known",
       {"door", "--log", "door.log", "BAD32.SYS"},
       1,
       "",
       "kavrel-tool: door: BAD32.SYS: line 3: 'fast' is not a number"},
  };
  char host[256] = {};
  ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
  const std::string short_host =
      std::string(host).substr(0, std::string(host).find('.'));
  std::string before = ReadFile(dir_.File("door.log"));
  for (const Case& c : cases) {
    DoorOptions options = BoardPty(c.args);
    options.binary = KAVREL_TOOL_BINARY;
    DoorProcess door(dir_.path(), options);
    EXPECT_EQ(door.WaitExit(), c.exit_code) << c.name;
    std::string log = ReadFile(dir_.File("door.log"));
    ASSERT_TRUE(log.starts_with(before)) << c.name;
    EXPECT_NE(log.find(c.added, before.size()), std::string::npos)
        << c.name << ": " << log;
    // Each line as syslog writes it: the time, the host, the program and
    // its process, the node; no empty line.
    const std::regex line_form(
        "(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [ 123][0-9] "
        "[0-2][0-9]:[0-5][0-9]:[0-5][0-9] " +
        short_host + " kavrel\\[" + std::to_string(door.pid()) +
        "\\]: " + c.node + ".+");
    std::istringstream added(log.substr(before.size()));
    int lines = 0;
    for (std::string line; std::getline(added, line); ++lines) {
      EXPECT_TRUE(std::regex_match(line, line_form)) << c.name << ": " << line;
    }
    EXPECT_GT(lines, 0) << c.name;
    EXPECT_EQ(door.Received().find(c.added), std::string::npos) << c.name;
    EXPECT_EQ(door.Received().find("Usage"), std::string::npos) << c.name;
    before = log;
  }
}

TEST_F(SysopLogTest, ThroughTheRelayTheDoorLogsWhenTheToolsErrorIsTheLine) {
  if (!SystemLog::Available()) GTEST_SKIP() << "needs root for /dev/log";
  SystemLog log;
  DoorOptions options =
      BoardPty({"door", "--idle", "5", "DOOR32.SYS", "--", "-D/nonexistent/"});
  options.binary = KAVREL_TOOL_BINARY;
  options.system_log_dir = log.dir();
  DoorProcess door(dir_.path(), options);
  EXPECT_EQ(door.WaitExit(), 0);
  ExpectInOrder(&log,
                {"node 1: Error: Kavrel data files not found!",
                 "node 1: Usage: KAVREL -D"},
                "relay");
  EXPECT_EQ(door.Received().find("Usage"), std::string::npos);
}

}  // namespace
}  // namespace kavrel::testing
