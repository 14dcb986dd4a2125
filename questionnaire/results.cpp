#include "questionnaire/results.h"

#include <cstdio>

#include "common/settings.h"
#include "questionnaire/result_text.h"
#include "questionnaire/screen.h"
#include "records/stats.h"
#include "terminal/carrier.h"
#include "terminal/output.h"
#include "terminal/prompts.h"
#include "terminal/screen_texts.h"
#include "terminal/state.h"
#include "terminal/usage_error.h"

namespace kavrel {

namespace {

long QuestionSum(int q) {
  long sum = 0;
  for (int c = 0; c < QuestionAt(q).ChoiceCount; ++c) {
    sum += StatsTable[q - 1][c];
  }
  return sum;
}

}  // namespace

std::string CountText(long count) {
  char text[32];
  std::snprintf(text, sizeof text, "%4ld", count);
  return text;
}

void ShowResults(std::string_view base, QuestionnaireLoad* reading) {
  Error err;
  bool found = false;
  EndUnlessLocked(LoadShownStats(base, DoorLockWatch(), &found, &err), err);
  // The report modes show a stats file, and one that is not there is the
  // sysop's slip; a caller sees the zeros of a poll nobody has answered.
  if (!found && (Settings.ViewMode || Settings.WriteMode)) {
    UsageError("Stats file, '" + std::string(base) + "', not found!");
  }
  StartPage();
  // The count is that of the first question's answers.
  if (reading != nullptr) LoadNextQuestion(reading);
  long respondents = QuestionSum(1);
  SendLine("");
  SendLine("");
  std::string count = CountText(respondents);
  SendLine(Terminal.AnsiMode
               ? count + Texts.AnsweredTextColour.str()
               : count + " user(s) have answered this questionnaire.");
  PressAnyKey();
  StartPage();
  for (int q = 1; Terminal.MoreOutput && q <= QuestionCount; ++q) {
    FillResultTexts(q, QuestionSum(q));
    ShowQuestion(q, true);
    // The next question, if there is one, counts in QuestionCount once
    // it is loaded: the loop goes on to it.
    if (reading != nullptr) {
      ReleaseQuestionText();
      LoadNextQuestion(reading);
    }
  }
  if (Terminal.MoreOutput) PressAnyKey();
  ResumeOutput();
}

}  // namespace kavrel
