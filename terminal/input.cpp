#include "terminal/input.h"

#include <string>

#include "common/settings.h"
#include "platform/console.h"
#include "platform/line.h"
#include "platform/process.h"
#include "terminal/fossil.h"
#include "terminal/output.h"
#include "terminal/screen_texts.h"

namespace kavrel {
namespace {

constexpr char kEnter = 13;

}  // namespace

char GetKey() {
  // Whatever is still in the transmit buffer goes out before the wait.
  platform::LineFlush();
  platform::ConsoleFlush();
  const std::uint8_t port = Settings.CommPort;
  for (;;) {
    bool taken = false;
    char key = 0;
    // The local keyboard comes first in every pass.
    if (FossilKeyPeek() != kNothingWaiting) {
      key = static_cast<char>(FossilKeyRead() & 0xFF);
      taken = true;
    }
    NoteCarrier(FossilStatus(port));
    if (!Terminal.NoCarrier && !taken && !Terminal.LocalMode) {
      std::uint16_t received = FossilPeek(port);
      if (received != kNothingWaiting) {
        key = static_cast<char>(received & 0xFF);
        taken = true;
        // The caller's type-ahead is thrown away.
        FossilPurgeInput(port);
      }
    }
    if ((Terminal.NoCarrier && !Terminal.LocalMode) ||
        platform::HangupSignalled()) {
      CarrierLostExit();
    }
    if (taken) return key;
    // Instead of spinning, sleep until a key, a hang-up or a hang-up
    // signal.
    platform::WaitForActivity();
  }
}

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
  SendLine("I don't understand '" + std::string(1, key) + "'");
  PressAnyKey();
}

char GetConsoleKey() {
  platform::ConsoleFlush();
  while (FossilKeyPeek() == kNothingWaiting) {
    if (platform::HangupSignalled()) CarrierLostExit();
    platform::WaitForActivity();
  }
  std::uint16_t key = FossilKeyRead();
  return key == kNothingWaiting ? kEnter : static_cast<char>(key & 0xFF);
}

char UpCaseLetter(char ch) {
  return (ch >= 'a' && ch <= 'z') ? static_cast<char>(ch - 32) : ch;
}

void CarrierLostExit() {
  // The report modes never touch the driver, even on a hang-up signal.
  if (!Settings.ViewMode && !Settings.WriteMode) {
    FossilPurgeInput(Settings.CommPort);
    FossilPurgeOutput(Settings.CommPort);
    if (!Settings.KeepDtr) FossilSetDtr(Settings.CommPort, false);
  }
  platform::SysopLine("");
  platform::SysopLine("Carrier Lost - Forced Exit!");
  platform::SysopLine("");
  platform::EndProgram(0);
}

}  // namespace kavrel
