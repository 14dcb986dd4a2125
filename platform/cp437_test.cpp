#include "platform/cp437.h"

#include <iconv.h>

#include <string>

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

// One byte of code page 437 in UTF-8, by glibc's own converter.
std::string IconvCp437(unsigned char byte) {
  iconv_t convert = iconv_open("UTF-8", "CP437");
  if (convert == reinterpret_cast<iconv_t>(-1)) return "(no converter)";
  char in[1] = {static_cast<char>(byte)};
  char out[8] = {};
  char* in_at = in;
  char* out_at = out;
  std::size_t in_left = sizeof in;
  std::size_t out_left = sizeof out;
  std::size_t done = iconv(convert, &in_at, &in_left, &out_at, &out_left);
  iconv_close(convert);
  if (done == static_cast<std::size_t>(-1)) return "(not converted)";
  return std::string(out, out_at);
}

// The whole table against an independent source: every one of the 256
// bytes, alone and as the text of all of them in a row.
TEST(Cp437Test, EveryByteAsGlibcConvertsIt) {
  std::string all;
  std::string expected;
  for (int byte = 0; byte < 256; ++byte) {
    const auto b = static_cast<unsigned char>(byte);
    const std::string reference = IconvCp437(b);
    all += static_cast<char>(b);
    expected += reference;
    EXPECT_EQ(Cp437ToUtf8(std::string(1, static_cast<char>(b))), reference)
        << "byte " << byte;
    if (byte >= 0x80) {
      EXPECT_EQ(Cp437CharToUtf8(b), reference) << "byte " << byte;
    }
  }
  EXPECT_EQ(Cp437ToUtf8(all), expected);
}

}  // namespace
}  // namespace kavrel::platform
