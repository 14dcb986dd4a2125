#include "base/cp437.h"

#include <iconv.h>

#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace kavrel {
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

// The way back, for a UTF-8 caller's keys: glibc's UTF-8 form of every one
// of the 256 bytes gives that byte again.
TEST(Cp437Test, EveryCharacterTypedInUtf8GivesItsByte) {
  for (int byte = 0; byte < 256; ++byte) {
    Utf8Decoder decoder;
    std::string back;
    Utf8ToCp437(&decoder, IconvCp437(static_cast<unsigned char>(byte)), &back);
    EXPECT_EQ(back, std::string(1, static_cast<char>(byte))) << "byte " << byte;
  }
}

TEST(Cp437Test, Utf8KeysInPiecesAndCharactersTheCodePageLacks) {
  struct Case {
    const char* name;
    std::vector<std::string> pieces;
    std::string cp437;
  };
  const Case cases[] = {
      {"e acute, u umlaut, one half, box corner",
       {"\xc3\xa9\xc3\xbc\xc2\xbd\xe2\x95\x94"},
       "\x82\x81\xab\xc9"},
      {"a character split between reads",
       {"a\xe2", "\x95",
        "\x90"
        "b"},
       "a\xcd"
       "b"},
      {"euro sign and an emoji", {"\xe2\x82\xac\xf0\x9f\x98\x80"}, "??"},
      {"a stray continuation byte",
       {"\x80"
        "x"},
       "?x"},
      {"a character cut short",
       {"\xc3"
        "A"},
       "?A"},
      {"a byte that starts nothing",
       {"\xff"
        "z"},
       "?z"},
      // The byte that breaks a character is the next key, whatever it is.
      {"C4 1",
       {"\xc4"
        "1"},
       "?1"},
      {"C4 Q, in two reads", {"\xc4", "Q"}, "?Q"},
      {"E2 94 Q",
       {"\xe2\x94"
        "Q"},
       "?Q"},
      {"a four-byte character broken by Enter", {"\xf0\x9f\x98\r"}, "?\r"},
      {"broken by the first byte of e acute", {"\xe2\xc3\xa9"}, "?\x82"},
      {"broken by a stray continuation byte after a whole one",
       {"\xc3\xa9\x80"},
       "\x82?"},
      {"e acute written in three bytes", {"\xe0\x83\xa9"}, "?"},
      {"A written in two bytes",
       {"\xc1\x81"
        "b"},
       "?b"},
  };
  for (const Case& c : cases) {
    Utf8Decoder decoder;
    std::string out;
    for (const std::string& piece : c.pieces) {
      Utf8ToCp437(&decoder, piece, &out);
    }
    EXPECT_EQ(out, c.cp437) << c.name;
  }
}

// A pause inside a character ends it as a broken one: "?" at once, and
// the bytes after the pause are taken afresh. Without a character
// pending a pause gives nothing.
TEST(Cp437Test, APauseInsideACharacterBreaksIt) {
  struct Case {
    const char* name;
    std::string before;  // the pause comes after these bytes
    std::string after;
    std::string cp437;
  };
  const Case cases[] = {
      {"a lead byte alone", "\xc4", "1", "?1"},
      {"two bytes of three", "\xe2\x94", "Q", "?Q"},
      {"its last byte after the pause", "\xe2\x95", "\x94", "??"},
      {"a whole character", "\xc3\xa9", "x", "\x82x"},
      {"plain keys", "a", "b", "ab"},
  };
  for (const Case& c : cases) {
    Utf8Decoder decoder;
    std::string out;
    Utf8ToCp437(&decoder, c.before, &out);
    Utf8CutShort(&decoder, &out);
    Utf8ToCp437(&decoder, c.after, &out);
    EXPECT_EQ(out, c.cp437) << c.name;
  }
}

}  // namespace
}  // namespace kavrel
