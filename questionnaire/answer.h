#ifndef KAVREL_QUESTIONNAIRE_ANSWER_H_
#define KAVREL_QUESTIONNAIRE_ANSWER_H_

#include <string_view>

namespace kavrel {

// Lets the caller `caller` answer the loaded questionnaire once, along its
// branches, then saves the counters, the exclusion line and, when
// `records_responses`, the response record, into the files `base` +
// extension. REQUIRES: the questionnaire loaded.
void AnswerQuestionnaire(std::string_view base, bool records_responses,
                         std::string_view caller);

// Prompts until the caller presses a letter of one of question `q`'s
// choices; returns it upper-cased.
char AskChoice(int q);

// "Your choice is 'X' , [Yes]/No?": true for Enter or Y, false for N.
bool ConfirmChoice(char key);

}  // namespace kavrel

#endif  // KAVREL_QUESTIONNAIRE_ANSWER_H_
