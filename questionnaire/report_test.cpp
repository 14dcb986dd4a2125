/*
 * Checks the date and time text of the report heading on fixed moments, so that the result does
 * not depend on the clock.
 */
#include "questionnaire/report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kavrel {
namespace {

TEST(DateTimeTextTest, DayMonthYearAndClock) {
  // The moments are written as year, month, day, hour, minute, second, while the text puts the day
  // first.
  struct Case {
    std::string name;
    platform::DateTime moment;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"1st of a month", {1989, 3, 1, 12, 0, 0}, " 1 Mar 1989 12:00:00"},
      {"one-digit hour, zero-filled minute and second",
       {1989, 3, 5, 9, 5, 4},
       " 5 Mar 1989  9:05:04"},
      {"late evening", {2025, 1, 31, 23, 5, 9}, "31 Jan 2025 23:05:09"},
      {"midnight", {2000, 2, 29, 0, 0, 0}, "29 Feb 2000  0:00:00"},
      {"four-digit year", {2026, 12, 22, 12, 15, 6}, "22 Dec 2026 12:15:06"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DateTimeText(c.moment), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace kavrel
