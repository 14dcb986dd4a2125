#include "door/settings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kavrel {
namespace {

TEST(RateCodeForTest, HighestTableRateNotAboveTheCallersRate) {
  struct Case {
    std::string name;
    std::uint16_t rate;
    int code;
  };
  const std::vector<Case> cases = {
      {"300", 300, 2},     {"600", 600, 3},       {"1200", 1200, 4},
      {"2400", 2400, 5},   {"4800", 4800, 6},     {"9600", 9600, 7},
      {"19200", 19200, 0}, {"local logon", 0, 7}, {"38400", 38400, 1},
      {"57600", 57600, 1}, {"110", 110, 2},       {"1", 1, 2},
      {"2000", 2000, 4},   {"14400", 14400, 7},   {"28800", 28800, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RateCodeFor(c.rate), c.code) << c.name;
  }
}

TEST(PageLengthForTest, ThreeLinesLessThanTheScreen) {
  struct Case {
    std::string name;
    std::uint8_t screen_length;
    int page_length;
  };
  const std::vector<Case> cases = {
      {"24 lines", 24, 21}, {"smallest usable", 6, 3}, {"too short", 5, 21},
      {"not set", 0, 21},   {"largest", 255, 252},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PageLengthFor(c.screen_length), c.page_length) << c.name;
  }
}

}  // namespace
}  // namespace kavrel
