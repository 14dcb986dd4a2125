#ifndef KAVREL_QUESTIONNAIRE_ANSWER_H_
#define KAVREL_QUESTIONNAIRE_ANSWER_H_

namespace kavrel {

// Lets the caller answer the loaded questionnaire once, along its branches,
// then saves the counters, the exclusion line and, for an entry that
// records responses, the response record.
// REQUIRES: the questionnaire loaded; `CurrentEntry` set.
void AnswerQuestionnaire();

// Prompts until the caller presses a letter of one of question `q`'s
// choices; returns it upper-cased.
char AskChoice(int q);

// "Your choice is 'X' , [Yes]/No?": true for Enter or Y, false for N.
bool ConfirmChoice(char key);

}  // namespace kavrel

#endif  // KAVREL_QUESTIONNAIRE_ANSWER_H_
