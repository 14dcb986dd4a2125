/*
 * Turns a stream of terminal bytes into the grid of characters and colours a caller would see, so
 * that tests can compare screens instead of escape codes. Feed sends printable bytes to Put and
 * finished control sequences to Csi, which moves the cursor, erases, or passes colour changes to
 * Select. An unfinished sequence stays in sequence_ between calls, so output may be fed in pieces
 * cut anywhere. Characters and colours are kept in two parallel grids that have to be cleared and
 * scrolled together. A screen that is cleared while it shows something is saved, and Pages returns
 * those before the current one.
 */
#include "tests/screen_model.h"

#include <algorithm>
#include <cstdlib>

namespace kavrel::testing {
namespace {

constexpr char kEscape = 27;

// The first number of a CSI sequence's parameters, or `fallback`.
int FirstNumber(std::string_view parameters, int fallback) {
  // Without a semicolon the whole text is taken. "12;5" gives 12, while "" and ";5" give the
  // fallback, since their first field is empty.
  std::size_t end = parameters.find(';');
  std::string number(parameters.substr(0, end));
  if (number.empty()) return fallback;
  return std::atoi(number.c_str());
}

std::string Trimmed(const std::string& row) {
  std::size_t end = row.find_last_not_of(' ');
  return end == std::string::npos ? "" : row.substr(0, end + 1);
}

}  // namespace

// `rows` must be at least 1, because the cursor starts on row 0 and Put writes there unchecked.
ScreenModel::ScreenModel(int rows, CellColour normal)
    : normal_(normal),
      screen_(static_cast<std::size_t>(rows), std::string(kColumns, ' ')),
      colours_(static_cast<std::size_t>(rows),
               std::vector<CellColour>(kColumns, normal)),
      colour_(normal) {}

void ScreenModel::Feed(std::string_view bytes) {
  for (char ch : bytes) {
    if (!sequence_.empty()) {
      sequence_ += ch;
      if (sequence_.size() == 2 && ch != '[') {
        sequence_.clear();  // a two-byte escape: nothing this model shows
      } else if (sequence_.size() > 2 && ch >= 0x40 && ch <= 0x7E) {
        // Cuts off the escape and bracket in front and the final byte behind: of the seven bytes
        // of ESC[12;5H, the four in "12;5" remain. The view points into sequence_, which is
        // therefore cleared only after the call.
        Csi(std::string_view(sequence_).substr(2, sequence_.size() - 3), ch);
        sequence_.clear();
      }
      continue;
    }
    switch (ch) {
      case kEscape:
        sequence_ = ch;
        break;
      case '\r':
        column_ = 0;
        wrap_pending_ = false;
        break;
      case '\n':
      case '\v':
        LineFeed();
        break;
      case '\f':
        // Erasing leaves the cursor where it is, so a form feed needs the second call to bring it
        // home.
        Csi("2", 'J');
        Csi("", 'H');
        break;
      case '\b':
        if (column_ > 0) --column_;
        wrap_pending_ = false;
        break;
      case '\t':
        // Moves to the next multiple of eight, so column 3 goes to 8 and column 8 to 16, but never
        // past the last column.
        column_ = std::min(kColumns - 1, (column_ / 8 + 1) * 8);
        break;
      default:
        // Other control characters show nothing; every other byte is one
        // character of the terminal's character set.
        if (static_cast<unsigned char>(ch) >= 0x20 && ch != 0x7F) Put(ch);
        break;
    }
  }
}

// Filling the last column does not move the cursor on; the wrap waits for the next character. A
// row filled exactly and then ended by a carriage return and line feed thus gives no extra blank
// row and does not set wrapped_.
void ScreenModel::Put(char ch) {
  if (wrap_pending_) {
    wrapped_ = true;
    column_ = 0;
    LineFeed();
  }
  auto row = static_cast<std::size_t>(row_);
  auto column = static_cast<std::size_t>(column_);
  screen_[row][column] = ch;
  // Bold moves the foreground up by eight, so 3 is stored as 11; the background is left alone.
  colours_[row][column] = {bold_ ? colour_.fg + 8 : colour_.fg, colour_.bg};
  if (column_ == kColumns - 1) {
    wrap_pending_ = true;
  } else {
    ++column_;
  }
}

// Keeps the column, since only a carriage return resets it. On the bottom row the grid moves up
// instead of the cursor, and the top row is lost, not saved among the pages.
void ScreenModel::LineFeed() {
  wrap_pending_ = false;
  if (row_ + 1 < static_cast<int>(screen_.size())) {
    ++row_;
    return;
  }
  scrolled_ = true;
  screen_.erase(screen_.begin());
  screen_.emplace_back(kColumns, ' ');
  colours_.erase(colours_.begin());
  colours_.emplace_back(kColumns, normal_);
}

// A clear that ends a screen with something on it keeps that screen.
void ScreenModel::Clear() {
  bool blank = true;
  for (const std::string& line : screen_) {
    blank = blank && line == std::string(kColumns, ' ');
  }
  // Has to copy the grids before the loops below blank them. Only characters count as content: a
  // screen with nothing but coloured spaces is not kept.
  if (!blank) cleared_.push_back({screen_, colours_});
  for (std::string& line : screen_) line.assign(kColumns, ' ');
  for (auto& line : colours_) line.assign(kColumns, normal_);
}

// Applies the numbers from left to right, so "0;1;33" resets, turns bold on and then sets
// foreground 3. An empty field counts as 0, which makes an empty parameter list a full reset;
// numbers not handled here change nothing.
void ScreenModel::Select(std::string_view parameters) {
  std::string_view rest = parameters;
  for (;;) {
    int n = FirstNumber(rest, 0);
    if (n == 0) {
      colour_ = normal_;
      bold_ = false;
    } else if (n == 1) {
      bold_ = true;
    } else if (n >= 30 && n <= 37) {
      colour_.fg = n - 30;
    } else if (n >= 40 && n <= 47) {
      colour_.bg = n - 40;
    }
    std::size_t semicolon = rest.find(';');
    if (semicolon == std::string_view::npos) return;
    rest.remove_prefix(semicolon + 1);
  }
}

void ScreenModel::Csi(std::string_view parameters, char final_byte) {
  int rows = static_cast<int>(screen_.size());
  int n = FirstNumber(parameters, 1);
  wrap_pending_ = false;
  switch (final_byte) {
    case 'J':
      // Reads its parameter again because a missing one means 0 here, not the 1 that the cursor
      // moves take.
      if (FirstNumber(parameters, 0) == 2) Clear();
      break;
    case 'K':
      screen_[static_cast<std::size_t>(row_)].replace(
          static_cast<std::size_t>(column_),
          static_cast<std::size_t>(kColumns - column_),
          static_cast<std::size_t>(kColumns - column_), ' ');
      // Erased cells take the current background but the normal foreground, unlike a full clear,
      // which restores both to normal.
      std::fill(colours_[static_cast<std::size_t>(row_)].begin() + column_,
                colours_[static_cast<std::size_t>(row_)].end(),
                CellColour{normal_.fg, colour_.bg});
      break;
    case 'H':
    case 'f': {
      std::size_t semicolon = parameters.find(';');
      int column = semicolon == std::string_view::npos
                       ? 1
                       : FirstNumber(parameters.substr(semicolon + 1), 1);
      // Positions count from 1 in the sequence and from 0 here: "12;5" becomes row 11, column 4,
      // and no parameters mean the top left. Clamping keeps the cursor inside the grid that Put
      // indexes.
      row_ = std::clamp(n, 1, rows) - 1;
      column_ = std::clamp(column, 1, kColumns) - 1;
      break;
    }
    case 'A':
      row_ = std::max(0, row_ - n);
      break;
    case 'B':
      row_ = std::min(rows - 1, row_ + n);
      break;
    case 'C':
      column_ = std::min(kColumns - 1, column_ + n);
      break;
    case 'D':
      column_ = std::max(0, column_ - n);
      break;
    case 'm':
      Select(parameters);
      break;
    default:
      break;  // the rest leave the characters as they are
  }
}

std::vector<std::string> ScreenModel::Rows() const {
  std::vector<std::string> rows;
  for (const std::string& row : screen_) rows.push_back(Trimmed(row));
  return rows;
}

std::vector<std::string> ScreenModel::RowsToCursor() const {
  std::vector<std::string> rows = Rows();
  // The cursor's row is always inside the grid, so this can only shorten the list.
  rows.resize(static_cast<std::size_t>(row_) + 1);
  return rows;
}

// Cleared screens come first, in the order they were shown; the current one is always last, even
// when blank.
std::vector<ShownScreen> ScreenModel::Pages() const {
  std::vector<ShownScreen> pages = cleared_;
  pages.push_back(Shown());
  return pages;
}

// Compares only the last rows, with the final expected one on the cursor's row. Trailing spaces
// are ignored on both sides, so "Select: " matches a row read as "Select:".
bool ShowsAtCursor(const ScreenModel& screen,
                   const std::vector<std::string>& expected, std::string* why) {
  std::vector<std::string> rows = screen.RowsToCursor();
  // The size test has to come first: with more rows expected than there are, the start position
  // worked out below would lie before the beginning.
  bool shown = expected.size() <= rows.size() &&
               std::equal(expected.begin(), expected.end(),
                          rows.end() - static_cast<long>(expected.size()),
                          [](const std::string& want, const std::string& row) {
                            return Trimmed(want) == row;
                          });
  if (!shown) {
    *why = "the screen, down to the cursor's row:\n";
    for (const std::string& row : rows) *why += "|" + row + "\n";
    *why += "the rows expected to end there:\n";
    for (const std::string& row : expected) *why += "|" + row + "\n";
  }
  return shown;
}

}  // namespace kavrel::testing
