#include "terminal/output.h"

#include "common/settings.h"
#include "platform/console.h"
#include "terminal/fossil.h"
#include "terminal/input.h"
#include "terminal/report_file.h"
#include "terminal/screen_texts.h"

namespace kavrel {

TerminalState Terminal;

namespace {

constexpr std::uint8_t kReportPageLength = 21;

void SendChar(char ch) {
  if (Terminal.AnsiMode) {
    FossilAnsiWrite(ch);
  } else {
    PutLocal(ch);
  }
  if (Terminal.LocalMode) return;
  NoteCarrier(FossilTransmit(Settings.CommPort, ch));
  if (Terminal.NoCarrier) CarrierLostExit();
}

void SendChars(std::string_view text) {
  for (char ch : text.substr(0, kMaxSendLength)) SendChar(ch);
}

}  // namespace

void SendLine(std::string_view text) {
  if (!Terminal.MoreOutput) return;
  text = text.substr(0, kMaxSendLength);
  if (Settings.WriteMode) platform::ConsoleWrite('o');
  if (Terminal.LineCount >= Terminal.PageLength) {
    Terminal.LineCount = 0;
    AskMore();
    // The line that met the full page opens the new one, uncounted.
    if (Terminal.MoreOutput) SendLine(text);
    Terminal.LineCount = 0;
    return;
  }
  ++Terminal.LineCount;
  SendChars(text);
  SendChar('\n');
  SendChar('\r');
}

void SendText(std::string_view text) { SendChars(text); }

void PutLocal(char ch) {
  if (Terminal.LocalMode && Settings.WriteMode) {
    ReportPut(ch);
  } else if (Terminal.LocalMode && Settings.ViewMode) {
    platform::ConsoleWrite(static_cast<std::uint8_t>(ch));
  } else {
    FossilBiosWrite(ch);
  }
}

void NoteCarrier(std::uint16_t status) {
  Terminal.NoCarrier = (status & kCarrierDetect) == 0;
}

void AskMore() {
  if (Settings.WriteMode) return;
  SendLine("");
  SendText(Terminal.AnsiMode ? std::string_view(Texts.MorePromptColour)
                             : "More? [Yes]/No");
  char key = Settings.ViewMode ? GetConsoleKey() : GetKey();
  SendLine("");
  if (UpCaseLetter(key) == 'N') Terminal.MoreOutput = false;
}

// ANSI.SYS and the terminals of board callers home the cursor when they
// clear the screen; terminals of the VT100 family (xterm, tmux, the Linux
// console) leave it where it was, so that a page would start low and
// scroll its first lines away before the More? pause. The home sequence
// makes both start the screen at the top.
void ClearScreen() { SendText("\x1b[2J\x1b[H"); }

void StartCallerTerminal(bool ansi_mode, std::uint8_t page_length) {
  Terminal = TerminalState{};
  Terminal.AnsiMode = ansi_mode;
  Terminal.PageLength = page_length;
}

void StartReportTerminal() {
  Terminal = TerminalState{};
  Terminal.LocalMode = true;
  Terminal.PageLength = kReportPageLength;
}

void SetLocalMode(bool local_mode) { Terminal.LocalMode = local_mode; }

void StartPage() { Terminal.LineCount = 0; }

void ResumeOutput() { Terminal.MoreOutput = true; }

}  // namespace kavrel
