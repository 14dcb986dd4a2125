// kavrel-tool html of the sample data: valid for Debian's tidy, and opened
// in headless Chromium at 1280 and 360 pixels: bars as wide as their shares,
// the numbers in the text, no sideways scrolling, no error; screenshots.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "gtest/gtest.h"
#include "tests/browser.h"
#include "tests/fixtures.h"
#include "tests/harness.h"

namespace kavrel::testing {
namespace {

// Skips the test where `program` is missing, and fails it under CI.
#define REQUIRE_PROGRAM(found, program)                                        \
  if (!(found)) {                                                              \
    if (std::getenv("CI") != nullptr) FAIL() << program " is missing";         \
    GTEST_SKIP() << program " is not installed (apt-get install " program ")"; \
  }

// What the page tells the script: the widths, and each bar as a percentage
// of its track, by question and choice.
const char kMeasure[] = R"(
(() => {
  const out = [];
  out.push('scroll ' + document.documentElement.scrollWidth + ' ' +
           window.innerWidth);
  let right = 0;
  document.querySelectorAll('body *').forEach(e => {
    right = Math.max(right, e.getBoundingClientRect().right);
  });
  out.push('right ' + Math.ceil(right));
  document.querySelectorAll('section').forEach((section, q) => {
    const tracks = section.querySelectorAll('rect.track');
    section.querySelectorAll('rect.bar').forEach((bar, c) => {
      const share = bar.getBoundingClientRect().width /
                    tracks[c].getBoundingClientRect().width * 100;
      out.push('bar ' + (q + 1) + ' ' + (c + 1) + ' ' + share.toFixed(3));
    });
  });
  return out.join('\n');
})()
)";

// Holds the report of kMeasure once Parse has taken it apart. A width stays -1 when its line never
// came; scroll_width and viewport come from one line, so a report without it fails the viewport
// check.
struct Measured {
  int scroll_width = -1, viewport = -1, right = -1;
  // Keyed by question and choice, both counted from 1 as the script does. The value is the bar's
  // width as a percentage of its track.
  std::map<std::pair<int, int>, double> bars;
};

Measured Parse(const std::string& lines) {
  Measured m;
  std::istringstream in(lines);
  std::string word;
  // Reads word by word, so line ends don't matter and a word that is no keyword is passed over.
  // "bar 2 1 33.330" becomes bars[{2, 1}] = 33.33.
  while (in >> word) {
    if (word == "scroll") in >> m.scroll_width >> m.viewport;
    if (word == "right") in >> m.right;
    if (word == "bar") {
      int q = 0, c = 0;
      double share = 0;
      in >> q >> c >> share;
      m.bars[{q, c}] = share;
    }
  }
  return m;
}

// A PNG opens with an 8-byte signature, then the length and type of the IHDR chunk, then the width
// as four big-endian bytes at 16 to 19. The last two are enough up to 65535: 1280 is stored as 5
// and 0, and 5 << 8 | 0 gives 1280. Returns -1 for bytes that are no PNG.
int PngWidth(const std::string& png) {
  if (png.size() < 24 || png.substr(1, 3) != "PNG") return -1;
  // Without the casts a byte from 0x80 up would be negative where char is signed, and would spoil
  // the high bits of the sum.
  return (static_cast<unsigned char>(png[18]) << 8) |
         static_cast<unsigned char>(png[19]);
}

class ToolHtmlTest : public ::testing::Test {
 protected:
  // Runs before each test, so each gets a page made afresh in its own folder. A failed ASSERT here
  // keeps the test body from running.
  void SetUp() override {
    LaySampleResults(KAVREL_EXAMPLES_DIR, dir_);
    std::string out, err;
    ASSERT_EQ(RunTool(dir_.path(),
                      {"html", "BBSPOLL", "-o", dir_.File("bbspoll.html")},
                      &out, &err),
              0)
        << err;
    // With -o the page goes to the file alone; joining the two strings checks both streams at
    // once.
    EXPECT_EQ(out + err, "");
    page_ = ReadFile(dir_.File("bbspoll.html"));
  }
  TempDir dir_;
  // The page's bytes, for the text searches; tidy and the browser read the file itself.
  std::string page_;
};

TEST_F(ToolHtmlTest, SelfContainedAndValid) {
  // Nothing that would load another file, and no script.
  for (const char* outside :
       {"src=", "href=", "url(", "@import", "<script", "<link"}) {
    EXPECT_EQ(page_.find(outside), std::string::npos) << outside;
  }
  // The code-page-437 texts are UTF-8, and the numbers are text.
  EXPECT_NE(page_.find("<meta charset=\"utf-8\">"), std::string::npos);
  EXPECT_NE(page_.find("<title>How do you reach us?</title>"),
            std::string::npos);
  // The percentage is of those who reached the question, not of all callers: 66 of 99 is 66.67%,
  // where 66 of 100 would be 66.00%.
  EXPECT_NE(page_.find("<tr><th scope=\"row\">B) 9600 or 14400 bit/s</th>"
                       "<td>66</td><td>66.67%</td></tr>"),
            std::string::npos);
  EXPECT_NE(page_.find("<p class=\"reach\">Reached by 99 of 100.</p>"),
            std::string::npos);
  const char* tidy = "/usr/bin/tidy";
  // The macro returns from the test when it skips, so the checks above still count where tidy is
  // not installed.
  REQUIRE_PROGRAM(access(tidy, X_OK) == 0, "tidy");
  DoorOptions options;
  options.binary = tidy;
  // -q drops tidy's chatter and -e asks for the errors and warnings only, so a valid page gives no
  // output at all.
  options.args = {"-q", "-e", dir_.File("bbspoll.html")};
  std::string err, out;
  // tidy exits with 1 for warnings and 2 for errors, so 0 means it had neither.
  EXPECT_EQ(RunDoorToEnd(dir_.path(), options, &err, &out), 0) << err << out;
  EXPECT_EQ(err + out, "");
}

TEST_F(ToolHtmlTest, InChromiumAtDesktopAndPhoneWidths) {
  REQUIRE_PROGRAM(!Browser::Find().empty(), "chromium");
  // The shares of the sample's 100 callers, by question and choice.
  const std::map<std::pair<int, int>, double> shares = {
      {{1, 1}, 99.0},  {{1, 2}, 1.0},  {{1, 3}, 0.0},  {{2, 1}, 33.33},
      {{2, 2}, 66.67}, {{2, 3}, 0.0},  {{3, 1}, 100},  {{3, 2}, 0.0},
      {{3, 3}, 0.0},   {{4, 1}, 50.0}, {{4, 2}, 50.0}, {{4, 3}, 0.0}};
  struct Case {
    int width;
    bool phone;
    const char* picture;
  };
  for (const Case& c :
       {Case{1280, false, "html-1280.png"}, Case{360, true, "html-360.png"}}) {
    std::string name = std::to_string(c.width) + " px";
    Browser browser;
    std::string error, value, png;
    ASSERT_TRUE(browser.Start(&error)) << error;
    ASSERT_TRUE(browser.Open("file://" + dir_.File("bbspoll.html"), c.width,
                             800, c.phone, &error))
        << error;
    ASSERT_TRUE(browser.Evaluate(kMeasure, &value, &error)) << error;
    Measured m = Parse(value);
    EXPECT_EQ(m.viewport, c.width) << name;
    EXPECT_LE(m.scroll_width, c.width) << name << ": scrolls sideways";
    // The script takes the furthest right edge of the elements in the body, rounded up. This also
    // finds an element that sticks out without making the document scroll.
    EXPECT_LE(m.right, c.width) << name << ": something sticks out";
    // Equal sizes here, and each expected key found below, together mean that the page has exactly
    // these bars.
    EXPECT_EQ(m.bars.size(), shares.size()) << name;
    for (const auto& [at, share] : shares) {
      // Must come before m.bars[at], which would insert 0 for a missing bar and so let it pass
      // where the share is 0.0.
      ASSERT_TRUE(m.bars.contains(at)) << name;
      EXPECT_NEAR(m.bars[at], share, 0.05)
          << name << ", question " << at.first << ", choice " << at.second;
    }
    ASSERT_TRUE(browser.Evaluate("document.body.innerText", &value, &error))
        << error;
    // innerText puts a tab between the cells of a table row, hence the \t in the expected rows.
    for (const char* text :
         {"How do you reach us?", "100 callers have answered.",
          "Reached by 99 of 100.", "Reached by 1 of 100.",
          "A) By modem, over the telephone line\t99\t99.00%",
          "B) 9600 or 14400 bit/s\t66\t66.67%", "A) 33.33% (33)",
          "C) 0.00% (0)"}) {
      EXPECT_NE(value.find(text), std::string::npos) << name << ": " << text;
    }
    ASSERT_TRUE(browser.Screenshot(&png, &error)) << error;
    EXPECT_EQ(PngWidth(png), c.width) << name;
    // The message is built only when the check fails, that is, when there is a first error to
    // show.
    EXPECT_TRUE(browser.errors().empty())
        << name << ": " << browser.errors()[0];
    // The pictures go outside dir_, so that they outlast the test's folder. A folder that exists
    // already is no error.
    std::filesystem::create_directories(KAVREL_PICTURES_DIR);
    WriteFile(std::string(KAVREL_PICTURES_DIR) + "/" + c.picture, png);
  }
}

}  // namespace
}  // namespace kavrel::testing
