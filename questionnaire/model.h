#ifndef KAVREL_QUESTIONNAIRE_MODEL_H_
#define KAVREL_QUESTIONNAIRE_MODEL_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/fixed_string.h"
#include "base/limits.h"
#include "platform/files.h"

namespace kavrel {

// One answer choice: its letter, ")" and text, and the question it leads to
// (0 ends the questionnaire).
struct Choice {
  FixedString<80> Text;
  std::int16_t NextQuestion = 0;
};

// The text lines of all questions, in file order, in one buffer: each
// line is a byte that gives its length (at most 80) and its characters,
// the leading "*" included. A question's lines follow one another.
extern const std::string& QuestionText;

// Walks the lines of one question in `QuestionText`.
class TextLineIterator {
 public:
  explicit TextLineIterator(std::size_t at) : at_(at) {}
  std::string_view operator*() const {
    return std::string_view(QuestionText)
        .substr(at_ + 1, static_cast<unsigned char>(QuestionText[at_]));
  }
  TextLineIterator& operator++() {
    at_ += 1 + static_cast<unsigned char>(QuestionText[at_]);
    return *this;
  }
  bool operator!=(const TextLineIterator& other) const {
    return at_ != other.at_;
  }

 private:
  std::size_t at_;
};

// A question's text lines: the part [Begin, End) of `QuestionText`.
struct TextLines {
  std::size_t Begin = 0;
  std::size_t End = 0;
  TextLineIterator begin() const { return TextLineIterator(Begin); }
  TextLineIterator end() const { return TextLineIterator(End); }
  bool empty() const { return Begin == End; }
};

struct Question {
  Choice Choices[kMaxChoices];
  TextLines Lines;  // in file order
  std::uint8_t ChoiceCount = 0;
};

// The loaded questionnaire: questions 1..50 at Questions[0..49].
extern const Question (&Questions)[kMaxQuestions];
extern const std::uint8_t& QuestionCount;

// The title line of the chosen questionnaire, plain and coloured.
extern const FixedString<255>& QuestionnaireTitle;
extern const FixedString<255>& QuestionnaireTitleColour;

// What LoadQuestionnaire made of a line of the file.
enum class LineUse : std::uint8_t {
  kIgnored,    // a comment or spacing line, passed over
  kText,       // a text line of its question
  kChoice,     // a choice of its question
  kSeparator,  // the line after a choice block, consumed without a look
  kDropped,    // a choice line with no place: before the first question,
               // or past the tenth choice of its block
  kUnread,     // would have begun a 51st question; loading stopped there
};

// What the loader did with each line it read, for the sysop's checker:
// entry i is line i + 1 of the file.
struct LoadRecord {
  std::vector<LineUse> Uses;
  std::vector<std::uint8_t> Questions;  // the line's question, 0 for none
};

// Question `number` (1..50).
const Question& QuestionAt(int number);

// Empties all 50 questions and releases their text lines.
void ClearQuestionnaire();

// A questionnaire file being loaded one question at a time, so that a
// report can show each question as it is read. The fields are the
// loader's own.
struct QuestionnaireLoad {
  explicit QuestionnaireLoad(platform::TextReader* reader,
                             LoadRecord* load_record = nullptr)
      : file(reader), record(load_record) {}
  platform::TextReader* file;
  LoadRecord* record;
  std::string_view line;  // the line read last, valid until the next read
  std::string spill;      // holds a line that crossed two blocks
  enum class Kind : std::uint8_t { kText, kChoice, kIgnored };
  Kind kind = Kind::kIgnored;
  Kind last_kind = Kind::kIgnored;
  bool have_line = false;
  bool keeps_all_text = false;  // no question's text is released
  bool started = false;
  bool at_question = false;  // `line` is the first text line of the next
};

// Loads the next question of `load` as question QuestionCount + 1, with
// every line up to the next question's first, and counts it in
// `QuestionCount`; false at the end of the file or at a 51st question.
// Fills the load's record too when it has one.
// REQUIRES: ClearQuestionnaire before the first call.
bool LoadNextQuestion(QuestionnaireLoad* load);

// Releases the text lines of the questions loaded so far (their choices
// stay), keeping the memory for the lines of the questions loaded next.
void ReleaseQuestionText();

// Reads the open questionnaire file to its end or to the 50th question and
// sets `QuestionCount`; fills `*record` too when one is given.
// REQUIRES: ClearQuestionnaire since the last load.
void LoadQuestionnaire(platform::TextReader* file,
                       LoadRecord* record = nullptr);

// Opens the questionnaire file `name` for loading and empties all 50
// questions. False, with `*err` ("can't open questionnaire file '...':
// reason") and the questions as they were, when it cannot be opened.
bool OpenQuestionnaireFile(std::string_view name, platform::TextReader* file,
                           Error* err);

// Opens the questionnaire file `name`, loads it afresh and closes it.
// False, with `*err` as OpenQuestionnaireFile and nothing loaded, when it
// cannot be opened.
bool LoadQuestionnaireFile(std::string_view name, LoadRecord* record,
                           Error* err);

// Builds both title lines from a menu entry's `Title` (hot key, ")" and
// text). REQUIRES: InitScreenTexts.
void BuildQuestionnaireTitle(std::string_view title);

// `text` centred in exactly `width` characters of `fill`; a longer text
// loses characters at both ends.
std::string CentreText(std::string_view text, std::size_t width, char fill);

}  // namespace kavrel

#endif  // KAVREL_QUESTIONNAIRE_MODEL_H_
