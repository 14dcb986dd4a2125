/*
 * Draws the questionnaire's command page and its questions on the caller's terminal and waits for
 * a command key. GetQuestionnaireCommand loops until one of four keys comes, redrawing the page
 * after any other, and leaves the key in a file-local variable that other code reads by reference.
 * Terminal.AnsiMode decides between coloured and plain output each time something is sent.
 */
#include "questionnaire/screen.h"

#include <cstdio>
#include <string_view>

#include "questionnaire/model.h"
#include "questionnaire/result_text.h"
#include "terminal/input.h"
#include "terminal/output.h"
#include "terminal/prompts.h"
#include "terminal/screen_texts.h"
#include "terminal/state.h"

namespace kavrel {

namespace {

// Starts as Q and is set only after IsCommand has passed the key, so a reader never finds a value
// outside the four commands.
char questionnaire_command = 'Q';

constexpr std::string_view kCommandLines[] = {
    "A)nswer this questionnaire", "D)isplay the questions", "S)how results",
    "Q)uit to questionnaire menu"};

bool IsCommand(char key) {
  return key == 'A' || key == 'D' || key == 'S' || key == 'Q';
}

void SendQuestionHeading(int number) {
  // Room for seven characters and the end; "%2d" turns 7 into " 7", so that one- and two-digit
  // numbers take the same width.
  char field[8];
  std::snprintf(field, sizeof field, "%2d", number);
  if (Terminal.AnsiMode) {
    SendLineParts(
        {Texts.ColourMagenta, "Question ", Texts.ColourYellow, field});
  } else {
    SendLineParts({"Question ", field});
  }
}

void SendChoiceLine(const Choice& choice, int c, bool with_results) {
  std::string_view text = choice.Text;
  if (!with_results) {
    SendHighlightedLine(text);
  } else if (Terminal.AnsiMode) {
    SendLineParts({Texts.ColourWhite, ResultText[c], Texts.ColourCyan, text});
  } else {
    SendLineParts({ResultText[c], text});
  }
}

}  // namespace

// Bound to the variable above: readers see each new key at once but cannot assign through this
// name.
const char& QuestionnaireCommand = questionnaire_command;

void ShowQuestionnaireScreen() {
  StartPage();
  if (Terminal.AnsiMode) {
    ClearScreen();
    SendLine(Texts.ColourBanner);
    SendLine("");
    SendLine(QuestionnaireTitleColour);
  } else {
    EndOpenLine();
    SendLine("");
    SendLine(kBanner);
    SendLine("");
    SendLine(QuestionnaireTitle);
  }
  SendLine("");
  for (std::string_view line : kCommandLines) SendHighlightedLine(line);
  SendLine("");
}

void GetQuestionnaireCommand() {
  for (;;) {
    char key = UpCaseLetter(GetMenuKey());
    if (IsCommand(key)) {
      questionnaire_command = key;
      return;
    }
    AnswerWrongKey(key);
    ShowQuestionnaireScreen();
  }
}

void ShowQuestion(int number, bool with_results) {
  const Question& question = QuestionAt(number);
  SendLine("");
  SendQuestionHeading(number);
  for (std::string_view line : question.Lines) SendHighlightedLine(line);
  SendLine("");
  for (int c = 0; c < question.ChoiceCount; ++c) {
    SendChoiceLine(question.Choices[c], c, with_results);
  }
  SendLine("");
}

}  // namespace kavrel
