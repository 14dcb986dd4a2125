#ifndef KAVREL_TERMINAL_OUTPUT_H_
#define KAVREL_TERMINAL_OUTPUT_H_

#include <initializer_list>
#include <string_view>

#include "terminal/state.h"

namespace kavrel {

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

// The page pause; may clear `MoreOutput`. Called by SendLine only.
void AskMore();

// Sends ESC "[2J" and ESC "[H": clears the screen, cursor at the top.
// Screens call it only with `AnsiMode`.
void ClearScreen();

}  // namespace kavrel

#endif  // KAVREL_TERMINAL_OUTPUT_H_
