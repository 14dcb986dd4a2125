#ifndef KAVREL_QUESTIONNAIRE_RESULT_TEXT_H_
#define KAVREL_QUESTIONNAIRE_RESULT_TEXT_H_

#include <string>

#include "base/fixed_string.h"
#include "base/limits.h"

namespace kavrel {

// The percentage texts of the question being shown, choice c at
// ResultText[c-1], which the results form of ShowQuestion reads.
extern const FixedString<8> (&ResultText)[kMaxChoices];

// Fills `ResultText` with the share of each choice of question `q` among
// its `answers`, from `StatsTable`. REQUIRES: the questionnaire loaded.
void FillResultTexts(int q, long answers);

// `count` of `total` as a percentage with two decimals, right-aligned in 6,
// then "% ": 8 characters. 0 when `total` is 0.
std::string PercentText(long count, long total);

}  // namespace kavrel

#endif  // KAVREL_QUESTIONNAIRE_RESULT_TEXT_H_
