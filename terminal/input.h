#ifndef KAVREL_TERMINAL_INPUT_H_
#define KAVREL_TERMINAL_INPUT_H_

namespace kavrel {

// Waits for one key from the local keyboard or the caller, whichever comes
// first, watching the carrier. No prompt, no echo.
char GetKey();

// One key from the console keyboard, for the pauses of the report modes.
char GetConsoleKey();

// "a" to "z" become capitals; every other character stays as it is.
char UpCaseLetter(char ch);

}  // namespace kavrel

#endif  // KAVREL_TERMINAL_INPUT_H_
