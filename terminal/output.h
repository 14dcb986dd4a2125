#ifndef KAVREL_TERMINAL_OUTPUT_H_
#define KAVREL_TERMINAL_OUTPUT_H_

#include <cstdint>
#include <initializer_list>
#include <string_view>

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

extern TerminalState Terminal;

inline constexpr std::size_t kMaxSendLength = 200;

// Sends `text` (its first 200 characters) and the line end LF CR, with
// paging at the More? pause; does nothing while `MoreOutput` is clear.
// A page counts rows: a line whose visible text (colour sequences not
// counted) is longer than 80 characters takes the rows it wraps onto.
// REQUIRES: the settings and `LocalMode` are set; the driver is open unless
// `LocalMode`; in write mode the report file is open.
void SendLine(std::string_view text);

// Sends `parts` one after another as one line, as SendLine sends them
// joined, without joining them in memory.
void SendLineParts(std::initializer_list<std::string_view> parts);

// Sends `line` as one line; with `AnsiMode`, its first character in
// `ColourYellow` and the rest in `ColourCyan`. REQUIRES: InitScreenTexts.
void SendHighlightedLine(std::string_view line);

// Sends `text` (its first 200 characters) with no line end and no paging.
void SendText(std::string_view text);

// Sends the line end LF CR when the caller's cursor stands behind a
// prompt, so that a screen that starts without a clear starts at the
// beginning of a line. Not counted; nothing while `MoreOutput` is clear.
void EndOpenLine();

// Shows a text, and the line end after it when one is given, on the local
// side only.
void PutLocal(std::string_view text, std::string_view line_end = {});

// Sets `NoCarrier` from the carrier-detect bit of a driver status word.
void NoteCarrier(std::uint16_t status);

// The page pause; may clear `MoreOutput`. Called by SendLine only.
void AskMore();

// Sends ESC "[2J" and ESC "[H": clears the screen, cursor at the top.
// Screens call it only with `AnsiMode`.
void ClearScreen();

// A caller's visit: colour sequences or not, `page_length` lines to a page;
// the rest as at the start of the program.
void StartCallerTerminal(bool ansi_mode, std::uint8_t page_length);

// The report modes: no line, no colour, 21 lines to a page.
void StartReportTerminal();

// Sets `LocalMode`: true when the visit is the sysop's at the keyboard.
void SetLocalMode(bool local_mode);

// A screen that starts a new page: `LineCount` back to 0.
void StartPage();

// Sets `MoreOutput` again after a listing that an N at a More? pause cut
// short, so that the next screen is sent.
void ResumeOutput();

}  // namespace kavrel

#endif  // KAVREL_TERMINAL_OUTPUT_H_
