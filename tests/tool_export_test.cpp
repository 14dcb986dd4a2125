// kavrel-tool export of the files that real answerings through the built
// door leave behind: CSV per RFC 4180, in UTF-8.
#include <filesystem>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "tests/fixtures.h"
#include "tests/harness.h"

namespace kavrel::testing {
namespace {

// Quotes and commas in the texts, and an e acute in code page 437.
const char kExtraQnr[] =
    "* Which \"extra\" do you want?\r\n"
    "+2,Games, \"door\" ones\r\n"
    "+2,Files\r\n"
    "+0,Caf\x82 corner\r\n"
    "\r\n"
    "* Why?\r\n"
    "+0,\"Fun\"\r\n"
    "+0,Other, really\r\n"
    "\r\n";

class ToolExportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(dir_.File("kavrel.mnu"), "+1-Extras\r\nEXTRA\r\n");
    WriteFile(dir_.File("EXTRA.QNR"), kExtraQnr);
  }
  void Answer(const std::string& name, const std::string& answers) {
    ASSERT_TRUE(AnswerAsCaller(dir_.path(), name, answers)) << name;
  }
  TempDir dir_;
};

TEST_F(ToolExportTest, CountsAndResponsesOfRealAnswerings) {
  Answer("Ann", "aa");
  Answer("Bob", "c");
  std::string out, err;
  ASSERT_EQ(RunTool(dir_.path(), {"export", "EXTRA"}, &out, &err), 0) << err;
  EXPECT_EQ(err, "");
  EXPECT_EQ(out,
            "question,choice,text,count,percent,reached,answerings\r\n"
            "1,A,\"Games, \"\"door\"\" ones\",1,50.00,2,2\r\n"
            "1,B,Files,0,0.00,2,2\r\n"
            "1,C,Caf\xc3\xa9 corner,1,50.00,2,2\r\n"
            "2,A,\"\"\"Fun\"\"\",1,100.00,1,2\r\n"
            "2,B,\"Other, really\",0,0.00,1,2\r\n");

  // The second response took the first one's place; that one moved to
  // the end. Bob's walk did not pass question 2.
  ASSERT_EQ(RunTool("/", {"export", "--responses", "-D", dir_.path(), "EXTRA"},
                    &out, &err),
            0)
      << err;
  EXPECT_EQ(err, "");
  EXPECT_EQ(out,
            "Q1,Q2\r\n"
            "C,\r\n"
            "A,A\r\n");
}

TEST_F(ToolExportTest, CallersWhoReachedQuestionsOnALoop) {
  // Question 2 leads back to question 1: the sums count answers, not
  // callers; only the response records tell who reached what.
  WriteFile(dir_.File("kavrel.mnu"), "+1-Loop\r\nLOOP\r\n");
  WriteFile(dir_.File("LOOP.QNR"),
            "* Rate an area?\r\n+2,Files\r\n+2,Games\r\n\r\n"
            "* Another?\r\n+1,Yes\r\n+0,No\r\n\r\n");
  Answer("Ann", "aaab");
  Answer("Bob", "bb");
  std::string out, err;
  ASSERT_EQ(RunTool(dir_.path(), {"export", "LOOP"}, &out, &err), 0) << err;
  EXPECT_EQ(out,
            "question,choice,text,count,percent,reached,answerings\r\n"
            "1,A,Files,2,66.67,2,2\r\n"
            "1,B,Games,1,33.33,2,2\r\n"
            "2,A,Yes,1,33.33,2,2\r\n"
            "2,B,No,2,66.67,2,2\r\n");
  // Without records, the exclusion list counts the callers, and who
  // reached a question on the loop is not known.
  std::filesystem::remove(dir_.File("LOOP.RSP"));
  ASSERT_EQ(RunTool(dir_.path(), {"export", "LOOP"}, &out, &err), 0) << err;
  EXPECT_EQ(out,
            "question,choice,text,count,percent,reached,answerings\r\n"
            "1,A,Files,2,66.67,,2\r\n"
            "1,B,Games,1,33.33,,2\r\n"
            "2,A,Yes,1,33.33,,2\r\n"
            "2,B,No,2,66.67,,2\r\n");
  std::filesystem::remove(dir_.File("LOOP.XCL"));
  ASSERT_EQ(RunTool(dir_.path(), {"export", "LOOP"}, &out, &err), 0) << err;
  EXPECT_TRUE(out.ends_with("2,B,No,2,66.67,,\r\n")) << out;
}

TEST_F(ToolExportTest, AnUnansweredPollShowsZerosAMissingQuestionnaireFails) {
  // Nobody has answered EXTRA yet: it has no data files at all.
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int exit_code;
    std::string out;  // what standard output holds, or "" for nothing
    std::string err;
  };
  const Case cases[] = {
      {"export",
       {"export", "EXTRA"},
       0,
       "2,B,\"Other, really\",0,0.00,0,0\r\n",
       ""},
      {"export --responses",
       {"export", "EXTRA", "--responses"},
       0,
       "Q1,Q2\r\n",
       ""},
      {"bulletin", {"bulletin", "EXTRA", "--plain"}, 0, " Results of ", ""},
      {"html",
       {"html", "EXTRA"},
       0,
       "<p class=\"reach\">Reached by 0 of 0.</p>",
       ""},
      {"no questionnaire",
       {"export", "NONE"},
       1,
       "",
       "kavrel-tool: export: can't open questionnaire file 'NONE.QNR': No "
       "such file or directory\n"},
      {"no questionnaire, html",
       {"html", "NONE"},
       1,
       "",
       "kavrel-tool: html: can't open questionnaire file 'NONE.QNR': No "
       "such file or directory\n"},
  };
  for (const Case& c : cases) {
    std::string out, err;
    EXPECT_EQ(RunTool(dir_.path(), c.args, &out, &err), c.exit_code) << c.name;
    EXPECT_EQ(err, c.err) << c.name;
    if (c.out.empty()) {
      EXPECT_EQ(out, "") << c.name;
    } else {
      EXPECT_NE(out.find(c.out), std::string::npos) << c.name << ":\n" << out;
    }
  }
  std::string out, err;
  ASSERT_EQ(RunTool(dir_.path(), {"bulletin", "EXTRA"}, &out, &err), 0);
  EXPECT_NE(out.find(" 0 callers have answered."), std::string::npos);
  // Reading made no data file.
  for (const char* made : {"EXTRA.STS", "EXTRA.XCL", "EXTRA.RSP"}) {
    EXPECT_FALSE(FileExists(dir_.File(made))) << made;
  }
  // Once callers have answered, a missing response file is one that the
  // questionnaire does not keep, or one that was lost.
  WriteFile(dir_.File("EXTRA.STS"), StatsBytes({{{1, 1}, 1}}));
  EXPECT_EQ(
      RunTool(dir_.path(), {"export", "EXTRA", "--responses"}, &out, &err), 1);
  EXPECT_EQ(err,
            "kavrel-tool: export: can't open response file 'EXTRA.RSP': No "
            "such file or directory\n");
  EXPECT_EQ(out, "");
}

TEST_F(ToolExportTest, ControlCharactersShowInCaretFormInTheCsvAndThePage) {
  WriteFile(dir_.File("kavrel.mnu"), "+1-Bell\x07s\r\nCTRL\r\n");
  WriteFile(dir_.File("CTRL.QNR"),
            std::string("* Clear\x1b[2J?\r\n+0,Yes\x07") + '\0' +
                "\r\n+0,N\to\r\n\r\n");
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> shown;
    std::string allowed;  // the control characters of the format itself
  };
  const Case cases[] = {
      {{"export", "CTRL"}, {"1,A,Yes^G^@,0,", "1,B,N^Io,0,"}, "\r\n"},
      {{"html", "CTRL"},
       {"<title>Bell^Gs</title>", "<p>Clear^[[2J?</p>",
        "<th scope=\"row\">A) Yes^G^@</th>", "<th scope=\"row\">B) N^Io</th>"},
       "\n"},
  };
  for (const Case& c : cases) {
    std::string out, err;
    ASSERT_EQ(RunTool(dir_.path(), c.args, &out, &err), 0) << c.args[0] << err;
    for (const std::string& text : c.shown) {
      EXPECT_NE(out.find(text), std::string::npos) << c.args[0] << ": " << text;
    }
    for (char ch : out) {
      EXPECT_TRUE(ch < 0 || ch >= ' ' ||
                  c.allowed.find(ch) != std::string::npos)
          << c.args[0] << ": " << int{ch};
    }
  }
}

TEST_F(ToolExportTest, DamagedResponseFile) {
  std::string records(50, '\0');
  records[0] = 2;
  records += std::string(50, '\0');
  records[51] = 11;  // the second record's answer to question 2
  WriteFile(dir_.File("EXTRA.RSP"), records);
  std::string out, err;
  EXPECT_EQ(
      RunTool(dir_.path(), {"export", "EXTRA", "--responses"}, &out, &err), 1);
  EXPECT_EQ(err,
            "kavrel-tool: export: EXTRA.RSP: record 2 holds 11 for question "
            "2, which is no choice\n");
  EXPECT_EQ(out, "");

  // A record cut short is left out, with a warning.
  WriteFile(dir_.File("EXTRA.RSP"), records.substr(0, 60));
  EXPECT_EQ(
      RunTool(dir_.path(), {"export", "EXTRA", "--responses"}, &out, &err), 0);
  EXPECT_EQ(out, "Q1,Q2\r\nB,\r\n");
  EXPECT_EQ(err,
            "kavrel-tool: export: warning: 'EXTRA.RSP' ends in a part of a "
            "record, 10 bytes, which is left out\n");
}

}  // namespace
}  // namespace kavrel::testing
