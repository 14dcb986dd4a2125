#ifndef KAVREL_TESTS_SCREEN_MODEL_H_
#define KAVREL_TESTS_SCREEN_MODEL_H_

// A caller's terminal as the tests see it: what a VT100 or ANSI terminal
// of 80 columns shows of the bytes that the door sent.

#include <string>
#include <string_view>
#include <vector>

namespace kavrel::testing {

// A character cell's colours as SGR sets them: 0..7, the foreground
// 8..15 when bold (bright). A terminal's own colours, which SGR 0 brings
// back, may be any of the 16: white (15) on black, or black on white.
struct CellColour {
  int fg = 7;
  int bg = 0;
};

// What one screen showed: its rows of 80 characters and their colours.
struct ShownScreen {
  std::vector<std::string> rows;
  std::vector<std::vector<CellColour>> colours;
};

// The screen of a terminal of `rows` rows of 80 columns. It keeps the
// characters and their colours (SGR 0, 1, 30..37, 40..47) and does what
// such a terminal does with the rest: CR, LF (scrolling at the bottom), BS,
// TAB, FF (clears the screen, as the terminals of board callers do), the CSI
// sequences that move the cursor and erase, and the wrap after the last
// column, which comes with the next character (a line of exactly 80
// characters and its line end take one row). Its own colours are
// `normal`.
class ScreenModel {
 public:
  explicit ScreenModel(int rows = 24, CellColour normal = {});

  void Feed(std::string_view bytes);

  // The rows as text, trailing blanks cut.
  std::vector<std::string> Rows() const;

  // The rows from the top down to the cursor's, that is what a caller
  // sees above and on the prompt the door waits at.
  std::vector<std::string> RowsToCursor() const;

  // Every screen that a clear ended with something on it, then the screen
  // as it is: the pages of a display file.
  std::vector<ShownScreen> Pages() const;

  // The screen as it is.
  ShownScreen Shown() const { return {screen_, colours_}; }

  // A line feed on the bottom row moved the screen up; a character went
  // on past the last column, onto the next row.
  bool Scrolled() const { return scrolled_; }
  bool Wrapped() const { return wrapped_; }

 private:
  void Put(char ch);
  void LineFeed();
  void Csi(std::string_view parameters, char final_byte);
  void Select(std::string_view parameters);  // SGR
  void Clear();

  static constexpr int kColumns = 80;
  CellColour normal_;
  std::vector<std::string> screen_;
  std::vector<std::vector<CellColour>> colours_;
  std::vector<ShownScreen> cleared_;
  CellColour colour_;
  bool bold_ = false;
  bool scrolled_ = false;
  bool wrapped_ = false;
  int row_ = 0;
  int column_ = 0;
  bool wrap_pending_ = false;
  std::string sequence_;  // an escape sequence not yet ended
};

// True when `expected`, rows of text, stands on the screen as the rows
// that end at the cursor's, one for one; fills `*why` when not.
bool ShowsAtCursor(const ScreenModel& screen,
                   const std::vector<std::string>& expected, std::string* why);

}  // namespace kavrel::testing

#endif  // KAVREL_TESTS_SCREEN_MODEL_H_
