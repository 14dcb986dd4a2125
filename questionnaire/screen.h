#ifndef KAVREL_QUESTIONNAIRE_SCREEN_H_
#define KAVREL_QUESTIONNAIRE_SCREEN_H_

namespace kavrel {

// The command last chosen at the questionnaire screen: A, D, S or Q.
extern const char& QuestionnaireCommand;

// Sends the questionnaire screen: banner, title and the four commands.
// REQUIRES: BuildQuestionnaireTitle; `MoreOutput` set.
void ShowQuestionnaireScreen();

// Waits for A, D, S or Q (either case) and stores it in
// `QuestionnaireCommand`; answers Enter and wrong keys itself.
void GetQuestionnaireCommand();

// Shows question `number` (1..50); with `with_results` each choice line
// starts with its `ResultText`, which the caller has filled.
void ShowQuestion(int number, bool with_results);

}  // namespace kavrel

#endif  // KAVREL_QUESTIONNAIRE_SCREEN_H_
