/*
 * Feeds small questionnaire files to the loader and compares the global question tables with
 * written-out expectations; it also checks the centring of text and the title lines. One table of
 * cases serves two tests: the first loads each file in one go, the second question by question
 * with the text released in between, and both must give the same questions. The tables are shared
 * by the whole process, so the fixture empties them around each of its tests, and they are emptied
 * again before each load.
 */
#include "questionnaire/model.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "terminal/screen_texts.h"
#include "tests/fixtures.h"

namespace kavrel {
namespace {

using testing::TempDir;
using testing::WriteFile;

struct ExpectedChoice {
  std::string text;
  int next;
};

struct ExpectedQuestion {
  std::vector<std::string> lines;
  std::vector<ExpectedChoice> choices;
};

// `questions[0]` is question 1. A non-empty `previous` leaves filled questions behind, so the case
// also shows that the next load starts afresh.
struct LoadCase {
  std::string name;
  std::string file;
  std::vector<ExpectedQuestion> questions;
  std::string previous = "";  // loaded first, when not empty
};

class QuestionnaireTest : public ::testing::Test {
 protected:
  void SetUp() override { ClearQuestionnaire(); }
  void TearDown() override { ClearQuestionnaire(); }

  // The ASSERT needs a function that returns void, and when it fails it leaves just this function,
  // not the calling test. ClearQuestionnaire has to come before LoadQuestionnaire, which counts on
  // empty questions.
  void Load(const std::string& bytes) {
    std::string name = dir_.File("POLL.QNR");
    WriteFile(name, bytes);
    platform::TextReader reader;
    Error err;
    ASSERT_TRUE(platform::OpenText(name, &reader, &err)) << err.message;
    ClearQuestionnaire();
    LoadQuestionnaire(&reader);
    platform::CloseText(&reader);
  }

  TempDir dir_;
};

// Copies each line, since the iterator hands out views into `QuestionText`, which must not be used
// once the text is released or loaded anew.
std::vector<std::string> ChainOf(const Question& question) {
  std::vector<std::string> lines;
  for (std::string_view line : question.Lines) {
    lines.push_back(std::string(line));
  }
  return lines;
}

// The heading and the empty line under it belong to no question and are passed over. The empty
// line after each choice block is its separator, while the one between "* Do you call" and "*
// every day?" counts as question text.
constexpr char kWorkedExample[] =
    "Poll for callers, spring\r\n"
    "\r\n"
    "* How old are you?\r\n"
    "+2, Under 30\r\n"
    "+2, 30 or over\r\n"
    "+0, I won't say\r\n"
    "\r\n"
    "* Do you call\r\n"
    "\r\n"
    "* every day?\r\n"
    "+0,Yes\r\n"
    "+0,No\r\n"
    "\r\n";

// A space after the comma stays in the choice text: "+2, Under 30" becomes "A) Under 30", but
// "+0,Yes" becomes "A)Yes".
std::vector<ExpectedQuestion> WorkedExampleLoaded() {
  return {
      {{"* How old are you?"},
       {{"A) Under 30", 2}, {"B) 30 or over", 2}, {"C) I won't say", 0}}},
      {{"* Do you call", "", "* every day?"}, {{"A)Yes", 0}, {"B)No", 0}}},
  };
}

// Works on its own copy of `text` and eats it from the front: each round moves the part before the
// first "\r\n" to the result, adds `line_end` and erases both. What follows the last line end is
// kept, so "a\r\nb" with "\r" gives "a\rb".
std::string WithLineEnds(std::string text, const std::string& line_end) {
  std::string result;
  std::size_t pos = 0;
  while ((pos = text.find("\r\n")) != std::string::npos) {
    result += text.substr(0, pos) + line_end;
    text.erase(0, pos + 2);
  }
  return result + text;
}

// The file gets all 51 questions but the expectation just 50, the number of places in the question
// table.
LoadCase FiftyOneQuestions() {
  LoadCase c{"51 questions: the 51st is not taken", "", {}};
  for (int q = 1; q <= 51; ++q) {
    c.file += "* Question " + std::to_string(q) + "\r\n+0,Yes\r\n\r\n";
    if (q <= 50) {
      c.questions.push_back(
          {{"* Question " + std::to_string(q)}, {{"A)Yes", 0}}});
    }
  }
  return c;
}

// Writes twelve choice lines and expects ten, lettered A to J, each leading to its own number so
// that a shifted entry would show. Question R behind them shows that the two dropped lines do not
// upset the separator or the next question.
LoadCase ElevenChoices() {
  LoadCase c{
      "more than ten choice lines: the first ten are kept", "* Q\r\n", {}};
  ExpectedQuestion question{{"* Q"}, {}};
  for (int i = 1; i <= 12; ++i) {
    c.file += "+" + std::to_string(i) + ",Choice " + std::to_string(i) + "\r\n";
    if (i <= 10) {
      std::string letter(1, static_cast<char>('A' + i - 1));
      question.choices.push_back({letter + ")Choice " + std::to_string(i), i});
    }
  }
  c.file += "\r\n* R\r\n+0,Yes\r\n\r\n";
  c.questions = {question, {{"* R"}, {{"A)Yes", 0}}}};
  return c;
}

// "+1234,Four" gives 234 and "+ab12,Mixed" gives 12, but "+2x,Letter" gives 0: digits count when
// they stand directly before the comma. In the first "* Lost" case that line is consumed as the
// separator, and "+2,New A" then starts a new block for the same question, which replaces Old A
// and Old B.
std::vector<LoadCase> LoadCases() {
  const std::string long_line = "* " + std::string(98, 'x');
  return {
      {"worked example", kWorkedExample, WorkedExampleLoaded()},
      {"lone CR line ends", WithLineEnds(kWorkedExample, "\r"),
       WorkedExampleLoaded()},
      {"lone LF line ends", WithLineEnds(kWorkedExample, "\n"),
       WorkedExampleLoaded()},
      {"no question-text line at all", "; comment\r\n\r\n+1,Stray\r\n\r\n", {}},
      {"empty line after the only text line is a text line",
       "* Q\r\n\r\n+0,Yes\r\n\r\n",
       {{{"* Q", ""}, {{"A)Yes", 0}}}}},
      {"100-character line is read as its first 80",
       long_line + "\r\n* next\r\n+1,Yes\r\n\r\n",
       {{{long_line.substr(0, 80), "* next"}, {{"A)Yes", 1}}}}},
      {"choice text keeps its further commas",
       "* Q\r\n+3,Red, green, blue\r\n\r\n",
       {{{"* Q"}, {{"A)Red, green, blue", 3}}}}},
      {"space, letter or plus before the comma gives 0",
       "* Q\r\n+2 ,Space\r\n+2x,Letter\r\n+,Plus\r\n\r\n",
       {{{"* Q"}, {{"A)Space", 0}, {"B)Letter", 0}, {"C)Plus", 0}}}}},
      {"only the digits in front of the comma count",
       "* Q\r\n+007,Zeros\r\n+ab12,Mixed\r\n+1234,Four\r\n\r\n",
       {{{"* Q"}, {{"A)Zeros", 7}, {"B)Mixed", 12}, {"C)Four", 234}}}}},
      {"choice line without a comma",
       "* Q\r\n+2 Yes\r\n\r\n",
       {{{"* Q"}, {{"A)", 0}}}}},
      {"ignored line between text and choices",
       "* Q\r\n; note\r\n+0,Yes\r\n\r\n",
       {{{"* Q"}, {{"A)Yes", 0}}}}},
      {"ignored lines after the separator",
       "* Q1\r\n+0,Yes\r\n\r\n; comment\r\n\r\n; more\r\n"
       "* Q2\r\n+1,No\r\n\r\n; end\r\n",
       {{{"* Q1"}, {{"A)Yes", 0}}}, {{"* Q2"}, {{"A)No", 1}}}}},
      {"question-text line right after a choice line is the separator",
       "* Q1\r\n+0,Old A\r\n+0,Old B\r\n* Lost\r\n+2,New A\r\n\r\n",
       {{{"* Q1"}, {{"A)New A", 2}}}}},
      {"question without choices",
       "* Q1\r\n; none\r\n* Q2\r\n+0,Yes\r\n\r\n",
       {{{"* Q1"}, {}}, {{"* Q2"}, {{"A)Yes", 0}}}}},
      {"question without choices after a load that had them",
       "* Q1\r\n; none\r\n",
       {{{"* Q1"}, {}}},
       "* P1\r\n+0,X\r\n+0,Y\r\n\r\n"},
      FiftyOneQuestions(),
      {"last choice line without separator",
       "* Q\r\n+0,Yes\r\n+0,No",
       {{{"* Q"}, {{"A)Yes", 0}, {"B)No", 0}}}}},
      {"last text line without separator",
       "* Q1\r\n+0,Yes\r\n\r\n* Q2",
       {{{"* Q1"}, {{"A)Yes", 0}}}, {{"* Q2"}, {}}}},
      ElevenChoices(),
      {"choice line before the first question is ignored",
       "+5,Stray\r\n\r\n* Q\r\n+0,Yes\r\n\r\n",
       {{{"* Q"}, {{"A)Yes", 0}}}}},
      {"Ctrl-Z ends the file",
       "* Q\r\n+0,Yes\r\n\r\n\x1a* Lost\r\n+0,No\r\n\r\n",
       {{{"* Q"}, {{"A)Yes", 0}}}}},
  };
}

// Question `q` as loaded is `expected`, which is empty past the last.
void ExpectQuestion(const std::string& name, int q,
                    const ExpectedQuestion& expected) {
  const Question& question = QuestionAt(q);
  EXPECT_EQ(ChainOf(question), expected.lines) << name << ", question " << q;
  EXPECT_EQ(question.ChoiceCount, expected.choices.size())
      << name << ", question " << q;
  // A wrong count does not stop the function, so the loop runs by the expected size, at most ten,
  // which stays inside the fixed `Choices` array.
  for (std::size_t i = 0; i < expected.choices.size(); ++i) {
    EXPECT_EQ(question.Choices[i].Text, expected.choices[i].text)
        << name << ", question " << q << ", choice " << i + 1;
    EXPECT_EQ(question.Choices[i].NextQuestion, expected.choices[i].next)
        << name << ", question " << q << ", choice " << i + 1;
  }
}

TEST_F(QuestionnaireTest, LoadsQuestionsAndChoices) {
  for (const LoadCase& c : LoadCases()) {
    if (!c.previous.empty()) Load(c.previous);
    Load(c.file);
    EXPECT_EQ(QuestionCount, c.questions.size()) << c.name;
    // Goes through all 50 places, not just the loaded ones, to catch a question left over from an
    // earlier load.
    for (int q = 1; q <= kMaxQuestions; ++q) {
      ExpectQuestion(c.name, q,
                     q <= static_cast<int>(c.questions.size())
                         ? c.questions[q - 1]
                         : ExpectedQuestion{});
    }
  }
}

// A report loads one question at a time and lets each one's text go
// before the next: every question must come out as the whole load has it,
// though a later choice block of a question is read only after the block
// that seemed to end it.
TEST_F(QuestionnaireTest, QuestionAtATimeGivesWhatTheWholeLoadGives) {
  for (const LoadCase& c : LoadCases()) {
    if (!c.previous.empty()) Load(c.previous);
    std::string name = dir_.File("POLL.QNR");
    WriteFile(name, c.file);
    platform::TextReader reader;
    Error err;
    // Opening also empties all 50 questions, which LoadNextQuestion requires before its first
    // call.
    ASSERT_TRUE(OpenQuestionnaireFile(name, &reader, &err)) << err.message;
    QuestionnaireLoad load(&reader);
    std::size_t loaded = 0;
    while (LoadNextQuestion(&load)) {
      ++loaded;
      ASSERT_EQ(QuestionCount, loaded) << c.name;
      // Stops at a surplus question before `loaded - 1` would index past the expected list.
      ASSERT_LE(loaded, c.questions.size()) << c.name;
      ExpectQuestion(c.name, QuestionCount, c.questions[loaded - 1]);
      ReleaseQuestionText();
      // The choices stay; only the text is let go.
      ExpectQuestion(c.name, QuestionCount,
                     {{}, c.questions[loaded - 1].choices});
    }
    platform::CloseText(&reader);
    EXPECT_EQ(loaded, c.questions.size()) << c.name;
  }
}

TEST_F(QuestionnaireTest, ClearReleasesAVeryLongQuestion) {
  // As many lines as would overflow the stack if they were released one
  // by one through a recursion.
  constexpr int kLines = 1000000;
  std::string file;
  // Each line takes three bytes in the file but two in `QuestionText`: its length and the "*".
  for (int i = 0; i < kLines; ++i) file += "*\r\n";
  Load(file + "+0,Yes\r\n\r\n");
  ASSERT_EQ(QuestionCount, 1);
  int length = 0;
  for (std::string_view line : QuestionAt(1).Lines) {
    EXPECT_EQ(line, "*");
    ++length;
  }
  EXPECT_EQ(length, kLines);

  ClearQuestionnaire();
  EXPECT_TRUE(QuestionAt(1).Lines.empty());
  EXPECT_EQ(QuestionAt(1).ChoiceCount, 0);
  EXPECT_EQ(QuestionCount, 0);
}

// The odd character falls to the right side: 77 - 12 = 65 spaces split into 32 and 33, and cutting
// 11 characters to 8 takes one from the front and two from the end.
TEST(CentreTextTest, CentresOrCutsToExactlyTheWidth) {
  struct Case {
    std::string name;
    std::string text;
    std::size_t width;
    char fill;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"odd margin goes right", "Twelve chars", 77, ' ',
       std::string(32, ' ') + "Twelve chars" + std::string(33, ' ')},
      {"fill character", "ab", 5, '*', "*ab**"},
      {"exact width", "abc", 3, '-', "abc"},
      {"empty text", "", 4, '.', "...."},
      {"longer text cut at both ends", "abcdefghij", 6, ' ', "cdefgh"},
      {"odd excess: the extra character goes from the end", "abcdefghijk", 8,
       ' ', "bcdefghi"},
      {"width 0", "abc", 0, ' ', ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CentreText(c.text, c.width, c.fill), c.expected) << c.name;
  }
}

TEST(QuestionnaireTitleTest, BuildsPlainAndColouredTitle) {
  InitScreenTexts();
  // The title has 77 characters between its brackets, so this text of 78 loses one. Its own
  // brackets show which: the "[" stays and the "]" goes.
  const std::string text78 = "[" + std::string(76, 'x') + "]";
  struct Case {
    std::string name;
    std::string title;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"centred text", "1)Favourite colour",
       "[" + std::string(30, ' ') + "Favourite colour" + std::string(31, ' ') +
           "]"},
      {"78 characters lose the last", "1)" + text78,
       "[" + text78.substr(0, 77) + "]"},
      {"empty text", "1)", "[" + std::string(77, ' ') + "]"},
  };
  for (const Case& c : cases) {
    BuildQuestionnaireTitle(c.title);
    EXPECT_EQ(QuestionnaireTitle, c.expected) << c.name;
    EXPECT_EQ(QuestionnaireTitleColour, "\x1b[1;44;33m" + c.expected) << c.name;
  }
}

}  // namespace
}  // namespace kavrel
