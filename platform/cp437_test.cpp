/*
 * Checks the conversion between code page 437 and UTF-8 in both directions. Fixed cases pin down
 * chosen characters and malformed input, and a sweep over the 256 byte values compares the results
 * with iconv. Decoding goes through a Utf8Decoder that carries an unfinished character from one
 * call to the next, so separate inputs each get their own decoder.
 */
#include "platform/cp437.h"

#include <iconv.h>

#include <string>
#include <vector>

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

// glibc's own conversion, an independent source for the whole table.
std::string Iconv(const char* to, const char* from, std::string text) {
  iconv_t cd = iconv_open(to, from);
  EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1));
  // Four bytes is the longest UTF-8 character, so the output fits; the extra four keep the buffer
  // non-empty for empty text.
  std::string out(text.size() * 4 + 4, '\0');
  char* in = text.data();
  std::size_t in_left = text.size();
  char* put = out.data();
  std::size_t out_left = out.size();
  EXPECT_NE(iconv(cd, &in, &in_left, &put, &out_left),
            static_cast<std::size_t>(-1));
  iconv_close(cd);
  // iconv lowers out_left by what it wrote: for byte 0x82 the buffer is 8 bytes, 6 are left, and 2
  // are kept.
  out.resize(out.size() - out_left);
  return out;
}

TEST(Cp437Test, All256CharactersBothWaysAsGlibcConvertsThem) {
  for (int byte = 0; byte < 256; ++byte) {
    std::string cp437(1, static_cast<char>(byte));
    std::string utf8 = Iconv("UTF-8", "IBM437", cp437);
    EXPECT_EQ(Cp437ToUtf8(cp437), utf8) << byte;
    Utf8Decoder decoder;
    std::string back;
    Utf8ToCp437(&decoder, utf8, &back);
    EXPECT_EQ(back, cp437) << byte;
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
  };
  for (const Case& c : cases) {
    // Declared outside the loop over pieces, so that E2, 95 and 90 from three calls still join
    // into the single byte CD.
    Utf8Decoder decoder;
    std::string out;
    for (const std::string& piece : c.pieces) {
      Utf8ToCp437(&decoder, piece, &out);
    }
    EXPECT_EQ(out, c.cp437) << c.name;
  }
}

}  // namespace
}  // namespace kavrel::platform
