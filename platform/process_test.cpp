#include "platform/process.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>

#include "platform/sysop.h"

namespace kavrel::platform {
namespace {

using ::testing::ExitedWithCode;

// Every fault line, fatal or not, starts with the program's own name; the
// exit code of a fatal one is the error number, 1 when it does not fit.
TEST(FaultLineTest, TheProgramsNameTheReasonAndTheErrorNumber) {
  EXPECT_EXIT(
      FileFault("write", "data/POLL.STS", ENOSPC), ExitedWithCode(ENOSPC),
      "^Kavrel: can't write 'data/POLL.STS': No space left on device\n$");
  EXPECT_EXIT(FatalError("can't lock 'POLL.XCL'", 300), ExitedWithCode(1),
              "^Kavrel: can't lock 'POLL.XCL'\n$");
  EXPECT_EXIT(
      {
        SetProgramName("kavrel-tool");
        FileFault("read", "POLL.QNR", EIO);
      },
      ExitedWithCode(EIO),
      "^kavrel-tool: can't read 'POLL.QNR': Input/output error\n$");
  EXPECT_EXIT(
      {
        SetProgramName("kavrel-tool");
        OutOfMemory();
      },
      ExitedWithCode(ENOMEM), "^kavrel-tool: out of memory\n$");
}

}  // namespace
}  // namespace kavrel::platform
