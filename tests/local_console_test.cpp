// The sysop's console in the character set of its locale: code page 437
// texts shown as UTF-8 on a UTF-8 console, while the caller's line and the
// report file keep their bytes.
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "tests/fixtures.h"
#include "tests/harness.h"

namespace kavrel::testing {
namespace {

// é, ü, ½ and a box: the same letters in code page 437 and in UTF-8.
const char kQuestion437[] = "* Caf\x82 or th\x82?";
const char kQuestionUtf8[] = "* Caf\xc3\xa9 or th\xc3\xa9?";
// The literal is split after the escape because b and e are hex digits: joined up, \x81be would be
// read as one escape, too large for a char.
const char kChoice437[] =
    "\x81"
    "ber-strong \xab cup";
const char kChoiceUtf8[] =
    "\xc3\xbc"
    "ber-strong \xc2\xbd cup";
const char kBox437[] = "\xda\xc4\xbf box \xb3";
// A box byte of code page 437 takes three bytes here: \xda alone becomes \xe2\x94\x8c.
const char kBoxUtf8[] = "\xe2\x94\x8c\xe2\x94\x80\xe2\x94\x90 box \xe2\x94\x82";

bool Holds(const std::string& text, const char* part) {
  return text.find(part) != std::string::npos;
}

// gtest builds a new fixture for every test, so each starts in a folder of its own and finds no
// report left by another.
class LocalConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(dir_.File("kavrel.mnu"), "*1-Caf\x82 poll\r\nCAFE\r\n");
    WriteFile(dir_.File("CAFE.QNR"), std::string(kQuestion437) + "\r\n+0," +
                                         kChoice437 + "\r\n+0," + kBox437 +
                                         "\r\n\r\n");
    WriteFile(dir_.File("CAFE.STS"), std::string(1000, '\0'));
    WriteFile(dir_.File("lastuser.bbs"),
              UserRecordBytes("John Doe", 2400, false, 24));
  }
  TempDir dir_;
};

TEST_F(LocalConsoleTest, ViewShowsCodePage437InTheConsolesCharacterSet) {
  struct Case {
    const char* name;
    std::vector<std::string> env;
    bool utf8;
  };
  // LC_ALL outranks LANG, and a locale the machine lacks is still judged by the ending of its
  // name: xx_YY.UTF-8 gives UTF-8, while xx_YY.ISO-8859-1 leaves the bytes as they are.
  const Case cases[] = {
      {"LC_ALL UTF-8", {"LC_ALL=C.UTF-8"}, true},
      {"LANG UTF-8", {"LANG=C.UTF-8"}, true},
      {"locale not installed", {"LANG=xx_YY.UTF-8"}, true},
      {"LC_ALL C over LANG UTF-8", {"LANG=C.UTF-8", "LC_ALL=C"}, false},
      {"no locale", {}, false},
      {"Latin-1 locale not installed", {"LANG=xx_YY.ISO-8859-1"}, false},
  };
  for (const Case& c : cases) {
    DoorOptions options;
    // The poll is named in lower case though its files are in capitals; the door has to find them
    // all the same.
    options.args = {"-Vcafe"};
    options.close_stdin = true;
    options.env = c.env;
    std::string err, console;
    EXPECT_EQ(RunDoorToEnd(dir_.path(), options, &err, &console), 0) << c.name;
    EXPECT_EQ(err, "") << c.name;
    EXPECT_TRUE(Holds(console, c.utf8 ? kQuestionUtf8 : kQuestion437))
        << c.name << ": " << console;
    EXPECT_TRUE(Holds(console, c.utf8 ? kChoiceUtf8 : kChoice437)) << c.name;
    EXPECT_TRUE(Holds(console, c.utf8 ? kBoxUtf8 : kBox437)) << c.name;
  }
}

TEST_F(LocalConsoleTest, ReportFileKeepsCodePage437OnAUtf8Console) {
  DoorOptions options;
  options.args = {"-Wcafe"};
  options.close_stdin = true;
  options.env = {"LC_ALL=C.UTF-8"};
  std::string err, console;
  EXPECT_EQ(RunDoorToEnd(dir_.path(), options, &err, &console), 0);
  std::string report = ReadFile(dir_.File("CAFE.PRN"));
  EXPECT_TRUE(Holds(report, (std::string(kQuestion437) + "\n\r").c_str()));
  EXPECT_TRUE(Holds(report, (std::string(kChoice437) + "\n\r").c_str()));
  EXPECT_TRUE(Holds(report, (std::string(kBox437) + "\n\r").c_str()));
  // \xc3 begins the UTF-8 form of both é and ü and is no byte of the code page 437 texts, so
  // finding it would mean a text was converted. The box has no \xc3 in UTF-8; the check before
  // this one covers it.
  EXPECT_FALSE(Holds(report, "\xc3"));
}

TEST_F(LocalConsoleTest, EchoIsUtf8WhileTheCallerGetsCodePage437) {
  DoorOptions options;
  options.local_console = true;
  options.env = {"LC_ALL=C.UTF-8"};
  DoorProcess door(dir_.path(), options);
  ASSERT_TRUE(door.WaitFor("1)Caf\x82 poll\n\r"));
  // The caller's line and the console are separate streams, so both are waited for.
  ASSERT_TRUE(door.WaitForLocal("1)Caf\xc3\xa9 poll"));
  door.Type("1d");
  ASSERT_TRUE(door.WaitFor(std::string(kBox437) + "\n\r"));
  ASSERT_TRUE(door.WaitForLocal(kBoxUtf8));
  door.Type(" qq");
  EXPECT_EQ(door.WaitExit(), 0);
  // Checked after the exit, so that it covers what the door sent up to its end.
  EXPECT_FALSE(Holds(door.Received(), "\xc3"));
}

}  // namespace
}  // namespace kavrel::testing
