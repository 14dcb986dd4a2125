#ifndef KAVREL_PLATFORM_TERMINAL_MODES_H_
#define KAVREL_PLATFORM_TERMINAL_MODES_H_

// The settings of the terminals the program changes (the line's raw mode,
// the console's single keys), put back however the program ends.
namespace kavrel::platform {

// Remembers the settings of the terminal on `fd` so that they can be put
// back, whichever way the program ends, even when `fd` itself has been
// closed or replaced by then.
void SaveTerminalSettings(int fd);

// Puts back the settings of every terminal saved so far: at once, or
// after the output still under way.
void RestoreTerminalSettings(bool at_once);

// Puts the terminals back as RestoreTerminalSettings does and ends the
// process with exit code `code`, writing out nothing more.
[[noreturn]] void RestoreTerminalsAndExit(int code, bool at_once);

}  // namespace kavrel::platform

#endif  // KAVREL_PLATFORM_TERMINAL_MODES_H_
