// The caller hangs up, or the board ends the door, at every point of a
// visit: the door ends through the carrier-loss path and leaves the data
// files exactly as they were.
#include <signal.h>

#include <chrono>
#include <string>

#include "gtest/gtest.h"
#include "tests/fixtures.h"
#include "tests/harness.h"

namespace kavrel::testing {
namespace {

const char kCarrierLost[] = "\nCarrier Lost - Forced Exit!\n\n";

// Question 2 is longer than the caller's page of 252 lines, and its first
// page is more than the door's transmit buffer and the line hold together.
std::string LongPoll() {
  std::string qnr = "* First?\r\n+2,Yes\r\n+2,No\r\n\r\n";
  for (int i = 0; i < 300; ++i) qnr += "* " + std::string(77, 'x') + "\r\n";
  return qnr + "+0,Yes\r\n+0,No\r\n\r\n";
}

enum class Way { kCloseLine, kHangupSignal, kTerminateSignal };

const std::string kSelect = "\n\r\n\r\x1b[1;37;40mSelect: ";

// Plays the visit up to one point; the hang-up follows.
struct Point {
  const char* name;
  std::string keys;  // typed one by one, each taken before the next
  std::string tail;  // how the output ends while the door waits there
  bool blocked;      // then sends one more key and waits, without reading,
                     // until the door is stuck writing its answer
};

const Point kPoints[] = {
    {"menu", "", "uit this voting system" + kSelect, false},
    {"questionnaire screen", "1", "uit to questionnaire menu" + kSelect, false},
    {"select prompt of question 1", "1a", ")No" + kSelect, false},
    {"confirmation of question 1", "1aa", "' , [Yes]/No?", false},
    {"more pause in question 2", "1aa\r", "More? [Yes]/No", false},
    {"select prompt of question 2", "1aa\ry", ")No" + kSelect, false},
    {"confirmation of the last answer", "1aa\ryb", "' , [Yes]/No?", false},
    {"middle of a line of question 2", "1aa", "' , [Yes]/No?", true},
};

TEST(HangupTest, NothingIsWrittenWhereverTheVisitEnds) {
  for (const Point& point : kPoints) {
    for (Way way :
         {Way::kCloseLine, Way::kHangupSignal, Way::kTerminateSignal}) {
      std::string name = std::string(point.name) + " / " +
                         (way == Way::kCloseLine      ? "line closed"
                          : way == Way::kHangupSignal ? "SIGHUP"
                                                      : "SIGTERM");
      TempDir dir;
      WriteFile(dir.File("kavrel.mnu"), "+1-Long poll\r\nPOLL\r\n");
      WriteFile(dir.File("POLL.QNR"), LongPoll());
      WriteFile(dir.File("lastuser.bbs"),
                UserRecordBytes("John Doe", 2400, true, 255));
      std::string stats(1000, '\0');
      stats[0] = 3;
      stats[22] = 1;
      const std::string list = "Jane Roe\r\n";
      const std::string responses =
          std::string("\x01\x02") + std::string(48, 0);
      WriteFile(dir.File("POLL.STS"), stats);
      WriteFile(dir.File("POLL.XCL"), list);
      WriteFile(dir.File("POLL.RSP"), responses);

      DoorOptions options;
      options.line_send_buffer = 4096;
      DoorProcess door(dir.path(), options);
      door.Type(point.keys);
      ASSERT_TRUE(door.WaitIdle()) << name;
      ASSERT_TRUE(door.Received().ends_with(point.tail)) << name;
      if (point.blocked) {
        door.StopReading();
        door.SendRaw("\r");
        ASSERT_TRUE(door.WaitBlocked()) << name;
      }
      if (way == Way::kCloseLine) door.HangUp();
      if (way == Way::kHangupSignal) door.Signal(SIGHUP);
      if (way == Way::kTerminateSignal) door.Signal(SIGTERM);
      EXPECT_EQ(door.WaitExit(), 0) << name;
      EXPECT_EQ(door.Stderr(), kCarrierLost) << name;
      EXPECT_EQ(ReadFile(dir.File("POLL.STS")), stats) << name;
      EXPECT_EQ(ReadFile(dir.File("POLL.XCL")), list) << name;
      EXPECT_EQ(ReadFile(dir.File("POLL.RSP")), responses) << name;
    }
  }
}

// The read and write system calls the process has made.
long long IoCalls(pid_t pid) {
  return IoCounter(pid, "syscr:") + IoCounter(pid, "syscw:");
}

// The signal comes at a different moment of a key wait each time: as the
// key arrives, while the door reads and takes it, while it answers, and
// once it waits again. Wherever it lands it ends the door at once, also
// when it came just before the door went to sleep in its wait, which has
// no time-out to rescue a signal it missed.
TEST(HangupTest, ASignalAtAnyMomentOfAKeyWaitEndsTheDoor) {
  TempDir dir;
  WriteFile(dir.File("kavrel.mnu"), "+1-Long poll\r\nPOLL\r\n");
  WriteFile(dir.File("POLL.QNR"), LongPoll());
  WriteFile(dir.File("lastuser.bbs"),
            UserRecordBytes("John Doe", 2400, true, 24));
  for (int calls = 0; calls < 12; ++calls) {
    for (int signal_number : {SIGHUP, SIGTERM}) {
      std::string name = "after " + std::to_string(calls) + " calls, " +
                         (signal_number == SIGHUP ? "SIGHUP" : "SIGTERM");
      DoorProcess door(dir.path(), DoorOptions{});
      ASSERT_TRUE(door.WaitFor("uit this voting system" + kSelect)) << name;
      ASSERT_TRUE(door.WaitIdle()) << name;
      long long before = IoCalls(door.pid());
      door.SendRaw("1");
      // A door that ended early stops the loop too: its counters are gone.
      auto deadline =
          std::chrono::steady_clock::now() + std::chrono::seconds(5);
      while (IoCalls(door.pid()) < before + calls && !door.WaitIdle(0) &&
             std::chrono::steady_clock::now() < deadline) {
      }
      door.Signal(signal_number);
      EXPECT_EQ(door.WaitExit(5000), 0) << name;
      EXPECT_EQ(door.Stderr(), kCarrierLost) << name;
    }
  }
}

}  // namespace
}  // namespace kavrel::testing
