#include "tests/screen_model.h"

#include <algorithm>
#include <cstdlib>

namespace kavrel::testing {
namespace {

constexpr char kEscape = 27;

// The first number of a CSI sequence's parameters, or `fallback`.
int FirstNumber(std::string_view parameters, int fallback) {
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

ScreenModel::ScreenModel(int rows)
    : screen_(static_cast<std::size_t>(rows), std::string(kColumns, ' ')) {}

void ScreenModel::Feed(std::string_view bytes) {
  for (char ch : bytes) {
    if (!sequence_.empty()) {
      sequence_ += ch;
      if (sequence_.size() == 2 && ch != '[') {
        sequence_.clear();  // a two-byte escape: nothing this model shows
      } else if (sequence_.size() > 2 && ch >= 0x40 && ch <= 0x7E) {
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
        Csi("2", 'J');
        Csi("", 'H');
        break;
      case '\b':
        if (column_ > 0) --column_;
        wrap_pending_ = false;
        break;
      case '\t':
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

void ScreenModel::Put(char ch) {
  if (wrap_pending_) {
    column_ = 0;
    LineFeed();
  }
  screen_[static_cast<std::size_t>(row_)][static_cast<std::size_t>(column_)] =
      ch;
  if (column_ == kColumns - 1) {
    wrap_pending_ = true;
  } else {
    ++column_;
  }
}

void ScreenModel::LineFeed() {
  wrap_pending_ = false;
  if (row_ + 1 < static_cast<int>(screen_.size())) {
    ++row_;
    return;
  }
  screen_.erase(screen_.begin());
  screen_.emplace_back(kColumns, ' ');
}

void ScreenModel::Csi(std::string_view parameters, char final_byte) {
  int rows = static_cast<int>(screen_.size());
  int n = FirstNumber(parameters, 1);
  wrap_pending_ = false;
  switch (final_byte) {
    case 'J':
      if (FirstNumber(parameters, 0) == 2) {
        for (std::string& line : screen_) line.assign(kColumns, ' ');
      }
      break;
    case 'K':
      screen_[static_cast<std::size_t>(row_)].replace(
          static_cast<std::size_t>(column_),
          static_cast<std::size_t>(kColumns - column_),
          static_cast<std::size_t>(kColumns - column_), ' ');
      break;
    case 'H':
    case 'f': {
      std::size_t semicolon = parameters.find(';');
      int column = semicolon == std::string_view::npos
                       ? 1
                       : FirstNumber(parameters.substr(semicolon + 1), 1);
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
    default:
      break;  // colours and the rest leave the characters as they are
  }
}

std::vector<std::string> ScreenModel::Rows() const {
  std::vector<std::string> rows;
  for (const std::string& row : screen_) rows.push_back(Trimmed(row));
  return rows;
}

std::vector<std::string> ScreenModel::RowsToCursor() const {
  std::vector<std::string> rows = Rows();
  rows.resize(static_cast<std::size_t>(row_) + 1);
  return rows;
}

bool ShowsAtCursor(const ScreenModel& screen,
                   const std::vector<std::string>& expected, std::string* why) {
  std::vector<std::string> rows = screen.RowsToCursor();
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
