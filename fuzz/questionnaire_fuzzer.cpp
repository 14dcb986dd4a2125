// The questionnaire loader on any file: it keeps the limits of the model
// and never holds more text lines than the file has lines; loading one
// question at a time, as a report does, gives every question as the whole
// load does.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_file.h"
#include "platform/files.h"
#include "questionnaire/model.h"

using kavrel::fuzz::Check;

namespace {

std::size_t LineBreaks(const std::uint8_t* data, std::size_t size) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < size; ++i) {
    count += data[i] == '\r' || data[i] == '\n';
  }
  return count;
}

void CheckQuestion(int q, std::size_t* lines) {
  const kavrel::Question& question = kavrel::QuestionAt(q);
  Check(question.ChoiceCount <= kavrel::kMaxChoices);
  if (q > kavrel::QuestionCount) {
    Check(question.Lines.empty() && question.ChoiceCount == 0);
  }
  for (int c = 0; c < question.ChoiceCount; ++c) {
    const kavrel::Choice& choice = question.Choices[c];
    Check(choice.Text.size() >= 2 && choice.Text.size() <= 80);
    Check(choice.Text[0] == 'A' + c && choice.Text[1] == ')');
    Check(choice.NextQuestion >= 0 && choice.NextQuestion <= 999);
  }
  for (std::string_view line : question.Lines) {
    Check(line.size() <= 80);
    Check(line.empty() || line[0] == '*');
    ++*lines;
  }
}

// What the whole load made of question `q`: its lines, then each choice
// with the question it leads to.
std::vector<std::string> Shape(int q) {
  const kavrel::Question& question = kavrel::QuestionAt(q);
  std::vector<std::string> shape;
  for (std::string_view line : question.Lines) shape.emplace_back(line);
  for (int c = 0; c < question.ChoiceCount; ++c) {
    shape.push_back(question.Choices[c].Text.str() + "/" +
                    std::to_string(question.Choices[c].NextQuestion));
  }
  return shape;
}

void CheckQuestionAtATime(const std::string& name) {
  std::vector<std::vector<std::string>> whole;
  for (int q = 1; q <= kavrel::QuestionCount; ++q) whole.push_back(Shape(q));
  kavrel::platform::TextReader reader;
  kavrel::Error err;
  Check(kavrel::OpenQuestionnaireFile(name, &reader, &err));
  kavrel::QuestionnaireLoad load(&reader);
  std::size_t loaded = 0;
  while (kavrel::LoadNextQuestion(&load)) {
    Check(loaded < whole.size());
    Check(Shape(kavrel::QuestionCount) == whole[loaded]);
    ++loaded;
    kavrel::ReleaseQuestionText();
  }
  kavrel::platform::CloseText(&reader);
  Check(loaded == whole.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  std::string name = kavrel::fuzz::FuzzFile(data, size);
  kavrel::platform::TextReader reader;
  kavrel::Error err;
  Check(kavrel::platform::OpenText(name, &reader, &err));
  kavrel::ClearQuestionnaire();
  kavrel::LoadQuestionnaire(&reader);
  kavrel::platform::CloseText(&reader);
  Check(kavrel::QuestionCount <= kavrel::kMaxQuestions);
  std::size_t lines = 0;
  for (int q = 1; q <= kavrel::kMaxQuestions; ++q) CheckQuestion(q, &lines);
  Check(lines <= LineBreaks(data, size) + 1);
  CheckQuestionAtATime(name);
  return 0;
}
