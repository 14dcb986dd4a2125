#include "terminal/output.h"

#include <algorithm>

#include "base/ascii.h"
#include "common/settings.h"
#include "platform/console.h"
#include "terminal/carrier.h"
#include "terminal/fossil.h"
#include "terminal/input.h"
#include "terminal/report_file.h"
#include "terminal/screen_texts.h"
#include "terminal/state.h"

namespace kavrel {

namespace {

// PutLocal, made part of SendChars.
[[gnu::always_inline]] inline void PutLocalText(std::string_view text,
                                                std::string_view line_end) {
  if (Terminal.LocalMode && Settings.WriteMode) {
    ReportPut(text, line_end);
  } else if (Terminal.LocalMode && Settings.ViewMode) {
    platform::ConsoleWriteText(text);
    platform::ConsoleWriteText(line_end);
  } else {
    FossilBiosWrite(text);
    FossilBiosWrite(line_end);
  }
}

// Sends a text and its line end, when it has one, as one: the local side
// first, then the line, with the carrier read once for the two instead of
// once per character. The two are never joined in memory. Every line
// passes here: it is made part of its callers.
[[gnu::always_inline]] inline void SendChars(std::string_view text,
                                             std::string_view line_end = {}) {
  if (Terminal.AnsiMode) {
    FossilAnsiWrite(text);
    if (!line_end.empty()) FossilAnsiWrite(line_end);
  } else {
    PutLocalText(text, line_end);
  }
  if (Terminal.LocalMode) return;
  NoteCarrier(FossilTransmit(Settings.CommPort, text, line_end));
  if (Terminal.NoCarrier) CarrierLostExit();
}

void SendLineEnd() {
  SendChars("\n\r");
  NoteLineStart(true);
}

constexpr std::size_t kScreenColumns = 80;

// The rows that `text` takes on the caller's screen of 80 columns: one for
// each 80 visible characters begun, at least one. A colour sequence (ESC
// "[", parameters, a final letter) shows nothing.
std::uint8_t RowsOf(std::string_view text) {
  // A text no longer than a row takes one, whatever it holds; a question's
  // text lines are never longer.
  if (text.size() <= kScreenColumns) return 1;
  // Most lines hold no colour sequence: the escapes are found by a block
  // search, and only the sequences are walked.
  std::size_t visible = text.size();
  std::size_t i = text.find(kEscape);
  while (i != std::string_view::npos) {
    std::size_t next = i + 1;
    if (next < text.size() && text[next] == '[') {
      ++next;
      while (next < text.size() && (text[next] < 0x40 || text[next] > 0x7E)) {
        ++next;
      }
      if (next < text.size()) ++next;  // the final letter
      visible -= next - i;
    }
    i = text.find(kEscape, next);
  }
  if (visible == 0) return 1;
  return static_cast<std::uint8_t>((visible + kScreenColumns - 1) /
                                   kScreenColumns);
}

// Counts the rows of `text`, the line about to be sent, on the page. At a
// full page it asks More? and sends the line as the new page's first
// (SendLine); false then, or when the page's line is not to be sent.
bool RoomOnPage(std::string_view text) {
  if (Settings.WriteMode) platform::ConsoleWrite('o');
  std::uint8_t rows = RowsOf(text);
  if (Terminal.LineCount + rows > Terminal.PageLength) {
    StartPage();
    AskMore();
    // The line that met the full page opens the new one, uncounted but for
    // the rows it takes beyond the first. It starts from an empty count,
    // so it never meets a full page again.
    StartPage();
    if (Terminal.MoreOutput) SendLine(text);
    SetLineCount(Terminal.MoreOutput ? rows - 1 : 0);
    return false;
  }
  SetLineCount(Terminal.LineCount + rows);
  return true;
}

}  // namespace

void SendLine(std::string_view text) {
  if (!Terminal.MoreOutput) return;
  text = text.substr(0, kMaxSendLength);
  if (!RoomOnPage(text)) return;
  SendChars(text, "\n\r");
  NoteLineStart(true);
}

void SendLineParts(std::initializer_list<std::string_view> parts) {
  if (!Terminal.MoreOutput) return;
  // The parts and the line end are joined on the stack, cut at 200
  // characters: the line takes nothing of the heap, and goes to the local
  // side and into the transmit buffer in one piece.
  char line[kMaxSendLength + 2];
  std::size_t size = 0;
  for (std::string_view part : parts) {
    size += part.copy(line + size, kMaxSendLength - size);
  }
  if (!RoomOnPage(std::string_view(line, size))) return;
  line[size] = '\n';
  line[size + 1] = '\r';
  SendChars(std::string_view(line, size + 2));
  NoteLineStart(true);
}

void SendHighlightedLine(std::string_view line) {
  if (!Terminal.AnsiMode) {
    SendLine(line);
    return;
  }
  const std::size_t first = std::min<std::size_t>(line.size(), 1);
  SendLineParts({Texts.ColourYellow, line.substr(0, first), Texts.ColourCyan,
                 line.substr(first)});
}

void SendText(std::string_view text) {
  SendChars(text.substr(0, kMaxSendLength));
  if (!text.empty()) NoteLineStart(false);
}

void EndOpenLine() {
  if (Terminal.MoreOutput && !Terminal.AtLineStart) SendLineEnd();
}

void PutLocal(std::string_view text, std::string_view line_end) {
  PutLocalText(text, line_end);
}

void AskMore() {
  if (Settings.WriteMode) return;
  SendLine("");
  SendText(Terminal.AnsiMode ? std::string_view(Texts.MorePromptColour)
                             : "More? [Yes]/No");
  char key = Settings.ViewMode ? GetConsoleKey() : GetKey();
  SendLine("");
  if (UpCaseLetter(key) == 'N') StopOutput();
}

// ANSI.SYS and the terminals of board callers home the cursor when they
// clear the screen; terminals of the VT100 family (xterm, tmux, the Linux
// console) leave it where it was, so that a page would start low and
// scroll its first lines away before the More? pause. The home sequence
// makes both start the screen at the top.
void ClearScreen() {
  SendText("\x1b[2J\x1b[H");
  NoteLineStart(true);
}

}  // namespace kavrel
