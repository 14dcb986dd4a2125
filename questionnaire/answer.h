#ifndef KAVREL_QUESTIONNAIRE_ANSWER_H_
#define KAVREL_QUESTIONNAIRE_ANSWER_H_

#include <string_view>

#include "platform/files.h"

namespace kavrel {

// Lets the caller `caller` answer the loaded questionnaire once, along its
// branches, then saves the counters, the exclusion line and, when
// `records_responses`, the response record, into the files `base` +
// extension. REQUIRES: the questionnaire loaded.
void AnswerQuestionnaire(std::string_view base, bool records_responses,
                         std::string_view caller);

// Saves the answering of the caller `caller` as one unit (SaveAnswers),
// each lock wait ending as `watch` says, and tells the caller: the
// thank-you line once it is on the disk, or, when it cannot be made, that
// his answers could not be saved (with the sysop's line); after a file
// fault the program ends with its error number, a hang-up ends it as the
// loss of the carrier. REQUIRES: LoadStats and the answering counted.
void SaveAnswering(std::string_view base, bool records_responses,
                   std::string_view caller, const platform::LockWatch& watch);

// Prompts until the caller presses a letter of one of question `q`'s
// choices; returns it upper-cased.
char AskChoice(int q);

// "Your choice is 'X' , [Yes]/No?": true for Enter or Y, false for N.
bool ConfirmChoice(char key);

}  // namespace kavrel

#endif  // KAVREL_QUESTIONNAIRE_ANSWER_H_
