#include "platform/line.h"

#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "tests/fixtures.h"

namespace kavrel::platform {
namespace {

using std::string_literals::operator""s;

// The door's side of a real connection is the line; the test is the
// client on the other end.
class LineTest : public ::testing::Test {
 protected:
  void TearDown() override {
    for (int& fd : fds_) {
      if (fd >= 0) close(fd);
      fd = -1;
    }
  }
  void Connect(bool tcp) {
    if (tcp) {
      testing::LoopbackTcpPair(fds_);
    } else {
      ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds_), 0);
    }
    LineAttach(fds_[1], fds_[1]);
  }
  // Sends `bytes` as one write and waits until the door's side has them.
  void Send(const std::string& bytes) {
    ASSERT_EQ(write(fds_[0], bytes.data(), bytes.size()),
              static_cast<ssize_t>(bytes.size()));
    pollfd fd{fds_[1], POLLIN, 0};
    ASSERT_EQ(poll(&fd, 1, 5000), 1);
  }
  // Looks at the line once, as a pass of the key wait does, and returns
  // the next byte it holds, or -1.
  int Peek() {
    LineCarrier();
    return LinePeek();
  }
  std::string Sent() {
    LineFlush();
    return testing::Waiting(fds_[0]);
  }
  int fds_[2] = {-1, -1};
};

// One read of the client and the key the door then finds, or -1; a key
// that is found is taken as the key wait takes it, with the rest dropped.
struct Read {
  std::string bytes;
  int key;
};

TEST_F(LineTest, TelnetCommandsAreTakenOutOfTheKeys) {
  struct Case {
    const char* name;
    std::vector<Read> reads;
  };
  const Case cases[] = {
      {"negotiation before a key", {{"\xff\xfb\x18\xff\xfd\x01"s + "a", 'a'}}},
      {"negotiation alone", {{"\xff\xfb\x1f", -1}, {"b", 'b'}}},
      {"option split over three reads",
       {{"\xff", -1}, {"\xfd", -1}, {"\x01", -1}, {"c", 'c'}}},
      {"subnegotiation holding IAC IAC",
       {{"\xff\xfa\x1f\x00\x50\xff\xff\x00\x18\xff\xf0"s + "d", 'd'}}},
      {"subnegotiation split before its end",
       {{"\xff\xfa\x18\x00xterm\xff"s, -1}, {"\xf0"s + "e", 'e'}}},
      {"IAC IAC is the byte FFh", {{"\xff\xff", 0xff}}},
      {"NOP, are-you-there, go-ahead",
       {{"\xff\xf1\xff\xf6\xff\xf9"s + "f", 'f'}}},
      {"CR NUL is one Enter", {{"\r", '\r'}, {"\0g"s, 'g'}}},
      {"CR LF is one Enter", {{"\r", '\r'}, {"\nh", 'h'}}},
      {"lone LF and NUL stay keys", {{"\n", '\n'}, {"\0"s, 0}}},
      {"CR CR is two Enters", {{"\r", '\r'}, {"\r", '\r'}}},
  };
  for (const Case& c : cases) {
    Connect(true);
    for (const Read& read : c.reads) {
      Send(read.bytes);
      EXPECT_EQ(Peek(), read.key) << c.name << ": " << read.bytes;
      if (read.key >= 0) LineDropInput();
    }
    TearDown();
  }
}

// Whether thread `tid` of this process sleeps in a ppoll() with a time-out,
// as /proc shows a sleeping thread's system call.
bool InTimedPoll(pid_t tid) {
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/syscall");
  std::string number, first, second, third;
  in >> number >> first >> second >> third;
  return number == std::to_string(SYS_ppoll) && third != "0x0";
}

// The wait for the next byte of a sequence takes one that comes while it
// waits, and gives -1 when none comes. The late byte is written once the
// wait is seen asleep, well inside its time, however loaded the machine.
TEST_F(LineTest, TheWaitForTheNextByteTakesOneThatComesMeanwhile) {
  Connect(false);
  Send("\x1b");
  ASSERT_EQ(Peek(), 0x1b);
  const pid_t waiting = static_cast<pid_t>(syscall(SYS_gettid));
  std::thread late([&] {
    // A wait that never comes fails the test rather than hanging it.
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!InTimedPoll(waiting) &&
           std::chrono::steady_clock::now() < give_up) {
      std::this_thread::yield();
    }
    EXPECT_EQ(write(fds_[0], "[", 1), 1);
  });
  EXPECT_EQ(LineNextWithin(60000), '[');
  late.join();
  EXPECT_EQ(LineNextWithin(1), -1);
}

TEST_F(LineTest, SocketpairLineKeepsEveryByte) {
  Connect(false);
  Send("\xff\xfd\x01");
  EXPECT_EQ(Peek(), 0xff);
  LineDropInput();
  Send("\r");
  EXPECT_EQ(Peek(), '\r');
  LineDropInput();
  Send("\0"s);
  EXPECT_EQ(Peek(), 0);
}

TEST_F(LineTest, OnlyATelnetLineDoublesFFhAndAsksForCharacterMode) {
  struct Case {
    const char* name;
    bool tcp;
    std::string sent;
  };
  const Case cases[] = {
      {"telnet", true, "\xff\xfb\x01\xff\xfb\x03"s + "a\xff\xff" + "b"},
      {"socketpair", false, "a\xff"s + "b"},
  };
  for (const Case& c : cases) {
    Connect(c.tcp);
    LineSetRaw(2400);
    LineQueueText("a\xff"s + "b");
    EXPECT_EQ(Sent(), c.sent) << c.name;
    TearDown();
  }
}

// What the door answers to a telnet client's negotiation, read by read on
// one connection: each request for an option it does not do is refused
// (WONT for DO, DONT for WILL), again when it is asked for again, and a
// refusal, a request for what is already agreed or an answer to the
// door's own offer gets nothing.
TEST_F(LineTest, TelnetRequestsAreRefusedEachTimeAndRefusalsGoUnanswered) {
  struct Step {
    const char* name;
    std::string client;
    std::string door;
  };
  const Step steps[] = {
      {"DO ECHO before the door's offer is agreed to", "\xff\xfd\x01",
       "\xff\xfb\x01"},
      {"the offer then holds only SUPPRESS-GO-AHEAD", "", "\xff\xfb\x03"},
      {"WILL NAWS, TTYPE, BINARY, LINEMODE",
       "\xff\xfb\x1f\xff\xfb\x18\xff\xfb\x00\xff\xfb\x22"s,
       "\xff\xfe\x1f\xff\xfe\x18\xff\xfe\x00\xff\xfe\x22"s},
      {"DO BINARY, STATUS, TIMING-MARK",
       "\xff\xfd\x00\xff\xfd\x05\xff\xfd\x06"s,
       "\xff\xfc\x00\xff\xfc\x05\xff\xfc\x06"s},
      {"the same requests again, refused again",
       "\xff\xfb\x1f\xff\xfd\x00\xff\xfd\x05"s,
       "\xff\xfe\x1f\xff\xfc\x00\xff\xfc\x05"s},
      {"the client's refusals, asked for or not",
       "\xff\xfc\x1f\xff\xfe\x05\xff\xfc\x27\xff\xfe\x26", ""},
      {"answers to the door's offer", "\xff\xfd\x03\xff\xfd\x01", ""},
      {"the client suppresses go-ahead too", "\xff\xfb\x03", "\xff\xfd\x03"},
      {"and says so again", "\xff\xfb\x03", ""},
      {"a request split over reads", "\xff\xfd", ""},
      {"its option", "\x2a", "\xff\xfc\x2a"},
      {"DONT ECHO after it was agreed is acknowledged", "\xff\xfe\x01",
       "\xff\xfc\x01"},
      {"and said again, not", "\xff\xfe\x01", ""},
      {"DO ECHO once more is agreed to again", "\xff\xfd\x01", "\xff\xfb\x01"},
  };
  Connect(true);
  for (const Step& step : steps) {
    if (step.client.empty()) {
      LineSetRaw(2400);
    } else {
      Send(step.client);
      EXPECT_EQ(Peek(), -1) << step.name;
    }
    EXPECT_EQ(Sent(), step.door) << step.name;
  }
}

TEST(LineRawModeTest, CookedPtyBecomesRaw) {
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  termios before{};
  tcgetattr(slave, &before);
  ASSERT_TRUE(before.c_iflag & ICRNL);
  ASSERT_TRUE(before.c_oflag & ONLCR);
  LineAttach(slave, slave);
  LineSetRaw(2400);
  termios after{};
  tcgetattr(slave, &after);
  EXPECT_EQ(after.c_iflag & (ICRNL | INLCR | IGNCR | IXON | ISTRIP), 0u);
  EXPECT_EQ(after.c_oflag & OPOST, 0u);
  EXPECT_EQ(after.c_lflag & (ECHO | ICANON | ISIG | IEXTEN), 0u);
  EXPECT_EQ(after.c_cflag & (CSIZE | PARENB | CSTOPB), tcflag_t{CS8});
  EXPECT_EQ(cfgetospeed(&after), speed_t{B2400});
  close(master);
  close(slave);
}

}  // namespace
}  // namespace kavrel::platform
