#ifndef KAVREL_RECORDS_EXCLUSION_H_
#define KAVREL_RECORDS_EXCLUSION_H_

namespace kavrel {

// True when the caller's `Name` is on no line of the current
// questionnaire's exclusion list; creates an empty list when none can be
// opened. REQUIRES: `CurrentEntry` is set.
bool MayAnswer();

// Adds the caller's `Name` as a new line, CR LF ended. A list whose last
// 128 bytes hold a Ctrl-Z gets the line from the first such Ctrl-Z on.
// REQUIRES: MayAnswer.
void AddToExclusionList();

}  // namespace kavrel

#endif  // KAVREL_RECORDS_EXCLUSION_H_
