#ifndef KAVREL_TERMINAL_PROMPTS_H_
#define KAVREL_TERMINAL_PROMPTS_H_

// The prompts that screens end with, sent and then answered by a key.
namespace kavrel {

// Sends the Select prompt, then waits as GetKey.
char GetMenuKey();

// The "Press a key to continue" pause; returns at once in write mode.
void PressAnyKey();

// Answers a key that chooses nothing, before the screen is shown again:
// Enter only ends the prompt line; any other key is named, then the key
// pause.
void AnswerWrongKey(char key);

}  // namespace kavrel

#endif  // KAVREL_TERMINAL_PROMPTS_H_
