#include "door/main_loop.h"

#include <cstring>
#include <string>

#include "door/menu.h"
#include "door/settings.h"
#include "platform/files.h"
#include "platform/process.h"
#include "questionnaire/answer.h"
#include "questionnaire/model.h"
#include "questionnaire/screen.h"
#include "records/report.h"
#include "records/results.h"
#include "terminal/fossil.h"
#include "terminal/input.h"
#include "terminal/output.h"
#include "terminal/screen_texts.h"

namespace kavrel {
namespace {

constexpr std::uint8_t kLocalRateCode = 7;  // 9600 bit/s
constexpr std::uint8_t kEightNoneOne = 3;

void StartVisit() {
  InitScreenTexts();
  if (FossilInit(Settings.CommPort) != kFossilSignature) {
    UsageError("fossil not loaded!");
  }
  DetectLocalMode();
  FossilSetLine(Settings.CommPort, static_cast<std::uint8_t>(
                                       Settings.RateCode * 32 + kEightNoneOne));
  if (Terminal.LocalMode) FossilSetDtr(Settings.CommPort, false);
  LoadMenu();
}

// Loads the chosen entry's questionnaire afresh. A file that cannot be
// read is reported to the sysop, and the caller is told and sent back.
bool LoadChosenQuestionnaire() {
  std::string name = QuestionnaireFileName(".QNR");
  BuildQuestionnaireTitle(ChosenEntry());
  platform::TextReader file;
  int error = 0;
  if (!platform::OpenText(name, &file, &error)) {
    platform::SysopLine("Kavrel: can't open questionnaire file '" + name +
                        "': " + std::strerror(error));
    SendLine("");
    SendLine("Sorry, that questionnaire is not available.");
    PressAnyKey();
    return false;
  }
  ClearQuestionnaire();
  LoadQuestionnaire(&file);
  platform::CloseText(&file);
  return true;
}

void QuestionnaireLoop() {
  for (;;) {
    Terminal.MoreOutput = true;
    ShowQuestionnaireScreen();
    GetQuestionnaireCommand();
    switch (QuestionnaireCommand) {
      case 'Q':
        return;
      case 'A':
        AnswerQuestionnaire();
        break;
      case 'D':
        PreviewQuestions();
        break;
      case 'S':
        ShowResults();
        break;
    }
  }
}

void MenuLoop() {
  for (;;) {
    Terminal.MoreOutput = true;
    ShowMenu();
    ChooseMenuEntry();
    if (CurrentEntry == 0) return;
    if (LoadChosenQuestionnaire()) QuestionnaireLoop();
  }
}

}  // namespace

int RunDoor(int argc, const char* const* argv) {
  ReadCommandLine(argc, argv);
  if (Settings.ViewMode || Settings.WriteMode) {
    StatsReport();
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
  Terminal.LocalMode =
      Settings.RateCode == kLocalRateCode && Terminal.NoCarrier;
}

void PreviewQuestions() {
  Terminal.LineCount = 0;
  Terminal.MoreOutput = true;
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
  Terminal.LineCount = 0;
  for (int q = 1; q <= QuestionCount && Terminal.MoreOutput; ++q) {
    ShowQuestion(q, false);
  }
  if (Terminal.MoreOutput) PressAnyKey();
  Terminal.MoreOutput = true;
}

}  // namespace kavrel
