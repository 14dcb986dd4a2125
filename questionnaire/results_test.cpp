/*
 * Checks the percentage and count texts of the results display, including their padding, since the
 * columns line up by it.
 */
#include "questionnaire/results.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "questionnaire/result_text.h"

namespace kavrel {
namespace {

TEST(PercentTextTest, TwoDecimalsRightAlignedInEightCharacters) {
  struct Case {
    std::string name;
    long count;
    long total;
    std::string expected;
  };
  // The share is rounded in hundredths of a percent: 1 of 32 gives (2 * 10000 + 32) / 64 = 313,
  // shown as 3.13, and 1 of 1600 gives 21600 / 3200 = 6, shown as 0.06.
  const std::vector<Case> cases = {
      {"all", 1, 1, "100.00% "},
      {"one third", 1, 3, " 33.33% "},
      {"two thirds rounds up", 2, 3, " 66.67% "},
      {"3.125 rounds up", 1, 32, "  3.13% "},
      {"0.005 rounds up", 1, 20000, "  0.01% "},
      {"0.0625 rounds down", 1, 1600, "  0.06% "},
      {"none of some", 0, 5, "  0.00% "},
      {"none of none", 0, 0, "  0.00% "},
      {"sums past 16 bits", 32767, 327670, " 10.00% "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PercentText(c.count, c.total), c.expected) << c.name;
  }
}

TEST(CountTextTest, RightAlignedInFourOrWider) {
  struct Case {
    std::string name;
    long count;
    std::string expected;
  };
  // Four is a minimum width, so 10000 keeps its five digits.
  const std::vector<Case> cases = {
      {"zero", 0, "   0"},
      {"four digits", 9999, "9999"},
      {"five digits", 10000, "10000"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CountText(c.count), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace kavrel
