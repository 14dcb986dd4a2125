// The questionnaire loader on any file: it keeps the limits of the model
// and never holds more text lines than the file has lines.
#include <cstddef>
#include <cstdint>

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  std::string name = kavrel::fuzz::FuzzFile(data, size);
  kavrel::platform::TextReader reader;
  int error = 0;
  Check(kavrel::platform::OpenText(name, &reader, &error));
  kavrel::ClearQuestionnaire();
  kavrel::LoadQuestionnaire(&reader);
  kavrel::platform::CloseText(&reader);
  Check(kavrel::QuestionCount <= kavrel::kMaxQuestions);
  std::size_t lines = 0;
  for (int q = 1; q <= kavrel::kMaxQuestions; ++q) CheckQuestion(q, &lines);
  Check(lines <= LineBreaks(data, size) + 1);
  return 0;
}
