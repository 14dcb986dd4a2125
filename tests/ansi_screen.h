#ifndef KAVREL_TESTS_ANSI_SCREEN_H_
#define KAVREL_TESTS_ANSI_SCREEN_H_

#include <string>
#include <string_view>
#include <vector>

namespace kavrel::testing {

// One character cell: a code-page-437 byte and its colours (0..15, the
// bright ones 8..15).
struct Cell {
  unsigned char ch = ' ';
  int fg = 7;
  int bg = 0;
};

// A caller's terminal of `columns` x `rows`, as an ANSI board terminal
// behaves: CR, LF (scrolling at the bottom), FF and ESC[2J clear the screen
// and home the cursor, ESC[H moves it, ESC[...m sets the colours; a
// character after the last column wraps to the next line. A Ctrl-Z ends
// the display, as boards end a display file there. Every clear begins a new
// page; what a screen held when it was cleared, and at the end, is kept.
class AnsiScreen {
 public:
  AnsiScreen(int columns, int rows);

  // Shows a whole display file, from a blank screen.
  void Feed(std::string_view bytes);

  // The screens shown, each taken before its clear and at the end.
  std::vector<std::vector<std::vector<Cell>>> pages;

  bool scrolled = false;  // a line feed on the last row moved the screen up
  bool wrapped = false;   // a character went past the last column
  int widest = 0;         // the most columns a line took
  std::vector<std::string> faults;  // sequences this terminal does not know

  // Row `r` of `page` as its characters, trailing spaces dropped.
  static std::string RowText(const std::vector<std::vector<Cell>>& page, int r);

 private:
  void Clear();
  void Put(unsigned char ch);
  void LineFeed();
  void Sequence(std::string_view params, char final);
  bool Blank() const;

  int columns_;
  int rows_;
  int row_ = 0;
  int column_ = 0;
  int fg_ = 7;
  int bg_ = 0;
  bool bold_ = false;
  std::vector<std::vector<Cell>> cells_;
};

}  // namespace kavrel::testing

#endif  // KAVREL_TESTS_ANSI_SCREEN_H_
