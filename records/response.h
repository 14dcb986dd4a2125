#ifndef KAVREL_RECORDS_RESPONSE_H_
#define KAVREL_RECORDS_RESPONSE_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/limits.h"

namespace kavrel {

inline constexpr std::size_t kResponseRecordSize = 50;

// The caller's answers: entry q-1 holds the choice (1..10) taken at
// question q, 0 for a question the walk did not pass.
extern std::uint8_t ResponseRecord[kMaxQuestions];

// Writes `ResponseRecord` at a random place of the response file `base` +
// ".RSP", moving the record that stood there to the end.
// REQUIRES: LoadStats.
void StoreResponse(std::string_view base);

}  // namespace kavrel

#endif  // KAVREL_RECORDS_RESPONSE_H_
