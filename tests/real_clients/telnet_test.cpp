// A real telnet client, Debian's, in a tmux pane as the caller's terminal,
// connected over 127.0.0.1 to the door, whose line is the accepted socket
// as a board hands it over.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "tests/fixtures.h"
#include "tests/harness.h"
#include "tests/real_clients/programs.h"
#include "tests/real_clients/visit_data.h"

namespace kavrel::testing {
namespace {

// A listening socket on a free port of 127.0.0.1.
class Listener {
 public:
  Listener() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    auto* any = reinterpret_cast<sockaddr*>(&address);
    if (fd_ < 0 || bind(fd_, any, size) != 0 || listen(fd_, 1) != 0 ||
        getsockname(fd_, any, &size) != 0) {
      throw std::runtime_error("TCP listener failed");
    }
    port_ = ntohs(address.sin_port);
  }
  ~Listener() { close(fd_); }
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  int port() const { return port_; }

  // The next connection, or -1 when none came within `timeout_ms`.
  int Accept(int timeout_ms = 5000) {
    pollfd fd{fd_, POLLIN, 0};
    if (poll(&fd, 1, timeout_ms) != 1) return -1;
    return accept(fd_, nullptr, nullptr);
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

class TelnetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* program : {"tmux", "telnet"}) {
      if (!FindProgram(program).empty()) continue;
      if (std::getenv("CI") != nullptr) FAIL() << program << " is missing";
      GTEST_SKIP() << program << " is not installed";
    }
  }
  TempDir data_;
  TempDir run_;  // tmux's socket
};

TEST_F(TelnetTest, WholeVisitThroughTelnetAndClosingTheClientHangsUp) {
  WriteVisitData(data_.path(), 2400, true, 24);
  Listener listener;
  // A port written "-PORT" makes the client negotiate from the start, as
  // it does on the telnet port.
  TmuxPane pane(run_.path(),
                "exec " + FindProgram("telnet") + " -- 127.0.0.1 -" +
                    std::to_string(listener.port()),
                80, 24);
  DoorOptions options;
  options.line_fd = listener.Accept();
  ASSERT_GE(options.line_fd, 0);
  DoorProcess door(data_.path(), options);

  ASSERT_TRUE(pane.WaitForCount("Select:", 1));
  std::vector<std::string> menu = pane.Screen();
  const std::vector<std::string> expected_menu = MenuRows();
  ASSERT_GE(menu.size(), expected_menu.size());
  for (std::size_t row = 0; row < expected_menu.size(); ++row) {
    EXPECT_EQ(menu[row], expected_menu[row]) << "row " << row;
  }
  std::vector<std::vector<Cell>> colours = pane.ColouredScreen();
  ASSERT_GE(colours.size(), expected_menu.size());
  EXPECT_TRUE(ShowsHotKey(colours[4]));

  // A cursor key through the client is one wrong key, named harmlessly.
  ASSERT_TRUE(pane.PressAndWait("Up", "I don't understand '^['"));
  ASSERT_TRUE(pane.TypeAndWait(" ", "Q)uit this voting system"));

  // The client sends each key at once and echoes none of them.
  ASSERT_TRUE(pane.TypeAndWait("1", "A)nswer this questionnaire"));
  ASSERT_TRUE(pane.TypeAndWait("a", "Question  1"));
  ASSERT_TRUE(pane.TypeAndWait("b", "Your choice is 'B' , [Yes]/No?"));
  for (const std::string& row : pane.Screen()) {
    if (row.starts_with("Select:")) {
      EXPECT_EQ(row, "Select:");
    }
  }
  ASSERT_TRUE(pane.TypeAndWait("y", "Question  2"));
  ASSERT_TRUE(pane.TypeAndWait("a", "Your choice is 'A' , [Yes]/No?"));
  // Enter leaves the client as CR NUL.
  ASSERT_TRUE(pane.PressAndWait("Enter", "Thank you for answering"));
  ASSERT_TRUE(pane.TypeAndWait(" ", "A)nswer this questionnaire"));
  ASSERT_TRUE(pane.TypeAndWait("q", "Q)uit this voting system"));

  // The caller closes the connection from the client's command prompt.
  ASSERT_TRUE(pane.PressAndWait("C-]", "telnet>"));
  pane.Type("close");
  pane.Press("Enter");
  EXPECT_EQ(door.WaitExit(), 0);
  EXPECT_EQ(door.Stderr(), kCarrierLost);
  std::string stats(1000, '\0');
  stats[2] = 1;   // question 1, choice B
  stats[20] = 1;  // question 2, choice A
  EXPECT_EQ(ReadFile(data_.File("POLL.STS")), stats);
  EXPECT_EQ(ReadFile(data_.File("POLL.XCL")),
            std::string(kCallerName) + "\r\n");
}

}  // namespace
}  // namespace kavrel::testing
