// A serial line, played by a pty whose modem-status calls are faked: the
// carrier (DCD) decides between a local and a remote visit from the start,
// and a carrier that drops while a page is sent ends the door there.
#include <cstdlib>
#include <string>

#include "gtest/gtest.h"
#include "terminal/screen_texts.h"
#include "tests/fixtures.h"
#include "tests/harness.h"

namespace kavrel::testing {
namespace {

const char kCarrierLost[] = "\nCarrier Lost - Forced Exit!\n\n";
const char kMenuEnd[] = "Q)uit this voting system\n\r\n\rSelect: ";

class SerialLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(dir_.File("kavrel.mnu"), "*1-First poll\r\nPOLL\r\n");
    WriteFile(dir_.File("POLL.QNR"), "* Question?\r\n+0,Yes\r\n+0,No\r\n\r\n");
  }
  // A caller at `rate` on a serial line whose DCD reads high for the first
  // `dcd_high_reads` status reads and low from then on.
  DoorOptions Serial(unsigned rate, int dcd_high_reads) {
    WriteFile(dir_.File("lastuser.bbs"),
              UserRecordBytes("John Doe", rate, false, 24));
    DoorOptions options;
    options.line = LineKind::kRawPty;
    // A door built with AddressSanitizer takes the preloaded library
    // ahead of its run-time library.
    const char* asan = std::getenv("ASAN_OPTIONS");
    options.env = {std::string("LD_PRELOAD=") + KAVREL_FAKE_MODEM,
                   "KAVREL_FAKE_DCD=" + std::to_string(dcd_high_reads),
                   "KAVREL_FAKE_MODEM_LOG=" + dir_.File("modem.log"),
                   std::string("ASAN_OPTIONS=") + (asan ? asan : "") +
                       ":verify_asan_link_order=0"};
    return options;
  }
  bool DtrDropped() const {
    return FileExists(dir_.File("modem.log")) &&
           ReadFile(dir_.File("modem.log")) == "DTR low\n";
  }
  TempDir dir_;
};

// At 9600 a dead line is the sysop at the local keyboard. The pty is also
// the door's controlling terminal, so the local side is that same pty.
TEST_F(SerialLineTest, DeadLineAtStartAt9600IsALocalVisit) {
  DoorProcess door(dir_.path(), Serial(9600, 0));
  ASSERT_TRUE(door.WaitFor(kMenuEnd));
  ASSERT_TRUE(door.WaitIdle());
  EXPECT_TRUE(DtrDropped());
  door.Type("q");
  EXPECT_EQ(door.WaitExit(), 0);
  EXPECT_EQ(door.Stderr(), "");
}

// At any other rate the visit is remote and ends at the first output of
// the menu. Its first line is shown on the local side, which is this same
// pty, before the carrier is found missing; nothing more comes.
TEST_F(SerialLineTest, DeadLineAtStartAt2400EndsAtTheFirstOutput) {
  DoorProcess door(dir_.path(), Serial(2400, 0));
  EXPECT_EQ(door.WaitExit(), 0);
  EXPECT_EQ(door.Stderr(), kCarrierLost);
  const std::string first_line = std::string(kBanner) + "\n\r";
  EXPECT_EQ(door.Received(), first_line);
  EXPECT_TRUE(DtrDropped());
}

// The carrier is up for the start and for the first texts of the menu,
// then drops: the rest of the page is not sent, the door hangs up.
TEST_F(SerialLineTest, CarrierDroppingInThePageEndsTheDoor) {
  DoorProcess door(dir_.path(), Serial(2400, 5));
  EXPECT_EQ(door.WaitExit(), 0);
  EXPECT_EQ(door.Stderr(), kCarrierLost);
  EXPECT_EQ(door.Received().find("Select: "), std::string::npos);
  EXPECT_TRUE(DtrDropped());
}

TEST_F(SerialLineTest, CarrierThatStaysUpGivesTheWholeMenu) {
  DoorProcess door(dir_.path(), Serial(2400, 1000000));
  ASSERT_TRUE(door.WaitFor(kMenuEnd));
  ASSERT_TRUE(door.WaitIdle());
  door.Type("q");
  EXPECT_EQ(door.WaitExit(), 0);
  EXPECT_EQ(door.Stderr(), "");
  EXPECT_FALSE(DtrDropped());
}

}  // namespace
}  // namespace kavrel::testing
