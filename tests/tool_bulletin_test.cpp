// kavrel-tool bulletin of the sample data, shown through a model of the
// caller's terminal: the bars, the widths, the pages, the SAUCE record;
// and a picture of its first page, drawn in headless Chromium.
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "gtest/gtest.h"
#include "platform/cp437.h"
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
  // Ctrl-Z that ends the display: nothing may wrap or scroll, and the
  // 80th column stays free on every row.
  std::vector<Screen> Show(const std::string& bytes, int rows) {
    ScreenModel screen(rows);
    screen.Feed(bytes.substr(0, bytes.find('\x1a')));
    EXPECT_FALSE(screen.Scrolled());
    EXPECT_FALSE(screen.Wrapped());
    std::vector<Screen> pages = screen.Pages();
    for (const Screen& page : pages) {
      for (const std::string& row : page.rows) EXPECT_EQ(row[79], ' ') << row;
    }
    return pages;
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
    if (!FileExists(dir_.File(c.prefix + ".STS"))) {
      WriteFile(dir_.File(c.prefix + ".STS"), StatsBytes({}));
    }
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
      // The last row stays free for the cursor, or the board's prompt.
      EXPECT_EQ(Row(pages[p], c.lines - 1), "") << name;
      for (int r = 0; r < c.lines; ++r) {
        std::string row = Row(pages[p], r);
        if (row.starts_with(" Question ")) {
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
      {{"html", "FILES"},
       1,
       "kavrel-tool: html: can't open stats file 'FILES.STS': No such file or "
       "directory"},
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

// The VGA colours of an ANSI terminal, normal then bright.
const char* const kVga[16] = {"#000", "#a00", "#0a0", "#a50", "#00a", "#a0a",
                              "#0aa", "#aaa", "#555", "#f55", "#5f5", "#ff5",
                              "#55f", "#f5f", "#5ff", "#fff"};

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
        text = platform::Cp437CharToUtf8(ch);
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
