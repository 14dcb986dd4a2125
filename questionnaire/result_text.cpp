#include "questionnaire/result_text.h"

#include <cstdio>

#include "questionnaire/model.h"
#include "records/stats.h"

namespace kavrel {
namespace {

FixedString<8> result_text[kMaxChoices];

}  // namespace

const FixedString<8> (&ResultText)[kMaxChoices] = result_text;

void FillResultTexts(int q, long answers) {
  for (int c = 0; c < QuestionAt(q).ChoiceCount; ++c) {
    result_text[c] = PercentText(StatsTable[q - 1][c], answers);
  }
}

std::string PercentText(long count, long total) {
  // Hundredths of a percent, rounded half up, in integers so that an exact
  // half such as 3.125 never falls the wrong way in binary floating point.
  long long hundredths = 0;
  if (total != 0) {
    long long scaled = 10000LL * count;
    long long divisor = total;
    if (divisor < 0) {
      scaled = -scaled;
      divisor = -divisor;
    }
    long long magnitude = scaled < 0 ? -scaled : scaled;
    long long rounded = (2 * magnitude + divisor) / (2 * divisor);
    hundredths = scaled < 0 ? -rounded : rounded;
  }
  long long magnitude = hundredths < 0 ? -hundredths : hundredths;
  char number[32];
  std::snprintf(number, sizeof number, "%s%lld.%02lld",
                hundredths < 0 ? "-" : "", magnitude / 100, magnitude % 100);
  char text[40];
  std::snprintf(text, sizeof text, "%6s%% ", number);
  return text;
}

}  // namespace kavrel
