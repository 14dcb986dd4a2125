#include "questionnaire/answer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "common/settings.h"
#include "platform/line.h"
#include "platform/wait.h"
#include "records/response.h"
#include "records/stats.h"
#include "terminal/screen_texts.h"
#include "terminal/state.h"
#include "tests/fixtures.h"

namespace kavrel {
namespace {

const std::string kStats = std::string(1, 3) + std::string(999, '\0');
const std::string kList = "Jane Roe\r\n";
const std::string kRecord = std::string(1, 2) + std::string(49, '\0');

// The door's side of a socketpair is the caller's line; the test reads
// the other end, and what the door says to the sysop on standard error.
class SaveAnsweringTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::StartVisitOnSocketpair(fds_); }
  void TearDown() override {
    close(fds_[0]);
    close(fds_[1]);
  }

  std::string Sent() {
    platform::LineFlush();
    return testing::Waiting(fds_[0]);
  }

  // SaveAnswering with `watch`, its lines for the sysop caught.
  std::string SaveCatchingSysopLines(const std::string& base,
                                     const platform::LockWatch& watch) {
    testing::TempDir caught;
    const std::string path = caught.File("stderr");
    const int file = open(path.c_str(), O_WRONLY | O_CREAT, 0600);
    const int saved = dup(STDERR_FILENO);
    EXPECT_EQ(dup2(file, STDERR_FILENO), STDERR_FILENO);
    SaveAnswering(base, true, "John Doe", watch);
    dup2(saved, STDERR_FILENO);
    close(saved);
    close(file);
    return testing::ReadFile(path);
  }

  int fds_[2] = {-1, -1};
};

// Another program holds a data file's lock past the wait's limit: the
// save gives up, the caller and the sysop are told, and nothing is
// written. The door's limit is 30 seconds; this wait's is a tenth of one.
TEST_F(SaveAnsweringTest, ALockHeldPastTheLimitGivesUpAndTellsTheCaller) {
  for (const char* name : {"POLL.STS", "POLL.XCL", "POLL.RSP"}) {
    testing::TempDir dir;
    testing::WriteFile(dir.File("POLL.STS"), kStats);
    testing::WriteFile(dir.File("POLL.XCL"), kList);
    testing::WriteFile(dir.File("POLL.RSP"), kRecord);
    const std::string base = dir.File("POLL");
    Error err;
    ASSERT_EQ(LoadStats(base, true, {}, &err), platform::LockWait::kLocked)
        << err.message;
    ClearResponseRecord();
    RecordChoice(1, 1);
    CountAnswer(1, 1);
    testing::LockHolder holder(dir.File(name));
    ASSERT_TRUE(holder.locked()) << name;

    const std::string sysop = SaveCatchingSysopLines(
        base, {.hangup_fd = fds_[1], .limit = std::chrono::milliseconds(100)});
    EXPECT_EQ(Sent(), "\n\rSorry, your answers could not be saved.\n\r")
        << name;
    EXPECT_EQ(sysop, "Kavrel: can't lock '" + dir.File(name) +
                         "': another program holds its lock\n")
        << name;
    EXPECT_EQ(testing::ReadFile(dir.File("POLL.STS")), kStats) << name;
    EXPECT_EQ(testing::ReadFile(dir.File("POLL.XCL")), kList) << name;
    EXPECT_EQ(testing::ReadFile(dir.File("POLL.RSP")), kRecord) << name;
    EXPECT_FALSE(testing::FileExists(dir.File("POLL.JNL"))) << name;
  }
}

}  // namespace
}  // namespace kavrel
