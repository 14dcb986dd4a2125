/*
 * Runs ParseIni on whole texts and checks what it stores and what it refuses. One text mixes both
 * line endings, a byte order mark, comments and blanks; the table then gives one faulty text per
 * message.
 */
#include "base/ini.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace kavrel {
namespace {

TEST(IniTest, SectionsSettingsAndComments) {
  std::vector<IniEntry> entries;
  Error err;
  ASSERT_TRUE(
      ParseIni("\xEF\xBB\xBF; a network\r\n"
               "[Network]\r\n"
               "  Name =  fsx Net \r\n"
               "\r\n"
               "# members follow\n"
               "[ members ]\n"
               "21:1/100 = abc=\n"
               "path = C:\\bbs;x # all of it\n",
               &entries, &err))
      << err.message;
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].section, "network");
  EXPECT_EQ(entries[0].key, "name");
  EXPECT_EQ(entries[0].value, "fsx Net");
  EXPECT_EQ(entries[0].line, 3);
  EXPECT_EQ(entries[1].section, "members");
  EXPECT_EQ(entries[1].key, "21:1/100");
  // The first "=" ends the key; the rest is the value, as written.
  EXPECT_EQ(entries[1].value, "abc=");
  EXPECT_EQ(entries[1].line, 7);
  // A ";" or "#" inside a value is kept, since only the first character of a row makes it a
  // comment.
  EXPECT_EQ(entries[2].value, "C:\\bbs;x # all of it");
}

TEST(IniTest, FaultsNameTheirLine) {
  struct Case {
    const char* name;
    const char* text;
    const char* err;
  };
  const Case cases[] = {
      {"no section", "name = x\n", "1: a setting before the first [section]"},
      {"no equals", "[network]\nname x\n",
       "2: neither a [section] nor a setting KEY = VALUE"},
      {"open heading", "[network\n", "1: a section heading is a name in [ ]"},
      {"empty heading", "[  ]\n", "1: a section heading is a name in [ ]"},
      {"no key", "[network]\n = x\n", "2: a setting without a key"},
      {"twice", "[network]\nname = a\n\n[NETWORK]\nNAME = b\n",
       "5: 'name' is given twice in [network]"},
  };
  for (const Case& c : cases) {
    std::vector<IniEntry> entries;
    Error err;
    EXPECT_FALSE(ParseIni(c.text, &entries, &err)) << c.name;
    EXPECT_EQ(err.message, c.err) << c.name;
  }
}

}  // namespace
}  // namespace kavrel
