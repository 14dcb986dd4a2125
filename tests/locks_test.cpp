// Another program holds a lock on a data file while a caller's answers are
// saved: the waiting door still sees a hang-up and ends, long before the
// lock's limit, and nothing is written. (A lock held past the limit is
// questionnaire/answer_test.cpp's, with a limit of its own.)
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>

#include "gtest/gtest.h"
#include "platform/files.h"
#include "tests/fixtures.h"
#include "tests/harness.h"

namespace kavrel::testing {
namespace {

using Clock = std::chrono::steady_clock;

const char* const kDataFiles[] = {"POLL.STS", "POLL.XCL", "POLL.RSP"};

// The kernel shows a process that waits for a lock in /proc/locks, as a
// line with "->" and its process id.
bool WaitsForALock(pid_t pid) {
  std::ifstream locks("/proc/locks");
  std::string line;
  const std::string id = " " + std::to_string(pid) + " ";
  while (std::getline(locks, line)) {
    if (line.find("->") != std::string::npos &&
        line.find(id) != std::string::npos) {
      return true;
    }
  }
  return false;
}

bool WaitUntilWaitingForALock(pid_t pid) {
  auto deadline = Clock::now() + std::chrono::seconds(10);
  while (Clock::now() < deadline) {
    if (WaitsForALock(pid)) return true;
    usleep(1000);
  }
  return false;
}

const std::string kStats = std::string(1, 3) + std::string(999, '\0');
const std::string kList = "Jane Roe\r\n";
const std::string kRecord = std::string(1, 2) + std::string(49, '\0');

void LayOut(const TempDir& dir) {
  WriteFile(dir.File("kavrel.mnu"), "+1-Poll\r\nPOLL\r\n");
  WriteFile(dir.File("POLL.QNR"), "* Question?\r\n+0,Yes\r\n+0,No\r\n\r\n");
  WriteFile(dir.File("lastuser.bbs"),
            UserRecordBytes("John Doe", 2400, false, 24));
  WriteFile(dir.File("POLL.STS"), kStats);
  WriteFile(dir.File("POLL.XCL"), kList);
  WriteFile(dir.File("POLL.RSP"), kRecord);
}

void ExpectNothingWritten(const TempDir& dir, const std::string& what) {
  EXPECT_EQ(ReadFile(dir.File("POLL.STS")), kStats) << what;
  EXPECT_EQ(ReadFile(dir.File("POLL.XCL")), kList) << what;
  EXPECT_EQ(ReadFile(dir.File("POLL.RSP")), kRecord) << what;
  EXPECT_FALSE(FileExists(dir.File("POLL.JNL"))) << what;
}

std::unique_ptr<DoorProcess> DoorAtConfirmation(const TempDir& dir) {
  auto door = std::make_unique<DoorProcess>(dir.path(), DoorOptions{});
  door->Type("1aa");
  if (!door->WaitFor("[Yes]/No?")) return nullptr;
  return door;
}

// The door ends on the hang-up, not at the lock's limit: with the lost
// carrier's message, not the lock's, and within a third of the limit (the
// wait for its end), however loaded the machine; how fast it ends is the
// door's own tick (a fifth of a second), not a test's business.
TEST(LocksTest, AHangUpEndsALockWaitLongBeforeItsLimit) {
  enum class End { kHangUp, kSighup, kSigterm };
  for (const char* file : kDataFiles) {
    for (End end : {End::kHangUp, End::kSighup, End::kSigterm}) {
      const std::string what =
          std::string(file) + (end == End::kHangUp   ? ", hang-up"
                               : end == End::kSighup ? ", SIGHUP"
                                                     : ", SIGTERM");
      TempDir dir;
      LayOut(dir);
      auto door = DoorAtConfirmation(dir);
      ASSERT_NE(door, nullptr) << what;
      LockHolder holder(dir.File(file));
      ASSERT_TRUE(holder.locked()) << what;
      door->Type("\r");
      ASSERT_TRUE(WaitUntilWaitingForALock(door->pid())) << what;
      if (end == End::kHangUp) door->HangUp();
      if (end == End::kSighup) door->Signal(SIGHUP);
      if (end == End::kSigterm) door->Signal(SIGTERM);
      EXPECT_EQ(
          door->WaitExit(static_cast<int>(platform::kLockLimit.count() / 3)), 0)
          << what;
      EXPECT_EQ(door->Stderr(), "\nCarrier Lost - Forced Exit!\n\n") << what;
      ExpectNothingWritten(dir, what);
    }
  }
}

}  // namespace
}  // namespace kavrel::testing
