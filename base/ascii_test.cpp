/*
 * Checks the byte tests, case changes, caret forms and number parser of base/ascii.h against
 * tables of expected results. Each test loops over its cases and adds the input or the expected
 * text to a failure, so one run names all the cases that break.
 */
#include "base/ascii.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kavrel {
namespace {

TEST(AsciiTest, CaseChangesOnlyTheAsciiLetters) {
  struct Case {
    char c;
    char upper;
    char lower;
  };
  // The characters just outside both letter ranges are here, 40h and 5Bh, 60h and 7Bh, to catch a
  // range that is one too wide.
  const Case cases[] = {
      {'n', 'N', 'n'},          {'N', 'N', 'n'}, {'a', 'A', 'a'},
      {'z', 'Z', 'z'},          {'`', '`', '`'}, {'{', '{', '{'},
      {'@', '@', '@'},          {'[', '[', '['}, {'1', '1', '1'},
      {'\x84', '\x84', '\x84'},  // a umlaut in code page 437
  };
  for (const Case& c : cases) {
    EXPECT_EQ(UpperAscii(c.c), c.upper) << int{c.c};
    EXPECT_EQ(LowerAscii(c.c), c.lower) << int{c.c};
  }
  EXPECT_EQ(UpperAsciiText("d:\\Bbs\\\x84x"), "D:\\BBS\\\x84X");
}

TEST(AsciiTest, ControlCharactersAreTheFirst32And7F) {
  // Where char is signed, 80h to FFh become negative in the cast, so this also covers the lower
  // bound in IsControlChar.
  for (int c = 0; c < 256; ++c) {
    EXPECT_EQ(IsControlChar(static_cast<char>(c)), c < 0x20 || c == 0x7F) << c;
  }
}

TEST(AsciiTest, ControlCharactersShowInCaretForm) {
  struct Case {
    std::string text;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {std::string("\0", 1), "^@"},
      {"\x01\x1b[2J\x1f", "^A^[[2J^_"},
      {"a\tb\r\n", "a^Ib^M^J"},
      {"\x7f", "^?"},
      {"Caf\x82 ^ \xff", "Caf\x82 ^ \xff"},  // no control character
  };
  for (const Case& c : cases) EXPECT_EQ(CaretText(c.text), c.shown) << c.shown;
}

TEST(AsciiTest, DecimalNumbersOfOneToNineDigitsOnly) {
  struct Case {
    std::string text;
    bool parsed;
    std::uint32_t value;
  };
  const std::vector<Case> cases = {
      {"0", true, 0},
      {"0042", true, 42},
      {"999999999", true, 999999999},
      {"", false, 0},
      {"1234567890", false, 0},  // ten digits
      {"12a", false, 0},
      {"-1", false, 0},
      {" 1", false, 0},
      {"1 ", false, 0},
  };
  for (const Case& c : cases) {
    // The 7 must survive a refused text: ParseDecimal writes its result only after the last digit
    // has passed.
    std::uint32_t value = 7;
    EXPECT_EQ(ParseDecimal(c.text, &value), c.parsed) << c.text;
    EXPECT_EQ(value, c.parsed ? c.value : 7) << c.text;
  }
}

}  // namespace
}  // namespace kavrel
