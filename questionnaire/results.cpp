#include "questionnaire/results.h"

#include <cstdio>

#include "common/settings.h"
#include "questionnaire/screen.h"
#include "records/stats.h"
#include "terminal/carrier.h"
#include "terminal/input.h"
#include "terminal/output.h"
#include "terminal/screen_texts.h"
#include "terminal/usage_error.h"

namespace kavrel {

FixedString<8> ResultText[kMaxChoices];

namespace {

long QuestionSum(int q) {
  long sum = 0;
  for (int c = 0; c < QuestionAt(q).ChoiceCount; ++c) {
    sum += StatsTable[q - 1][c];
  }
  return sum;
}

}  // namespace

std::string PercentText(long count, long total) {
  // Hundredths of a percent, rounded half up, in integers so that an exact
  // half such as 3.125 never falls the wrong way in binary floating point.
  long long hundredths = 0;
  if (total != 0) {
    long long scaled = 10000LL * count;
    long long divisor = total;
    if (divisor < 0) {
      scaled = -scaled;
      divisor = -divisor;
    }
    long long magnitude = scaled < 0 ? -scaled : scaled;
    long long rounded = (2 * magnitude + divisor) / (2 * divisor);
    hundredths = scaled < 0 ? -rounded : rounded;
  }
  long long magnitude = hundredths < 0 ? -hundredths : hundredths;
  char number[32];
  std::snprintf(number, sizeof number, "%s%lld.%02lld",
                hundredths < 0 ? "-" : "", magnitude / 100, magnitude % 100);
  char text[40];
  std::snprintf(text, sizeof text, "%6s%% ", number);
  return text;
}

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
    long sum = QuestionSum(q);
    for (int c = 0; c < QuestionAt(q).ChoiceCount; ++c) {
      ResultText[c] = PercentText(StatsTable[q - 1][c], sum);
    }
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
