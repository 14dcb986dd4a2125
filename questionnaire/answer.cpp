#include "questionnaire/answer.h"

#include <string>

#include "base/ascii.h"
#include "platform/line.h"
#include "platform/process.h"
#include "platform/sysop.h"
#include "questionnaire/model.h"
#include "questionnaire/screen.h"
#include "records/exclusion.h"
#include "records/response.h"
#include "records/save.h"
#include "records/stats.h"
#include "terminal/carrier.h"
#include "terminal/input.h"
#include "terminal/output.h"
#include "terminal/prompts.h"
#include "terminal/screen_texts.h"
#include "terminal/state.h"

namespace kavrel {
namespace {

// A question the walk cannot be answered at: past the questions loaded,
// past 50, or without a choice. The walk ends there as at 0.
bool CanBeAnswered(int q) {
  return q >= 1 && q <= QuestionCount && QuestionAt(q).ChoiceCount > 0;
}

void TellNotSaved(const Error& err) {
  platform::FaultLine(err.message);
  SendLine("");
  SendLine("Sorry, your answers could not be saved.");
}

}  // namespace

void AnswerQuestionnaire(std::string_view base, bool records_responses,
                         std::string_view caller) {
  const platform::LockWatch watch = DoorLockWatch();
  Error err;
  EndUnlessLocked(LoadStats(base, records_responses, watch, &err), err);
  if (records_responses) ClearResponseRecord();
  bool may = true;
  EndUnlessLocked(MayAnswer(base, caller, watch, &may, &err), err);
  if (!may) {
    SendLine("you've answered this questionnaire already!");
    PressAnyKey();
    return;
  }
  bool answered = false;
  int q = 1;
  while (q != 0 && CanBeAnswered(q)) {
    SendLine("");
    StartPage();
    ShowQuestion(q, false);
    char key = AskChoice(q);
    if (!ConfirmChoice(key)) continue;
    int choice = key - '@';
    if (records_responses) RecordChoice(q, choice);
    CountAnswer(q, choice);
    answered = true;
    q = QuestionAt(q).Choices[choice - 1].NextQuestion;
  }
  // A questionnaire whose first question cannot be answered records nothing.
  if (answered) SaveAnswering(base, records_responses, caller, watch);
  PressAnyKey();
}

void SaveAnswering(std::string_view base, bool records_responses,
                   std::string_view caller, const platform::LockWatch& watch) {
  Error err;
  switch (SaveAnswers(base, records_responses, caller, watch, &err)) {
    case SaveOutcome::kSaved:
      SendLine("");
      SendLine("Thank you for answering this questionnaire.");
      SendLine("");
      // The caller has his thanks before the files are settled, which a
      // save now and then is due to do; a fault there loses nothing.
      platform::LineFlush();
      if (SettleIfGrown(base, watch, &err) == platform::LockWait::kFailed) {
        platform::FaultLine(err.message);
      }
      return;
    case SaveOutcome::kAlreadyAnswered:
      SendLine("you've answered this questionnaire already!");
      return;
    case SaveOutcome::kHungUp:
      CarrierLostExit();
    case SaveOutcome::kTimedOut:
    case SaveOutcome::kRefused:
      TellNotSaved(err);
      return;
    case SaveOutcome::kFailed:
      // The sysop's line goes first: a hang-up at the pause loses nothing.
      TellNotSaved(err);
      PressAnyKey();
      platform::EndWithError(err.code);
  }
}

char AskChoice(int q) {
  const Question& question = QuestionAt(q);
  for (;;) {
    StartPage();
    SendText(Terminal.AnsiMode ? std::string_view(Texts.SelectPromptColour)
                               : "Select: ");
    char key = GetKey();
    SendLine("");
    key = UpCaseLetter(key);
    for (int c = 0; c < question.ChoiceCount; ++c) {
      if (question.Choices[c].Text[0] == key) return key;
    }
    SendText(std::string_view(&kBell, 1));
  }
}

bool ConfirmChoice(char key) {
  SendLine("");
  SendText("Your choice is '" + std::string(1, key) + "' , [Yes]/No?");
  char answer = UpCaseLetter(GetKey());
  while (answer != kEnter && answer != 'Y' && answer != 'N') {
    StartPage();
    SendText(std::string_view(&kBell, 1));
    answer = UpCaseLetter(GetKey());
  }
  SendLine("");
  return answer != 'N';
}

}  // namespace kavrel
