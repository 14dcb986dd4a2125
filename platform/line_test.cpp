#include "platform/line.h"

#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <string>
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
    std::string bytes;
    char buffer[256];
    ssize_t got;
    while ((got = recv(fds_[0], buffer, sizeof buffer, MSG_DONTWAIT)) > 0) {
      bytes.append(buffer, static_cast<std::size_t>(got));
    }
    return bytes;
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
    for (char byte : "a\xff"s + "b") LineQueue(static_cast<std::uint8_t>(byte));
    EXPECT_EQ(Sent(), c.sent) << c.name;
    TearDown();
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
