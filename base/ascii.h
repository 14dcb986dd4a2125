#ifndef KAVREL_BASE_ASCII_H_
#define KAVREL_BASE_ASCII_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace kavrel {

// The control characters the door and its files give a meaning to.
inline constexpr char kBell = 0x07;
inline constexpr char kEnter = 0x0D;   // carriage return: the Enter key
inline constexpr char kCtrlZ = 0x1A;   // ends a DOS text file
inline constexpr char kEscape = 0x1B;  // starts an ANSI sequence
inline constexpr char kDelete = 0x7F;

// True for the control characters 00h to 1Fh and 7Fh.
constexpr bool IsControlChar(char c) {
  return (c >= 0 && c < ' ') || c == kDelete;
}

// A control character as terminals name it, "^" and the character 40h
// away (ESC as ^[, Ctrl-L as ^L, 7Fh as ^?); any other byte as it is.
inline std::string CaretForm(char c) {
  if (!IsControlChar(c)) return std::string(1, c);
  return {'^', static_cast<char>(c ^ 0x40)};
}

// `text` with every control character in its CaretForm, so that it shows
// and does nothing on a screen.
inline std::string CaretText(std::string_view text) {
  std::string shown;
  for (char c : text) shown += CaretForm(c);
  return shown;
}

// "a" to "z" become capitals; every other byte stays as it is (no accented
// letters, no code page).
constexpr char UpperAscii(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// "A" to "Z" become small letters; every other byte stays as it is.
constexpr char LowerAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// `text` with UpperAscii applied to every byte.
inline std::string UpperAsciiText(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = UpperAscii(c);
  return result;
}

// `text` with LowerAscii applied to every byte.
inline std::string LowerAsciiText(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = LowerAscii(c);
  return result;
}

// `text` with its first byte in UpperAscii: a sentence's start.
inline std::string Capitalised(std::string_view text) {
  std::string result(text);
  if (!result.empty()) result[0] = UpperAscii(result[0]);
  return result;
}

constexpr bool IsDecimalDigit(char c) { return c >= '0' && c <= '9'; }

// The value of `text` when it is 1 to 9 decimal digits and nothing else.
constexpr bool ParseDecimal(std::string_view text, std::uint32_t* value) {
  constexpr std::size_t kMaxDigits = 9;
  if (text.empty() || text.size() > kMaxDigits) return false;
  std::uint32_t number = 0;
  for (char c : text) {
    if (!IsDecimalDigit(c)) return false;
    number = number * 10 + static_cast<std::uint32_t>(c - '0');
  }
  *value = number;
  return true;
}

}  // namespace kavrel

#endif  // KAVREL_BASE_ASCII_H_
