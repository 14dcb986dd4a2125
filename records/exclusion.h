#ifndef KAVREL_RECORDS_EXCLUSION_H_
#define KAVREL_RECORDS_EXCLUSION_H_

#include <string_view>

namespace kavrel {

// The exclusion list is the file `base` + ".XCL", where `base` is the data
// path and the questionnaire's prefix, as the door formed it.

// True when the caller's name `caller` is on no line of the exclusion list;
// creates an empty list when none can be opened.
bool MayAnswer(std::string_view base, std::string_view caller);

// Adds the caller's name `caller` as a new line, CR LF ended. A list whose last
// 128 bytes hold a Ctrl-Z gets the line from the first such Ctrl-Z on.
// REQUIRES: MayAnswer.
void AddToExclusionList(std::string_view base, std::string_view caller);

}  // namespace kavrel

#endif  // KAVREL_RECORDS_EXCLUSION_H_
