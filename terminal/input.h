#ifndef KAVREL_TERMINAL_INPUT_H_
#define KAVREL_TERMINAL_INPUT_H_

namespace kavrel {

// Waits for one key from the local keyboard or the caller, whichever comes
// first, watching the carrier. No prompt, no echo.
char GetKey();

// Sends the Select prompt, then waits as GetKey.
char GetMenuKey();

// The "Press a key to continue" pause; returns at once in write mode.
void PressAnyKey();

// Answers a key that chooses nothing, before the screen is shown again:
// Enter only ends the prompt line; any other key is named, then the key
// pause.
void AnswerWrongKey(char key);

// One key from the console keyboard, for the pauses of the report modes.
char GetConsoleKey();

// "a" to "z" become capitals; every other character stays as it is.
char UpCaseLetter(char ch);

}  // namespace kavrel

#endif  // KAVREL_TERMINAL_INPUT_H_
