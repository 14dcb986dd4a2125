#ifndef KAVREL_TERMINAL_STATE_H_
#define KAVREL_TERMINAL_STATE_H_

#include <cstddef>
#include <cstdint>

namespace kavrel {

// The terminal state that every screen reads. Only the terminal's own
// operations change it: the ones below and the paging of SendLine.
struct TerminalState {
  bool LocalMode = false;  // no caller: nothing goes to the line
  bool AnsiMode = false;   // colour sequences and the clear-screen sequence
  bool MoreOutput = true;  // clear after an N at a More? pause
  std::uint8_t LineCount = 0;
  std::uint8_t PageLength = 21;
  bool NoCarrier = false;  // the last status seen showed no carrier
  // The caller's cursor is at the start of a line, not behind a prompt.
  bool AtLineStart = true;
};

extern const TerminalState& Terminal;

// The most of a text that one send takes: SendLine, SendText.
inline constexpr std::size_t kMaxSendLength = 200;

// A caller's visit: colour sequences or not, `page_length` lines to a page;
// the rest as at the start of the program.
void StartCallerTerminal(bool ansi_mode, std::uint8_t page_length);

// The report modes: no line, no colour, 21 lines to a page.
void StartReportTerminal();

// Sets `LocalMode`: true when the visit is the sysop's at the keyboard.
void SetLocalMode(bool local_mode);

// Sets `NoCarrier` from the carrier-detect bit of a driver status word.
void NoteCarrier(std::uint16_t status);

// A screen that starts a new page: `LineCount` back to 0.
void StartPage();

// The rows of the page sent so far: `LineCount`. For SendLine's paging.
void SetLineCount(std::uint8_t count);

// Clears `MoreOutput`: the caller answered N at a More? pause.
void StopOutput();

// Sets `MoreOutput` again after a listing that an N at a More? pause cut
// short, so that the next screen is sent.
void ResumeOutput();

// Sets `AtLineStart`: whether the caller's cursor now stands at the start
// of a line.
void NoteLineStart(bool at_line_start);

}  // namespace kavrel

#endif  // KAVREL_TERMINAL_STATE_H_
