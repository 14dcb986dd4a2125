#ifndef KAVREL_QUESTIONNAIRE_RESULTS_H_
#define KAVREL_QUESTIONNAIRE_RESULTS_H_

#include <string>
#include <string_view>

#include "questionnaire/model.h"

namespace kavrel {

// Shows how many callers answered and every question with the share of
// each choice, from the stats file `base` + ".STS". With `reading`, the
// questions are loaded from it as they are shown, and each one's text is
// released once it is out, so that a report holds one question's text at
// a time whatever the size of the file.
// REQUIRES: `MoreOutput` set; the questionnaire loaded, or `reading` not
// yet begun.
void ShowResults(std::string_view base, QuestionnaireLoad* reading = nullptr);

// The respondent count right-aligned in 4 characters, wider when needed.
std::string CountText(long count);

}  // namespace kavrel

#endif  // KAVREL_QUESTIONNAIRE_RESULTS_H_
