/*
 * Keeps the one terminal state, which other code reads through the const reference `Terminal` and
 * changes through the functions here.
 */
#include "terminal/state.h"

#include "terminal/fossil.h"

namespace kavrel {
namespace {

constexpr std::uint8_t kReportPageLength = 21;

TerminalState terminal;

}  // namespace

const TerminalState& Terminal = terminal;

void StartCallerTerminal(bool ansi_mode, std::uint8_t page_length) {
  // A whole new state first, so that a stop, a line count or a local mode set earlier does not
  // carry over; SetLocalMode therefore has to come after this call.
  terminal = TerminalState{};
  terminal.AnsiMode = ansi_mode;
  terminal.PageLength = page_length;
}

void StartReportTerminal() {
  terminal = TerminalState{};
  terminal.LocalMode = true;
  terminal.PageLength = kReportPageLength;
}

void SetLocalMode(bool local_mode) { terminal.LocalMode = local_mode; }

void NoteCarrier(std::uint16_t status) {
  terminal.NoCarrier = (status & kCarrierDetect) == 0;
}

void StartPage() { terminal.LineCount = 0; }

void SetLineCount(std::uint8_t count) { terminal.LineCount = count; }

void StopOutput() { terminal.MoreOutput = false; }

void ResumeOutput() { terminal.MoreOutput = true; }

void NoteLineStart(bool at_line_start) { terminal.AtLineStart = at_line_start; }

}  // namespace kavrel
