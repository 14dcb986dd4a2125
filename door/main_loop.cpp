/*
 * Runs the door from command line to exit. A report run produces its statistics and ends before
 * the terminal is set up; otherwise a visit alternates between the menu and the chosen
 * questionnaire. CurrentEntry carries the choice from one loop to the other, and 0 ends the visit.
 * The command line must be read first, since the later steps depend on Settings.
 */
#include "door/main_loop.h"

#include <string>

#include "bbs/user_record.h"
#include "door/menu.h"
#include "door/settings.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/sysop.h"
#include "questionnaire/answer.h"
#include "questionnaire/model.h"
#include "questionnaire/report.h"
#include "questionnaire/results.h"
#include "questionnaire/screen.h"
#include "terminal/fossil.h"
#include "terminal/output.h"
#include "terminal/prompts.h"
#include "terminal/screen_texts.h"
#include "terminal/state.h"
#include "terminal/usage_error.h"

namespace kavrel {
namespace {

constexpr std::uint8_t kLocalRateCode = 7;  // 9600 bit/s

void StartVisit() {
  InitScreenTexts();
  if (FossilInit(Settings.CommPort) != kFossilSignature) {
    UsageError("fossil not loaded!");
  }
  // The carrier is looked at before DTR is touched, because LocalMode decides whether DTR is
  // lowered here.
  DetectLocalMode();
  FossilSetLine(Settings.CommPort, LineByte(Settings.RateCode));
  if (Terminal.LocalMode) FossilSetDtr(Settings.CommPort, false);
  LoadMenu();
}

// Loads the chosen entry's questionnaire afresh. A file that cannot be
// read is reported to the sysop, and the caller is told and sent back.
bool LoadChosenQuestionnaire() {
  std::string name = QuestionnaireFileName(".QNR");
  BuildQuestionnaireTitle(ChosenEntry().Title);
  Error err;
  if (!LoadQuestionnaireFile(name, nullptr, &err)) {
    platform::FaultLine(err.message);
    SendLine("");
    SendLine("Sorry, that questionnaire is not available.");
    PressAnyKey();
    return false;
  }
  return true;
}

// The chosen questionnaire's files are named once, for every command.
void QuestionnaireLoop() {
  const std::string base = QuestionnaireFileName("");
  const bool records_responses = ChosenEntry().RecordsResponses;
  for (;;) {
    ResumeOutput();
    ShowQuestionnaireScreen();
    GetQuestionnaireCommand();
    // A command without a case falls through, and the screen is drawn again.
    switch (QuestionnaireCommand) {
      case 'Q':
        return;
      case 'A':
        AnswerQuestionnaire(base, records_responses, User.Name);
        break;
      case 'D':
        PreviewQuestions();
        break;
      case 'S':
        ShowResults(base);
        break;
    }
  }
}

void MenuLoop() {
  for (;;) {
    ResumeOutput();
    ShowMenu();
    ChooseMenuEntry();
    // Entry 0 must leave here: ChosenEntry subtracts one and would read before the table.
    if (CurrentEntry == 0) return;
    if (LoadChosenQuestionnaire()) QuestionnaireLoop();
  }
}

}  // namespace

int RunDoor(int argc, const char* const* argv) {
  ReadCommandLine(argc, argv);
  if (Settings.ViewMode || Settings.WriteMode) {
    // With both modes set, viewing wins; QuestionnaireFileName tests them in the same order, so
    // prefix and file name agree.
    StatsReport(Settings.ViewMode ? Settings.ViewPrefix : Settings.WritePrefix,
                QuestionnaireFileName(""));
    // Control must not come back from here, or a report run would go on to start a visit.
    platform::EndProgram(0);
  }
  StartVisit();
  MenuLoop();
  // The board takes the caller's terminal back in its default colours.
  if (Terminal.AnsiMode) SendText(kColourDefault);
  platform::EndProgram(0);
}

void DetectLocalMode() {
  NoteCarrier(FossilStatus(Settings.CommPort));
  // Both conditions must hold: rate code 7 with a carrier is still a remote caller.
  SetLocalMode(Settings.RateCode == kLocalRateCode && Terminal.NoCarrier);
}

void PreviewQuestions() {
  StartPage();
  ResumeOutput();
  if (Terminal.AnsiMode) {
    ClearScreen();
    SendLine("");
    SendLine(Texts.PreviewTitleColour);
  } else {
    EndOpenLine();
    SendLine("");
    SendLine("");
    SendLine(Texts.PreviewTitle);
  }
  StartPage();
  // Once MoreOutput is false the remaining questions are skipped, and the closing key pause with
  // them.
  for (int q = 1; q <= QuestionCount && Terminal.MoreOutput; ++q) {
    ShowQuestion(q, false);
  }
  if (Terminal.MoreOutput) PressAnyKey();
  ResumeOutput();
}

}  // namespace kavrel
