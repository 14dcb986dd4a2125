#ifndef KAVREL_RECORDS_RESPONSE_H_
#define KAVREL_RECORDS_RESPONSE_H_

#include <cstdint>
#include <string>

#include "base/limits.h"
#include "records/journal.h"

namespace kavrel {

inline constexpr std::size_t kResponseRecordSize = 50;

// The caller's answers: entry q-1 holds the choice (1..10) taken at
// question q, 0 for a question the walk did not pass.
extern const std::uint8_t (&ResponseRecord)[kMaxQuestions];

// Sets every answer of `ResponseRecord` to 0: a walk about to begin.
void ClearResponseRecord();

// Notes that the walk took `choice` (1..10) at `question` (1..50).
void RecordChoice(int question, int choice);

// Plans into `change` the write of `ResponseRecord` at a random place of
// the locked response file, and the move of the record that stood there
// to the end. REQUIRES: `files` locked for the save, the response file
// among them.
bool StoreResponse(const DataFiles& files, Change* change, Error* err);

}  // namespace kavrel

#endif  // KAVREL_RECORDS_RESPONSE_H_
