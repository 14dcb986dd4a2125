#include "questionnaire/model.h"

#include <algorithm>

#include "base/ascii.h"
#include "platform/process.h"
#include "terminal/screen_texts.h"

namespace kavrel {

namespace {

std::string question_text;
Question questions[kMaxQuestions];
std::uint8_t question_count = 0;
FixedString<255> questionnaire_title;
FixedString<255> questionnaire_title_colour;

constexpr std::size_t kLineLength = 80;
constexpr std::size_t kTitleWidth = 77;
constexpr int kMaxNumberDigits = 3;
constexpr std::uint64_t kTextRoomLimit = std::uint64_t{1} << 30;

using LineKind = QuestionnaireLoad::Kind;

// Reads the next line and gives it its kind. An empty line takes the kind
// of the last non-empty line before it, where a choice line counts as
// ignored. False at the end of the file.
bool ReadNextLine(QuestionnaireLoad* source) {
  if (platform::TextAtEnd(source->file)) {
    source->have_line = false;
    return false;
  }
  source->line =
      platform::TextReadLineView(source->file, kLineLength, &source->spill);
  source->have_line = true;
  if (source->record != nullptr) {
    source->record->Uses.push_back(LineUse::kIgnored);
    source->record->Questions.push_back(0);
  }
  if (source->line.empty()) {
    source->kind = source->last_kind;
  } else if (source->line[0] == '*') {
    source->kind = LineKind::kText;
  } else if (source->line[0] == '+') {
    source->kind = LineKind::kChoice;
  } else {
    source->kind = LineKind::kIgnored;
  }
  if (!source->line.empty()) {
    source->last_kind =
        source->kind == LineKind::kText ? LineKind::kText : LineKind::kIgnored;
  }
  return true;
}

// True when a line was read and it is of `kind`.
bool LineIs(const QuestionnaireLoad& source, LineKind kind) {
  return source.have_line && source.kind == kind;
}

// Notes in the record what became of the line just read.
void RecordUse(QuestionnaireLoad* source, LineUse use, int q) {
  if (source->record == nullptr || !source->have_line) return;
  source->record->Uses.back() = use;
  source->record->Questions.back() = static_cast<std::uint8_t>(q);
}

// Reads the run of text lines that begins question `q` at the current
// line. The question's lines are the last ones in the buffer: they come in
// one run, and the next question begins after them.
void ReadTextLines(QuestionnaireLoad* source, int q) {
  TextLines& lines = questions[q - 1].Lines;
  lines.Begin = question_text.size();
  while (LineIs(*source, LineKind::kText)) {
    question_text += static_cast<char>(source->line.size());
    question_text += source->line;
    RecordUse(source, LineUse::kText, q);
    ReadNextLine(source);
  }
  lines.End = question_text.size();
}

// The number written in up to three digits directly in front of the first
// comma; 0 when there is no comma or no digit there.
std::int16_t NextQuestionNumber(std::string_view line, std::size_t comma) {
  if (comma == std::string_view::npos) return 0;
  int number = 0;
  int weight = 1;
  std::size_t i = comma;
  for (int digit = 0; digit < kMaxNumberDigits && i > 0; ++digit) {
    char c = line[--i];
    if (!IsDecimalDigit(c)) break;
    number += (c - '0') * weight;
    weight *= 10;
  }
  return static_cast<std::int16_t>(number);
}

// The digit scan never reaches the "+" at the front, which counts as the
// space the file's format makes of it.
void StoreChoice(Choice* choice, int c, std::string_view line) {
  std::size_t comma = line.find(',', 1);
  choice->NextQuestion = NextQuestionNumber(line, comma);
  std::string text(1, static_cast<char>('@' + c));
  text += ')';
  if (comma != std::string_view::npos) text += line.substr(comma + 1);
  choice->Text = text;
}

// A block of choice lines, if the current line begins one: choices of
// question `q`, and the separator line after them. Choices before the
// first question, and past the tenth of a block, have nowhere to go and
// are passed over. A later block of the same question takes the place of
// the one before.
void ReadChoiceBlock(QuestionnaireLoad* source, int q) {
  int c = 0;
  bool choice_lines = false;
  while (LineIs(*source, LineKind::kChoice)) {
    if (q != 0 && c < kMaxChoices) {
      ++c;
      StoreChoice(&questions[q - 1].Choices[c - 1], c, source->line);
      RecordUse(source, LineUse::kChoice, q);
    } else {
      RecordUse(source, LineUse::kDropped, q);
    }
    choice_lines = true;
    ReadNextLine(source);
  }
  if (q != 0 && c != 0) {
    questions[q - 1].ChoiceCount = static_cast<std::uint8_t>(c);
  }
  // The line that ended the choice lines, if any, is the separator: the
  // next read is of a fresh line, whatever this one holds.
  if (choice_lines) RecordUse(source, LineUse::kSeparator, q);
}

// Reads on to the first text line of the question after question `q`
// (true, the line kept as the current one), taking the choice blocks on
// the way as question `q`'s. False at the end, or at a line that would
// begin a 51st question, where loading stops.
bool ReadToNextQuestion(QuestionnaireLoad* source, int q) {
  while (ReadNextLine(source)) {
    if (LineIs(*source, LineKind::kText)) {
      if (q < kMaxQuestions) return true;
      RecordUse(source, LineUse::kUnread, 0);
      return false;
    }
    ReadChoiceBlock(source, q);
  }
  return false;
}

}  // namespace

const std::string& QuestionText = question_text;
const Question (&Questions)[kMaxQuestions] = questions;
const std::uint8_t& QuestionCount = question_count;
const FixedString<255>& QuestionnaireTitle = questionnaire_title;
const FixedString<255>& QuestionnaireTitleColour = questionnaire_title_colour;

const Question& QuestionAt(int number) { return questions[number - 1]; }

void ClearQuestionnaire() {
  for (Question& question : questions) {
    question.Lines = TextLines{};
    question.ChoiceCount = 0;
  }
  std::string().swap(question_text);
  question_count = 0;
}

void ReleaseQuestionText() {
  for (Question& question : questions) question.Lines = TextLines{};
  question_text.clear();
}

bool LoadNextQuestion(QuestionnaireLoad* load) {
  if (!load->started) {
    load->started = true;
    // The text is never larger than the file: room for it all at once, so
    // that it is never copied as it grows; the memory is taken as it is
    // filled. Past a limit the room grows as it is needed.
    question_text.reserve(static_cast<std::size_t>(
        std::min<std::uint64_t>(load->file->size + 1, kTextRoomLimit)));
    // Large pages halve the cost of taking memory for a whole file's text;
    // the text of one question at a time is served as well by small ones,
    // which the kernel has at hand without making room.
    if (load->keeps_all_text) {
      platform::AdviseLargePages(question_text.data(),
                                 question_text.capacity());
    }
    load->at_question = ReadToNextQuestion(load, 0);
  }
  if (!load->at_question) return false;
  const int q = question_count + 1;
  ReadTextLines(load, q);
  ReadChoiceBlock(load, q);
  // Choice blocks up to the next question are still this one's.
  load->at_question = ReadToNextQuestion(load, q);
  question_count = static_cast<std::uint8_t>(q);
  return true;
}

void LoadQuestionnaire(platform::TextReader* file, LoadRecord* record) {
  QuestionnaireLoad load(file, record);
  load.keeps_all_text = true;
  while (LoadNextQuestion(&load)) {
  }
}

bool OpenQuestionnaireFile(std::string_view name, platform::TextReader* file,
                           Error* err) {
  if (!platform::OpenText(name, file, err)) {
    return Failed(err, "open questionnaire file", file->file.name(), err->code);
  }
  ClearQuestionnaire();
  return true;
}

bool LoadQuestionnaireFile(std::string_view name, LoadRecord* record,
                           Error* err) {
  platform::TextReader file;
  if (!OpenQuestionnaireFile(name, &file, err)) return false;
  LoadQuestionnaire(&file, record);
  platform::CloseText(&file);
  return true;
}

void BuildQuestionnaireTitle(std::string_view title) {
  std::string_view text = title.size() > 2 ? title.substr(2) : "";
  questionnaire_title = "[" + CentreText(text, kTitleWidth, ' ') + "]";
  questionnaire_title_colour =
      Texts.ColourTitle.str() + questionnaire_title.str();
}

std::string CentreText(std::string_view text, std::size_t width, char fill) {
  std::string result(width, fill);
  if (text.size() <= width) {
    result.replace((width - text.size()) / 2, text.size(), text);
  } else {
    result.assign(text.substr((text.size() - width) / 2, width));
  }
  return result;
}

}  // namespace kavrel
