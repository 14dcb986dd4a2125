#ifndef KAVREL_BASE_CP437_H_
#define KAVREL_BASE_CP437_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace kavrel {

// The door's texts are in code page 437, the character set of board
// callers. Turns such text into UTF-8: bytes 80h to FFh become their
// letters, box lines and symbols; bytes below 80h stay as they are, so
// control characters and ANSI sequences pass unchanged.
std::string Cp437ToUtf8(std::string_view text);

// The UTF-8 form of one byte of code page 437.
std::string Cp437CharToUtf8(unsigned char byte);

// Where UTF-8 text read in pieces stands: a character may be split
// between two pieces.
struct Utf8Decoder {
  std::uint32_t CodePoint = 0;
  std::uint32_t Lowest = 0;  // below it the character is written too long
  int Pending = 0;           // continuation bytes still to come
};

// Appends the code page 437 form of `text`, the next piece of a UTF-8
// stream, to `out`. A character the code page lacks, or a malformed
// sequence (one written in more bytes than it needs among them), gives "?";
// bytes below 80h stay as they are. A byte that breaks a character short is not
// part of it: it is taken afresh, after the "?".
void Utf8ToCp437(Utf8Decoder* decoder, std::string_view text, std::string* out);

// The stream has paused inside a character, which is then broken: appends
// "?" for it to `out` when one is pending, and the next byte starts afresh.
void Utf8CutShort(Utf8Decoder* decoder, std::string* out);

}  // namespace kavrel

#endif  // KAVREL_BASE_CP437_H_
