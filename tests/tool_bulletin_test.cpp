// kavrel-tool bulletin of the sample data, shown through a model of the
// caller's terminal: the bars, the widths, the pages, the SAUCE record;
// and a picture of its first page, drawn in headless Chromium.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "base/cp437.h"
#include "gtest/gtest.h"
#include "tests/browser.h"
#include "tests/fixtures.h"
#include "tests/harness.h"
#include "tests/screen_model.h"

namespace kavrel::testing {
namespace {

using Screen = ShownScreen;

// Row `r` of a screen, trailing blanks cut.
std::string Row(const Screen& screen, int r) {
  const std::string& row = screen.rows[static_cast<std::size_t>(r)];
  return row.substr(0, row.find_last_not_of(' ') + 1);
}

// The SAUCE record as its published layout has it: the last 128 bytes of
// the file, after a Ctrl-Z (1Ah) that ends the data.
struct Sauce {
  std::string id, version, title, author, group, date;
  std::uint32_t file_size = 0;
  int data_type = -1, file_type = -1, columns = -1, lines = -1, comments = -1;
  bool eof_before = false;
};

unsigned Word(const std::string& b, std::size_t at) {
  return static_cast<unsigned char>(b[at]) |
         (static_cast<unsigned char>(b[at + 1]) << 8);
}

std::string Trimmed(const std::string& field) {
  std::size_t end = field.find_last_not_of(' ');
  return end == std::string::npos ? "" : field.substr(0, end + 1);
}

bool ReadSauce(const std::string& file, Sauce* sauce) {
  if (file.size() < 129) return false;
  std::size_t at = file.size() - 128;
  std::string r = file.substr(at);
  sauce->id = r.substr(0, 5);
  sauce->version = r.substr(5, 2);
  sauce->title = Trimmed(r.substr(7, 35));
  sauce->author = Trimmed(r.substr(42, 20));
  sauce->group = Trimmed(r.substr(62, 20));
  sauce->date = r.substr(82, 8);
  sauce->file_size = Word(r, 90) | (Word(r, 92) << 16);
  sauce->data_type = static_cast<unsigned char>(r[94]);
  sauce->file_type = static_cast<unsigned char>(r[95]);
  sauce->columns = static_cast<int>(Word(r, 96));
  sauce->lines = static_cast<int>(Word(r, 98));
  sauce->comments = static_cast<unsigned char>(r[104]);
  sauce->eof_before = file[at - 1] == '\x1a';
  return true;
}

// Today as SAUCE writes dates, CCYYMMDD.
std::string Today() {
  std::time_t now = std::time(nullptr);
  char date[16];
  std::strftime(date, sizeof date, "%Y%m%d", std::localtime(&now));
  return date;
}

// One choice as the caller sees it on a results page.
struct ShownChoice {
  std::string count, share;
  int halves = -1;    // the bar: a full block is two halves, DDh one
  std::string after;  // anything after the bar
};

// The choice rows of every question on the pages, by question and letter.
std::map<std::pair<int, char>, ShownChoice> ShownChoices(
    const std::vector<Screen>& pages) {
  std::map<std::pair<int, char>, ShownChoice> shown;
  int question = 0;
  for (const Screen& page : pages) {
    for (int r = 0; r < static_cast<int>(page.rows.size()); ++r) {
      std::string row = Row(page, r);
      if (row.starts_with(" Question ")) question = std::atoi(row.c_str() + 10);
      if (row.size() < 4 || row[0] != ' ' || row[2] != ')' || row[3] != ' ') {
        continue;
      }
      std::size_t percent = row.find("% ");
      if (percent == std::string::npos) percent = row.size() - 1;
      std::size_t share_start = row.rfind(' ', percent) + 1;
      std::size_t count_end = row.find_last_not_of(' ', share_start - 1) + 1;
      std::size_t count_start = row.rfind(' ', count_end - 1) + 1;
      ShownChoice choice;
      choice.count = row.substr(count_start, count_end - count_start);
      choice.share = row.substr(share_start, percent + 1 - share_start);
      choice.halves = 0;
      std::size_t i = percent + 2;
      for (; i < row.size(); ++i) {
        if (row[i] == '\xDB') {
          choice.halves += 2;
        } else if (row[i] == '\xDD') {
          choice.halves += 1;
        } else {
          break;
        }
      }
      if (i < row.size()) choice.after = row.substr(i);
      shown[{question, row[1]}] = choice;
    }
  }
  return shown;
}

// The VGA colours of an ANSI terminal, normal then bright.
const char* const kVga[16] = {"#000", "#a00", "#0a0", "#a50", "#00a", "#a0a",
                              "#0aa", "#aaa", "#555", "#f55", "#5f5", "#ff5",
                              "#55f", "#f5f", "#5ff", "#fff"};

class ToolBulletinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LaySampleResults(KAVREL_EXAMPLES_DIR, dir_);
    WriteFile(dir_.File("BIG.QNR"), "* Big?\r\n+0,Yes\r\n+0,No\r\n\r\n");
    WriteFile(dir_.File("BIG.STS"), StatsBytes({{{1, 1}, 32767}}));
  }

  std::string Bulletin(std::vector<std::string> options) {
    std::vector<std::string> args = {"bulletin", "-D", dir_.path(), "-o",
                                     dir_.File("OUT.ANS")};
    args.insert(args.end(), options.begin(), options.end());
    std::string out, err;
    EXPECT_EQ(RunTool("/", args, &out, &err), 0) << err;
    EXPECT_EQ(out + err, "");
    return ReadFile(dir_.File("OUT.ANS"));
  }

  // Shown on a terminal of 80 columns and `rows` rows, as far as the
  // Ctrl-Z that ends the display, by a board that pauses after every
  // `rows` - 1 lines, as boards that count lines do: the screen at each
  // pause, with the cursor on its free last row, and at the end. Nothing
  // may wrap, and the 80th column stays free on every row. Shown whole, on
  // a screen that holds all of it (a viewer, or a board's display without
  // pauses, scrolled back), no row is lost to a clear screen, and the
  // pauses show each of its rows once.
  std::vector<Screen> Show(const std::string& bytes, int rows,
                           CellColour normal = {}) {
    std::string display = bytes.substr(0, bytes.find('\x1a'));
    ScreenModel screen(rows, normal);
    std::vector<Screen> pauses;
    int lines = 0;
    for (char ch : display) {
      screen.Feed(std::string_view(&ch, 1));
      if (ch == '\n' && ++lines % (rows - 1) == 0) {
        pauses.push_back(screen.Shown());
        EXPECT_EQ(Row(pauses.back(), rows - 1), "");
        // The board's prompt on the free row, erased after the key.
        screen.Feed("[Hit a key]\r\x1b[K");
      }
    }
    if (lines % (rows - 1) != 0) pauses.push_back(screen.Shown());
    EXPECT_FALSE(screen.Wrapped());

    ScreenModel viewer(lines + 1, normal);
    viewer.Feed(display);
    EXPECT_EQ(viewer.Pages().size(), 1u) << "a clear after the first page";
    std::vector<std::string> whole = viewer.Rows();
    for (std::size_t p = 0; p < pauses.size(); ++p) {
      for (int r = 0; r < rows - 1; ++r) {
        std::size_t at = p * static_cast<std::size_t>(rows - 1) +
                         static_cast<std::size_t>(r);
        EXPECT_EQ(Row(pauses[p], r), at < whole.size() ? whole[at] : "")
            << "page " << p + 1 << ", row " << r;
      }
      for (const std::string& row : pauses[p].rows) {
        EXPECT_EQ(row[79], ' ') << row;
      }
    }
    return pauses;
  }

  TempDir dir_;
};

TEST_F(ToolBulletinTest, EveryBarIsAsLongAsItsShare) {
  struct Case {
    std::string prefix;
    int question;
    char letter;
    std::string count, share;
    int halves;  // of the 52 that the largest share of the question fills
  };
  const Case cases[] = {
      {"BBSPOLL", 1, 'A', "99", "99.00%", 52},
      {"BBSPOLL", 1, 'B', "1", "1.00%", 1},  // 1/99 of 52 halves: 0.53
      {"BBSPOLL", 1, 'C', "0", "0.00%", 0},
      {"BBSPOLL", 2, 'A', "33", "33.33%", 26},
      {"BBSPOLL", 2, 'B', "66", "66.67%", 52},
      {"BBSPOLL", 3, 'A', "1", "100.00%", 52},
      {"BBSPOLL", 3, 'B', "0", "0.00%", 0},
      {"BBSPOLL", 4, 'A', "50", "50.00%", 52},
      {"BBSPOLL", 4, 'B', "50", "50.00%", 52},
      {"BIG", 1, 'A', "32767", "100.00%", 52},
      {"BIG", 1, 'B', "0", "0.00%", 0},
  };
  std::map<std::string, std::map<std::pair<int, char>, ShownChoice>> shown;
  for (const std::string prefix : {"BBSPOLL", "BIG"}) {
    shown[prefix] = ShownChoices(Show(Bulletin({prefix}), 24));
  }
  for (const Case& c : cases) {
    std::string name = c.prefix + " " + std::to_string(c.question) + c.letter;
    ASSERT_TRUE(shown[c.prefix].contains({c.question, c.letter})) << name;
    const ShownChoice& choice = shown[c.prefix][{c.question, c.letter}];
    EXPECT_EQ(choice.count, c.count) << name;
    EXPECT_EQ(choice.share, c.share) << name;
    EXPECT_EQ(choice.halves, c.halves) << name;
    EXPECT_EQ(choice.after, "") << name;
  }
}

TEST_F(ToolBulletinTest, PagesFitTheScreenAndCarryTheHeading) {
  struct Case {
    std::string prefix;
    int lines;
    std::size_t pages;
    std::string answered;
  };
  const Case cases[] = {
      {"BBSPOLL", 24, 2, "100 callers have answered."},
      {"LONGPOLL", 24, 5, "0 callers have answered."},
      {"LONGPOLL", 10, 20, "0 callers have answered."},  // each split in two
      {"BIG", 6, 3, "32767 callers have answered."},
  };
  for (const Case& c : cases) {
    std::string name = c.prefix + " " + std::to_string(c.lines);
    std::vector<Screen> pages =
        Show(Bulletin({c.prefix, "--lines", std::to_string(c.lines)}), c.lines);
    ASSERT_EQ(pages.size(), c.pages) << name;
    int next_question = 1;
    for (std::size_t p = 0; p < pages.size(); ++p) {
      std::string top = Row(pages[p], 0);
      std::string page_text =
          "page " + std::to_string(p + 1) + " of " + std::to_string(c.pages);
      EXPECT_TRUE(top.ends_with(page_text)) << name << ": " << top;
      EXPECT_TRUE(Row(pages[p], 1).ends_with(c.answered)) << name;
      for (int r = 0; r < c.lines; ++r) {
        std::string row = Row(pages[p], r);
        if (row.starts_with(" Question ") && !row.ends_with(" (continued)")) {
          EXPECT_EQ(std::atoi(row.c_str() + 10), next_question++) << name;
        }
      }
    }
  }
  // With room enough, a question is never split: every page of the
  // 24-line bulletin of BBSPOLL begins with a question's heading.
  std::vector<Screen> pages = Show(Bulletin({"BBSPOLL"}), 24);
  for (const Screen& page : pages) {
    EXPECT_TRUE(Row(page, 3).starts_with(" Question "));
  }
}

// A questionnaire whose question q has sizes[q - 1].first text lines,
// "Text q.i", and sizes[q - 1].second choices, "Choice q.c", each leading
// to the next question.
std::string SizedQnr(const std::vector<std::pair<int, int>>& sizes) {
  std::string qnr;
  for (std::size_t q = 1; q <= sizes.size(); ++q) {
    std::string id = std::to_string(q) + ".";
    for (int i = 1; i <= sizes[q - 1].first; ++i) {
      qnr += "* Text " + id + std::to_string(i) + "\r\n";
    }
    std::string next = q < sizes.size() ? std::to_string(q + 1) : "0";
    for (int c = 1; c <= sizes[q - 1].second; ++c) {
      qnr += "+" + next + ",Choice ";
      qnr += id + std::to_string(c) + "\r\n";
    }
    qnr += "\r\n";
  }
  return qnr;
}

// The rows, in order, that the bulletin of SizedQnr(sizes) shows.
std::vector<std::string> SizedRows(
    const std::vector<std::pair<int, int>>& sizes) {
  std::vector<std::string> rows;
  for (std::size_t q = 1; q <= sizes.size(); ++q) {
    std::string id = std::to_string(q) + ".";
    rows.push_back((q < 10 ? " Question  " : " Question ") + std::to_string(q));
    for (int i = 1; i <= sizes[q - 1].first; ++i) {
      rows.push_back(" Text " + id + std::to_string(i));
    }
    for (int c = 1; c <= sizes[q - 1].second; ++c) {
      rows.push_back(std::string(" ") + static_cast<char>('A' + c - 1) +
                     ") Choice " + id + std::to_string(c));
    }
  }
  return rows;
}

// Luminance and contrast of two colours as WCAG defines them, from the
// VGA colours of an ANSI terminal, "#rgb".
double Luminance(const char* vga) {
  double sum = 0;
  const double weights[3] = {0.2126, 0.7152, 0.0722};
  for (int i = 0; i < 3; ++i) {
    double value = std::stoi(std::string(1, vga[i + 1]), nullptr, 16) / 15.0;
    value = value <= 0.03928 ? value / 12.92
                             : std::pow((value + 0.055) / 1.055, 2.4);
    sum += weights[i] * value;
  }
  return sum;
}

double Contrast(int a, int b) {
  double la = Luminance(kVga[a]), lb = Luminance(kVga[b]);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

TEST_F(ToolBulletinTest, EveryRowOfEveryPageIsSeenOnEveryTerminal) {
  WriteFile(dir_.File("CTRL.QNR"),
            "* Bell\x07 and \x1b[2Jclear\r\n+0,Tab\there\r\n"
            "+0,Back\x08space\x7f\r\n\r\n");
  WriteFile(dir_.File("ctrl.mnu"), "*1-Po\x0cll\r\nCTRL\r\n");
  struct Case {
    const char* name;
    std::string prefix;
    std::vector<std::pair<int, int>> sizes;  // of SizedQnr; none for CTRL
    std::vector<std::string> options;
    std::vector<std::string> page_tops;  // row 3 of each page starts so
    std::vector<std::string> rows;       // shown in this order
  };
  const std::vector<Case> cases = {
      {"one page", "ONE", {{1, 2}, {2, 3}}, {}, {" Question  1"}, {}},
      // Blocks of 14, 10, 18 and 5 lines on pages of 20 below the heading.
      {"four pages of uneven length",
       "FOUR",
       {{2, 10}, {1, 7}, {6, 10}, {1, 2}},
       {},
       {" Question  1", " Question  2", " Question  3", " Question  4"},
       {}},
      {"a question across a page break",
       "SPLIT",
       {{15, 10}, {1, 2}},
       {},
       {" Question  1", " Question  1 (continued)"},
       {}},
      {"control characters in the texts",
       "CTRL",
       {},
       {"--menu", dir_.File("ctrl.mnu")},
       {" Question  1"},
       {" Po^Lll", " Bell^G and ^[[2Jclear", " A) Tab^Ihere",
        " B) Back^Hspace^?"}},
  };
  const CellColour kLight = {0, 15};  // black on white
  for (const Case& c : cases) {
    if (!c.sizes.empty())
      WriteFile(dir_.File(c.prefix + ".QNR"), SizedQnr(c.sizes));
    std::vector<std::string> expected =
        c.sizes.empty() ? c.rows : SizedRows(c.sizes);
    for (bool plain : {false, true}) {
      std::string name = std::string(c.name) + (plain ? ", plain" : "");
      std::vector<std::string> args = {c.prefix};
      args.insert(args.end(), c.options.begin(), c.options.end());
      if (plain) args.push_back("--plain");
      std::string bytes = Bulletin(args);
      std::string display = bytes.substr(0, bytes.find('\x1a'));
      EXPECT_EQ(display.find_first_of("\x07\x08\x0c\x7f", 1), std::string::npos)
          << name;
      for (CellColour normal : {CellColour{}, kLight}) {
        std::vector<Screen> pages = Show(bytes, 24, normal);
        ASSERT_EQ(pages.size(), c.page_tops.size()) << name;
        std::vector<std::string> shown;
        for (std::size_t p = 0; p < pages.size(); ++p) {
          EXPECT_TRUE(Row(pages[p], 3).starts_with(c.page_tops[p]))
              << name << ": page " << p + 1 << ": " << Row(pages[p], 3);
          for (int r = 0; r < 23; ++r) shown.push_back(Row(pages[p], r));
        }
        std::size_t found = 0;
        for (const std::string& row : shown) {
          if (found < expected.size() && row.starts_with(expected[found])) {
            ++found;
          }
        }
        EXPECT_EQ(found, expected.size())
            << name << ": not shown: " << expected[found];
        // Every character stands out from the background it is drawn on.
        for (const Screen& page : pages) {
          for (std::size_t r = 0; r < page.rows.size(); ++r) {
            for (std::size_t col = 0; col < 80; ++col) {
              if (page.rows[r][col] == ' ') continue;
              CellColour cell = page.colours[r][col];
              EXPECT_GE(Contrast(cell.fg, cell.bg), 4.5)
                  << name << ": '" << page.rows[r][col] << "' at row " << r
                  << ", column " << col << ": " << cell.fg << " on " << cell.bg
                  << ", with the terminal's own colours " << normal.fg << " on "
                  << normal.bg;
            }
          }
        }
      }
    }
  }
}

TEST_F(ToolBulletinTest, HeadingTitleReachAndSauceRecord) {
  for (bool plain : {false, true}) {
    std::vector<std::string> options = {"BBSPOLL"};
    if (plain) options.push_back("--plain");
    std::string bytes = Bulletin(options);
    std::vector<Screen> pages = Show(bytes, 24);
    ASSERT_FALSE(pages.empty());
    EXPECT_TRUE(Row(pages[0], 0).starts_with(" How do you reach us?"));
    std::string text;
    for (const Screen& page : pages) {
      for (int r = 0; r < 24; ++r) text += Row(page, r) + "\n";
    }
    EXPECT_NE(text.find(" Question  2                                         "
                        "      reached by 99 of 100\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("reached by 1 of 100\n"), std::string::npos);

    std::size_t eof = bytes.find('\x1a');
    EXPECT_EQ(plain, bytes.find('\x1b') == std::string::npos);
    EXPECT_EQ(plain, bytes.find('#') != std::string::npos);

    Sauce sauce;
    ASSERT_TRUE(ReadSauce(bytes, &sauce));
    EXPECT_EQ(sauce.id, "SAUCE");
    EXPECT_EQ(sauce.version, "00");
    EXPECT_EQ(sauce.title, "How do you reach us?");
    std::string today = Today();
    EXPECT_TRUE(sauce.date == today || sauce.date < today) << sauce.date;
    EXPECT_EQ(sauce.date.substr(0, 6), today.substr(0, 6));
    EXPECT_TRUE(sauce.eof_before);
    EXPECT_EQ(sauce.file_size, eof);
    EXPECT_EQ(eof + 1 + 128, bytes.size());
    EXPECT_EQ(sauce.data_type, 1);              // character
    EXPECT_EQ(sauce.file_type, plain ? 0 : 1);  // ASCII or ANSi
    EXPECT_EQ(sauce.columns, 80);
    std::size_t line_ends = 0;
    for (std::size_t i = 0; i < eof; ++i) line_ends += bytes[i] == '\n';
    EXPECT_EQ(sauce.lines, static_cast<int>(line_ends));
    EXPECT_EQ(sauce.comments, 0);
  }
}

TEST_F(ToolBulletinTest, AQuestionnaireThatLoopsCountsAnswersAndCallers) {
  // FILES leads back to question 1: 4 callers rated 6 areas. Its sums are
  // answers; the exclusion list counts the callers.
  WriteFile(dir_.File("FILES.STS"), StatsBytes({{{1, 1}, 3},
                                                {{1, 2}, 2},
                                                {{1, 3}, 1},
                                                {{2, 1}, 6},
                                                {{3, 1}, 2},
                                                {{3, 2}, 4}}));
  WriteFile(dir_.File("FILES.XCL"), "Ann\r\nBob\r\nCy\r\nDi\r\n");
  std::vector<Screen> pages = Show(Bulletin({"FILES", "--plain"}), 24);
  ASSERT_FALSE(pages.empty());
  std::string info = Row(pages[0], 1);
  EXPECT_TRUE(info.starts_with(" Results of ")) << info;
  EXPECT_TRUE(info.ends_with(". 4 callers have answered.")) << info;
  std::vector<std::string> headings;
  for (const Screen& page : pages) {
    for (int r = 0; r < 24; ++r) {
      std::string row = Row(page, r);
      if (row.starts_with(" Question ")) headings.push_back(row);
    }
  }
  const std::vector<std::string> expected = {
      " Question  1" + std::string(51, ' ') + "answered 6 times",
      " Question  2" + std::string(51, ' ') + "answered 6 times",
      " Question  3" + std::string(51, ' ') + "answered 6 times"};
  EXPECT_EQ(headings, expected);
}

TEST_F(ToolBulletinTest, WrongCommandLinesAndMissingFiles) {
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    std::string message;  // the first line on standard error
  };
  const Case cases[] = {
      {{"bulletin"}, 2, "kavrel-tool: bulletin: no questionnaire prefix given"},
      {{"bulletin", "BBSPOLL", "--lines", "5"},
       2,
       "kavrel-tool: bulletin: --lines takes a number from 6 to 255, not '5'"},
      {{"html", "BBSPOLL", "--plain"},
       2,
       "kavrel-tool: html: unknown option '--plain'"},
      {{"bulletin", "NONE"},
       1,
       "kavrel-tool: bulletin: can't open questionnaire file 'NONE.QNR': No "
       "such file or directory"},
      {{"bulletin", "BBSPOLL", "--menu", "none.mnu"},
       1,
       "kavrel-tool: bulletin: can't open menu file 'none.mnu': No such file "
       "or directory"},
      {{"bulletin", "BBSPOLL", "-o", "no/such/folder/B.ANS"},
       1,
       "kavrel-tool: bulletin: can't write 'no/such/folder/B.ANS': No such "
       "file or directory"},
  };
  for (const Case& c : cases) {
    std::string out, err;
    EXPECT_EQ(RunTool(dir_.path(), c.args, &out, &err), c.exit_code)
        << c.message;
    EXPECT_EQ(err.substr(0, err.find('\n')), c.message);
    EXPECT_EQ(out, "");
  }
}

// The screen as a page of 9 x 16 pixel cells; the block characters are
// painted as the cell's colours, so the bars are solid.
std::string ScreenPage(const Screen& screen) {
  std::string html =
      "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><style>"
      "body{margin:0;background:#000}div{height:16px;white-space:nowrap}"
      "span{display:inline-block;width:9px;height:16px;overflow:hidden;"
      "vertical-align:top;font:15px/16px 'DejaVu Sans Mono',monospace}"
      "</style></head><body>";
  for (std::size_t r = 0; r < screen.rows.size(); ++r) {
    html += "<div>";
    for (std::size_t c = 0; c < screen.rows[r].size(); ++c) {
      auto ch = static_cast<unsigned char>(screen.rows[r][c]);
      std::string fg = kVga[screen.colours[r][c].fg];
      std::string bg = kVga[screen.colours[r][c].bg];
      std::string text;
      if (ch == 0xDB) {
        bg = fg;
      } else if (ch == 0xDD) {
        bg = "linear-gradient(to right," + fg + " 50%," + bg + " 50%)";
      } else if (ch == '<' || ch == '&') {
        text = ch == '<' ? "&lt;" : "&amp;";
      } else if (ch != ' ') {
        text = Cp437CharToUtf8(ch);
      }
      html += "<span style=\"color:" + fg + ";background:" + bg + "\">" + text +
              "</span>";
    }
    html += "</div>";
  }
  return html + "</body></html>";
}

int PngWidth(const std::string& png) {
  if (png.size() < 24 || png.substr(1, 3) != "PNG") return -1;
  return (static_cast<unsigned char>(png[18]) << 8) |
         static_cast<unsigned char>(png[19]);
}

TEST_F(ToolBulletinTest, PictureOfTheFirstPage) {
  if (Browser::Find().empty()) {
    if (std::getenv("CI") != nullptr) FAIL() << "chromium is not installed";
    GTEST_SKIP() << "chromium is not installed (apt-get install chromium)";
  }
  std::vector<Screen> pages = Show(Bulletin({"BBSPOLL"}), 24);
  ASSERT_FALSE(pages.empty());
  WriteFile(dir_.File("screen.html"), ScreenPage(pages[0]));
  Browser browser;
  std::string error, png;
  ASSERT_TRUE(browser.Start(&error)) << error;
  ASSERT_TRUE(browser.Open("file://" + dir_.File("screen.html"), 720, 384,
                           false, &error))
      << error;
  ASSERT_TRUE(browser.Screenshot(&png, &error)) << error;
  EXPECT_EQ(PngWidth(png), 720);
  EXPECT_TRUE(browser.errors().empty()) << browser.errors()[0];
  std::filesystem::create_directories(KAVREL_PICTURES_DIR);
  WriteFile(std::string(KAVREL_PICTURES_DIR) + "/bulletin.png", png);
}

}  // namespace
}  // namespace kavrel::testing
