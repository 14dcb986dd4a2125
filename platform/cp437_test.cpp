#include "platform/cp437.h"

#include "gtest/gtest.h"

namespace kavrel::platform {
namespace {

TEST(Cp437Test, HighBytesBecomeTheirCharacters) {
  struct Case {
    const char* name;
    std::string cp437;
    std::string utf8;
  };
  const Case cases[] = {
      {"plain text and controls", "Ab\x1b[0m\n\r", "Ab\x1b[0m\n\r"},
      {"e acute", "\x82", "\xc3\xa9"},
      {"u umlaut", "\x81", "\xc3\xbc"},
      {"one half", "\xab", "\xc2\xbd"},
      {"box corner and line", "\xc9\xcd\xbb",
       "\xe2\x95\x94\xe2\x95\x90\xe2\x95\x97"},
      {"full block", "\xdb", "\xe2\x96\x88"},
      {"no-break space", "\xff", "\xc2\xa0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Cp437ToUtf8(c.cp437), c.utf8) << c.name;
  }
  EXPECT_EQ(Cp437CharToUtf8(0x82), "\xc3\xa9");
}

}  // namespace
}  // namespace kavrel::platform
