// The lines that Linux boards give a door: a pty that is also its
// controlling terminal, raw or left cooked, with the board's hang-up
// sequence; and a TCP socket with a telnet client at the other end.
#include <pty.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "tests/fixtures.h"
#include "tests/harness.h"
#include "tests/real_clients/visit_data.h"

namespace kavrel::testing {
namespace {

using std::string_literals::operator""s;

// A whole answering of the short poll, with a wrong key and then Enter at
// the first confirmation, a key pause, and quit; on a fresh board.
std::string PlainVisit(LineKind line) {
  TempDir dir;
  WriteVisitData(dir.path(), 2400, false, 24);
  DoorOptions options;
  options.line = line;
  DoorProcess door(dir.path(), options);
  door.Type("1a");
  door.Type("bx\r");
  door.Type("ay");
  door.Type(" qq");
  EXPECT_EQ(door.WaitExit(), 0);
  EXPECT_EQ(door.Stderr(), "");
  EXPECT_EQ(ReadFile(dir.File("POLL.XCL")), std::string(kCallerName) + "\r\n");
  return door.Received();
}

class BoardLineTest : public ::testing::Test {
 protected:
  void SetUp() override { WriteVisitData(dir_.path(), 2400, false, 24); }
  TempDir dir_;
};

TEST_F(BoardLineTest, VisitIsTheSameByteForByteOnEveryLine) {
  std::string plain = PlainVisit(LineKind::kSocketPair);
  ASSERT_NE(plain.find("Thank you for answering"), std::string::npos);
  struct Case {
    const char* name;
    LineKind line;
  };
  const Case cases[] = {
      {"raw pty", LineKind::kRawPty},
      {"cooked pty", LineKind::kCookedPty},
  };
  for (const Case& c : cases) EXPECT_EQ(PlainVisit(c.line), plain) << c.name;
}

// The settings a new pty starts with, which the cooked line had before the
// door began. Read from another pty: the door may already have made its
// own line raw by the time the test could look.
termios NewPtySettings() {
  int master = -1, slave = -1;
  termios settings{};
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) == 0) {
    tcgetattr(slave, &settings);
    close(master);
    close(slave);
  }
  return settings;
}

TEST_F(BoardLineTest, CookedPtyGetsItsSettingsBack) {
  DoorOptions options;
  options.line = LineKind::kCookedPty;
  DoorProcess door(dir_.path(), options);
  termios before = NewPtySettings();
  ASSERT_NE(before.c_lflag & (ECHO | ICANON), 0u);
  ASSERT_TRUE(door.WaitFor("Select: "));
  ASSERT_TRUE(door.WaitIdle());
  termios during{};
  tcgetattr(door.door_end(), &during);
  EXPECT_EQ(during.c_lflag & (ECHO | ICANON), 0u);
  door.Type("q");
  ASSERT_EQ(door.WaitExit(), 0);
  termios after{};
  ASSERT_EQ(tcgetattr(door.door_end(), &after), 0);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_cflag, before.c_cflag);
}

TEST_F(BoardLineTest, BoardsHangUpSequenceInTheMiddleOfAnswering) {
  struct Case {
    const char* name;
    std::vector<int> signals;  // sent one after the other, then the close
  };
  const Case cases[] = {
      {"SIGHUP, SIGTERM, then the pty closed", {SIGHUP, SIGTERM}},
      {"SIGTERM alone, then the pty closed", {SIGTERM}},
      {"the pty closed alone", {}},
  };
  for (const Case& c : cases) {
    TempDir dir;
    WriteVisitData(dir.path(), 2400, false, 24);
    DoorOptions options;
    options.line = LineKind::kCookedPty;
    DoorProcess door(dir.path(), options);
    door.Type("2a");
    door.Type("ay");
    ASSERT_TRUE(door.WaitFor("* Long question 2?")) << c.name;
    door.Type("b");
    ASSERT_TRUE(door.WaitFor("[Yes]/No?")) << c.name;
    ASSERT_TRUE(door.WaitIdle()) << c.name;
    std::map<std::string, std::string> before = DirectoryFiles(dir.path());
    for (int signal_number : c.signals) door.Signal(signal_number);
    door.HangUp();
    EXPECT_EQ(door.WaitExit(), 0) << c.name;
    EXPECT_EQ(door.Stderr(), kCarrierLost) << c.name;
    EXPECT_EQ(DirectoryFiles(dir.path()), before) << c.name;
  }
}

// What Debian's telnet client sends first when it negotiates: DO and WILL
// ENCRYPT, DO SUPPRESS-GO-AHEAD, WILL TERMINAL-TYPE, NAWS, TERMINAL-SPEED,
// LFLOW, LINEMODE, NEW-ENVIRON, DO STATUS.
const std::string kClientOpening =
    "\xff\xfd\x26\xff\xfb\x26\xff\xfd\x03\xff\xfb\x18\xff\xfb\x1f\xff\xfb"
    "\x20\xff\xfb\x21\xff\xfb\x22\xff\xfb\x27\xff\xfd\x05";
// Its answers to the door's WILL ECHO and WILL SUPPRESS-GO-AHEAD, the
// window size (80 x 24) and its terminal type, although the door refused
// both.
const std::string kClientAnswers =
    "\xff\xfd\x01\xff\xfa\x1f\x00\x50\x00\x18\xff\xf0"
    "\xff\xfa\x18\x00XTERM\xff\xf0"s;
// A peer that goes on: WILL and DO BINARY and DO TIMING-MARK, NAWS offered
// again, and refusals of its own (WONT TERMINAL-TYPE, DONT STATUS, DONT
// ENCRYPT, and WONT ECHO, which the door never asked for).
const std::string kPeerMore =
    "\xff\xfb\x00\xff\xfd\x00\xff\xfd\x06\xff\xfb\x1f"
    "\xff\xfc\x18\xff\xfe\x05\xff\xfe\x26\xff\xfc\x01"s;

// The negotiation the door sent, each command as WILL, WONT, DO or DONT
// and its option, sorted; what is left is the caller's text.
std::vector<std::string> TakeNegotiation(std::string* received) {
  std::vector<std::string> commands;
  std::string text;
  for (std::size_t i = 0; i < received->size(); ++i) {
    if ((*received)[i] != '\xff' || i + 1 >= received->size()) {
      text += (*received)[i];
    } else if ((*received)[i + 1] == '\xff') {
      text += (*received)[++i];
    } else {
      commands.push_back(received->substr(i, 3));
      i += 2;
    }
  }
  *received = text;
  std::sort(commands.begin(), commands.end());
  return commands;
}

TEST_F(BoardLineTest, TelnetClientsNegotiationAndEnterLeaveTheVisitAsItIs) {
  std::string plain = PlainVisit(LineKind::kSocketPair);
  DoorOptions options;
  options.line = LineKind::kTcp;
  DoorProcess door(dir_.path(), options);
  door.SendRaw(kClientOpening);
  ASSERT_TRUE(door.WaitFor("Select: "));
  door.SendRaw(kClientAnswers);
  door.SendRaw(kPeerMore);
  // The plain visit's keys, with Enter as CR NUL and, at the menu, CR LF,
  // and a NOP and an are-you-there on the way.
  door.Type("1a");
  door.SendRaw("\xff\xf1");
  door.Type("bx\r"s + '\0');
  door.Type("a");
  door.SendRaw("\xff\xf6");
  door.Type("y q\r\n");
  ASSERT_TRUE(door.WaitIdle());
  // The caller closes the telnet client at the menu.
  door.HangUp();
  EXPECT_EQ(door.WaitExit(), 0);
  EXPECT_EQ(door.Stderr(), kCarrierLost);
  // Enter at the menu shows it once more.
  std::string menu = plain.substr(plain.rfind("Kavrel v1.30b"));
  std::string received = door.Received();
  // The door's offer, and a refusal of each request for an option it does
  // not do: ENCRYPT both ways, TERMINAL-TYPE, NAWS (twice, as it was
  // offered twice), TERMINAL-SPEED, LFLOW, LINEMODE, NEW-ENVIRON, STATUS,
  // BINARY both ways and TIMING-MARK.
  std::vector<std::string> expected = {
      "\xff\xfb\x01",  "\xff\xfb\x03",  "\xff\xfc\x26", "\xff\xfe\x26",
      "\xff\xfe\x18",  "\xff\xfe\x1f",  "\xff\xfe\x1f", "\xff\xfe\x20",
      "\xff\xfe\x21",  "\xff\xfe\x22",  "\xff\xfe\x27", "\xff\xfc\x05",
      "\xff\xfe\x00"s, "\xff\xfc\x00"s, "\xff\xfc\x06"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(TakeNegotiation(&received), expected);
  EXPECT_EQ(received, plain + "\n\r" + menu);
  EXPECT_EQ(ReadFile(dir_.File("POLL.XCL")), std::string(kCallerName) + "\r\n");
}

}  // namespace
}  // namespace kavrel::testing
