#ifndef KAVREL_QUESTIONNAIRE_RESULTS_H_
#define KAVREL_QUESTIONNAIRE_RESULTS_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "base/fixed_string.h"
#include "questionnaire/model.h"

namespace kavrel {

// The percentage texts of the question being shown, choice c at
// ResultText[c-1].
extern FixedString<8> ResultText[kMaxChoices];

// Shows how many callers answered and every question with the share of
// each choice, from the stats file `base` + ".STS". With `reading`, the
// questions are loaded from it as they are shown, and each one's text is
// released once it is out, so that a report holds one question's text at
// a time whatever the size of the file.
// REQUIRES: `MoreOutput` set; the questionnaire loaded, or `reading` not
// yet begun.
void ShowResults(std::string_view base, QuestionnaireLoad* reading = nullptr);

// `count` of `total` as a percentage with two decimals, right-aligned in 6,
// then "% ": 8 characters. 0 when `total` is 0.
std::string PercentText(long count, long total);

// The respondent count right-aligned in 4 characters, wider when needed.
std::string CountText(long count);

}  // namespace kavrel

#endif  // KAVREL_QUESTIONNAIRE_RESULTS_H_
