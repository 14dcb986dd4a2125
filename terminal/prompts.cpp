#include "terminal/prompts.h"

#include <string>

#include "base/ascii.h"
#include "common/settings.h"
#include "platform/console.h"
#include "terminal/input.h"
#include "terminal/output.h"
#include "terminal/screen_texts.h"
#include "terminal/state.h"

namespace kavrel {

char GetMenuKey() {
  SendText(Terminal.AnsiMode ? std::string_view(Texts.SelectPromptColour)
                             : "Select: ");
  return GetKey();
}

void PressAnyKey() {
  if (Settings.WriteMode) return;
  StartPage();
  SendLine("");
  SendText(Terminal.AnsiMode ? std::string_view(Texts.PressKeyPromptColour)
                             : "Press a key to continue");
  if (Settings.ViewMode) {
    GetConsoleKey();
  } else {
    GetKey();
  }
  // Only the local side gets the line end; the caller's cursor stays.
  platform::ConsoleWriteText("\r\n");
}

void AnswerWrongKey(char key) {
  SendLine("");
  if (key == kEnter) return;
  // A control character would act on the caller's screen (move the
  // cursor, clear it, start an escape sequence).
  SendLine("I don't understand '" + CaretForm(key) + "'");
  PressAnyKey();
}

}  // namespace kavrel
