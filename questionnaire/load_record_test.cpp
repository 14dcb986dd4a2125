/*
 * Checks the loader's line-by-line record, and that asking for one does not change what is loaded.
 * The questionnaire lives in global state, so each test goes through Load, which clears it and
 * reads a file written to a temporary directory. Snapshot then copies that state, so that two
 * loads can be compared.
 */
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "questionnaire/model.h"
#include "tests/fixtures.h"

namespace kavrel {
namespace {

using testing::TempDir;
using testing::WriteFile;

// With a null `record` the loader notes nothing. The clearing is needed because questions are
// numbered on from the current count: a second load would otherwise start after the first one's
// last question.
void Load(const std::string& path, LoadRecord* record) {
  platform::TextReader reader;
  Error err;
  ASSERT_TRUE(platform::OpenText(path, &reader, &err)) << err.message;
  ClearQuestionnaire();
  LoadQuestionnaire(&reader, record);
  platform::CloseText(&reader);
}

struct Loaded {
  int count;
  std::vector<std::string> choices;  // "q:text>next", in order
  std::vector<std::string> lines;    // "q:line"
};

// Goes through all the question slots, not just those counted, so a choice or line left beyond the
// count shows up too.
Loaded Snapshot() {
  Loaded loaded{QuestionCount, {}, {}};
  for (int q = 1; q <= kMaxQuestions; ++q) {
    const Question& question = QuestionAt(q);
    for (int c = 0; c < question.ChoiceCount; ++c) {
      loaded.choices.push_back(
          std::to_string(q) + ":" + question.Choices[c].Text.str() + ">" +
          std::to_string(question.Choices[c].NextQuestion));
    }
    for (std::string_view line : question.Lines) {
      // Copied, since the next load's clearing frees the text these views point into.
      loaded.lines.push_back(std::to_string(q) + ":" + std::string(line));
    }
  }
  return loaded;
}

TEST(LoadRecordTest, SaysWhatTheLoaderDidWithEachLine) {
  TempDir dir;
  std::string path = dir.File("T.QNR");
  WriteFile(path,
            "+0,stray\r\n"     // 1: no question yet
            "\r\n"             // 2: its separator
            "* One\r\n"        // 3
            "\r\n"             // 4: an empty text line of question 1
            "+2,Go\r\n"        // 5
            "* Two\r\n"        // 6: the separator, lost
            "+0,Again\r\n"     // 7: a new block for question 1
            "\r\n"             // 8: its separator
            "; comment\r\n"    // 9
            "* Two again\r\n"  // 10
            "+0,A\r\n+0,B\r\n+0,C\r\n+0,D\r\n+0,E\r\n"
            "+0,F\r\n+0,G\r\n+0,H\r\n+0,I\r\n+0,J\r\n"  // 11-20
            "+0,K\r\n");  // 21: an eleventh, and the file's end
  LoadRecord record;
  Load(path, &record);
  using U = LineUse;
  EXPECT_EQ(
      record.Uses,
      (std::vector<LineUse>{
          U::kDropped,   U::kSeparator, U::kText,      U::kText,    U::kChoice,
          U::kSeparator, U::kChoice,    U::kSeparator, U::kIgnored, U::kText,
          U::kChoice,    U::kChoice,    U::kChoice,    U::kChoice,  U::kChoice,
          U::kChoice,    U::kChoice,    U::kChoice,    U::kChoice,  U::kChoice,
          U::kDropped}));
  EXPECT_EQ(record.Questions,
            (std::vector<std::uint8_t>{0, 0, 1, 1, 1, 1, 1, 1, 0, 2, 2,
                                       2, 2, 2, 2, 2, 2, 2, 2, 2, 2}));
  // "* Two" was used up as a separator, so it began no question, and "+0,Again" replaced "+2,Go"
  // instead of becoming choice B.
  EXPECT_EQ(QuestionCount, 2);
  EXPECT_EQ(QuestionAt(1).ChoiceCount, 1);
  EXPECT_EQ(QuestionAt(1).Choices[0].Text, "A)Again");
}

TEST(LoadRecordTest, RecordLeavesTheLoadUnchanged) {
  TempDir dir;
  std::string path = dir.File("T.QNR");
  std::string qnr;
  // The first comma ends the number, so question 1 gets "A)Next, 1" leading to 2.
  for (int q = 1; q <= 51; ++q) {
    qnr += "* Question " + std::to_string(q) + "\r\n+" + std::to_string(q + 1) +
           ",Next, " + std::to_string(q) + "\r\n\r\n";
  }
  WriteFile(path, qnr);
  Load(path, nullptr);
  // Must come before the second load, which overwrites the model.
  Loaded without = Snapshot();
  LoadRecord record;
  Load(path, &record);
  Loaded with = Snapshot();
  EXPECT_EQ(with.count, without.count);
  EXPECT_EQ(with.choices, without.choices);
  EXPECT_EQ(with.lines, without.lines);
  // Loading stopped at the 51st question's first line.
  ASSERT_EQ(record.Uses.size(), 151u);
  // 50 questions of three lines make 150, and the line that stopped the load is noted as well.
  EXPECT_EQ(record.Uses.back(), LineUse::kUnread);
}

}  // namespace
}  // namespace kavrel
