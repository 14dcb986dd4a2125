/*
 * Plays a stream of terminal output onto a grid of cells, so that the screens it would show can be
 * looked at. Feed walks the bytes and hands characters to Put, colour and cursor sequences to
 * Sequence and line feeds to LineFeed. Clear and the end of Feed save the grid in `pages`; what
 * the model does not handle is noted in `faults` without stopping.
 */
#include "tests/ansi_screen.h"

#include <cstdlib>

namespace kavrel::testing {
namespace {

// An empty parameter counts as 0: "1;;40" gives 1, 0, 40, and empty text gives a single 0, so
// Sequence can read numbers[0] unchecked.
std::vector<int> Numbers(std::string_view params) {
  std::vector<int> numbers;
  std::string current;
  for (char c : params) {
    if (c == ';') {
      numbers.push_back(current.empty() ? 0 : std::atoi(current.c_str()));
      current.clear();
    } else {
      current += c;
    }
  }
  numbers.push_back(current.empty() ? 0 : std::atoi(current.c_str()));
  return numbers;
}

}  // namespace

AnsiScreen::AnsiScreen(int columns, int rows)
    : columns_(columns),
      rows_(rows),
      cells_(rows, std::vector<Cell>(columns)) {}

// A space on a coloured background counts as content.
bool AnsiScreen::Blank() const {
  for (const auto& row : cells_) {
    for (const Cell& cell : row) {
      if (cell.ch != ' ' || cell.bg != 0) return false;
    }
  }
  return true;
}

// The colours stay as they are. A blank screen is not kept, so a clear at the very start adds no
// page.
void AnsiScreen::Clear() {
  if (!Blank()) pages.push_back(cells_);
  cells_.assign(rows_, std::vector<Cell>(columns_));
  row_ = 0;
  column_ = 0;
}

void AnsiScreen::LineFeed() {
  if (row_ + 1 < rows_) {
    ++row_;
    return;
  }
  scrolled = true;
  cells_.erase(cells_.begin());
  cells_.emplace_back(columns_);
}

void AnsiScreen::Put(unsigned char ch) {
  // The wrap waits for the next character: in 80 columns the 80th leaves column_ at 80, and a CR
  // then still returns to the same row.
  if (column_ == columns_) {
    wrapped = true;
    column_ = 0;
    LineFeed();
  }
  cells_[row_][column_] = {ch, bold_ ? fg_ + 8 : fg_, bg_};
  ++column_;
  if (column_ > widest) widest = column_;
}

void AnsiScreen::Sequence(std::string_view params, char final) {
  std::vector<int> numbers = Numbers(params);
  if (final == 'm') {
    // "1;33;40" gives bold, colour 3 and background 0, which Put stores as bright colour 11.
    for (int n : numbers) {
      if (n == 0) {
        fg_ = 7;
        bg_ = 0;
        bold_ = false;
      } else if (n == 1) {
        bold_ = true;
      } else if (n >= 30 && n <= 37) {
        fg_ = n - 30;
      } else if (n >= 40 && n <= 47) {
        bg_ = n - 40;
      } else {
        faults.push_back("SGR " + std::to_string(n));
      }
    }
  } else if (final == 'J' && numbers[0] == 2) {
    Clear();
  } else if (final == 'H') {
    int row = numbers[0] > 0 ? numbers[0] - 1 : 0;
    int column = numbers.size() > 1 && numbers[1] > 0 ? numbers[1] - 1 : 0;
    row_ = row < rows_ ? row : rows_ - 1;
    column_ = column < columns_ ? column : columns_ - 1;
  } else {
    faults.push_back("ESC[" + std::string(params) + final);
  }
}

void AnsiScreen::Feed(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    auto ch = static_cast<unsigned char>(bytes[i]);
    if (ch == 0x1A) break;
    if (ch == 0x1B) {
      std::size_t end = i + 2;
      if (i + 1 >= bytes.size() || bytes[i + 1] != '[') {
        faults.push_back("ESC without [");
        continue;
      }
      while (end < bytes.size() &&
             ((bytes[end] >= '0' && bytes[end] <= '9') || bytes[end] == ';')) {
        ++end;
      }
      // A sequence cut off by the end of the data is dropped.
      if (end == bytes.size()) break;
      Sequence(bytes.substr(i + 2, end - i - 2), bytes[end]);
      i = end;
    } else if (ch == '\r') {
      column_ = 0;
    } else if (ch == '\n') {
      LineFeed();
    } else if (ch == '\f') {
      Clear();
    } else if (ch < 0x20) {
      faults.push_back("control byte " + std::to_string(ch));
    } else {
      Put(ch);
    }
  }
  if (!Blank()) pages.push_back(cells_);
}

std::string AnsiScreen::RowText(const std::vector<std::vector<Cell>>& page,
                                int r) {
  std::string text;
  for (const Cell& cell : page[r]) text += static_cast<char>(cell.ch);
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

}  // namespace kavrel::testing
