/*
 * Checks that HighlightFirst puts yellow before a line's first character and cyan after it, and
 * keeps the result within 200 characters.
 */
#include "terminal/screen_texts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kavrel {
namespace {

TEST(HighlightFirstTest, ColoursTheFirstCharacter) {
  InitScreenTexts();
  const std::string yellow = "\x1b[1;33;40m";
  const std::string cyan = "\x1b[0;40;36m";
  // The two 10-byte codes stretch these 199 characters to 219, so the cut leaves 179 after the
  // cyan code.
  const std::string long_line(199, 'x');
  struct Case {
    std::string name;
    std::string line;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"menu line", "A)Poll", yellow + "A" + cyan + ")Poll"},
      {"one character", "Q", yellow + "Q" + cyan},
      {"empty line", "", yellow + cyan},
      {"cut at 200", long_line,
       (yellow + "x" + cyan + long_line.substr(1)).substr(0, 200)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HighlightFirst(c.line), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace kavrel
