#ifndef KAVREL_RECORDS_STATS_H_
#define KAVREL_RECORDS_STATS_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "base/limits.h"
#include "records/journal.h"

namespace kavrel {

inline constexpr std::size_t kStatsRecordSize = 1000;
inline constexpr std::int16_t kMaxCount = 32767;

// The counters of the current questionnaire: question q (1..50), choice c
// (1..10) at StatsTable[q-1][c-1].
extern const std::int16_t (&StatsTable)[kMaxQuestions][kMaxChoices];

// What this answering has added to each counter since the last LoadStats,
// in the same layout. An increment stops at 65535, which takes any counter
// to 32767.
extern const std::uint16_t (&StatsIncrements)[kMaxQuestions][kMaxChoices];

// The questionnaire's files are named `base` + extension, where `base` is
// the data path and the questionnaire's prefix, as the door formed it.

// Each load undoes an interrupted save first, and waits for locks as
// `watch` says: kLocked once it is done; kHungUp, kTimedOut or kFailed
// (with `*err`) when it could not be.

// For an answering: fills `StatsTable` from the stats file, creating a
// file of 1000 zero bytes when there is none; when `records_responses`
// also creates an empty response file when there is none. Clears
// `StatsIncrements`.
platform::LockWait LoadStats(std::string_view base, bool records_responses,
                             const platform::LockWatch& watch, Error* err);

// For showing the results: fills `StatsTable` from the stats file, all
// zeros when there is none; `*found` tells whether there is one. Creates
// and writes nothing (unless an interrupted save is to be undone), so it
// works in a folder the door may only read.
platform::LockWait LoadShownStats(std::string_view base,
                                  const platform::LockWatch& watch, bool* found,
                                  Error* err);

// Plans the save of the counters into `change`: adds `StatsIncrements` to
// the counters the locked stats file holds now, which other nodes may have
// changed since LoadStats, into `StatsTable`, and writes it over the
// file's first 1000 bytes. A counter stops at 32767. REQUIRES: LoadStats;
// `files` locked for the save.
bool SaveStats(const DataFiles& files, Change* change, Error* err);

// Adds 1 to a counter and to its increment; one at 32767 stays there.
void CountAnswer(int question, int choice);

// Sets the counter of `question` (1..50) and `choice` (1..10) to `value`:
// one rebuilt from elsewhere (the response records), its increment as it
// was.
void SetCounter(int question, int choice, std::int16_t value);

// The 1000 bytes of the stats file for `StatsTable`, and back. Bytes past
// `size` count as zero.
void EncodeStats(std::uint8_t* bytes);
void DecodeStats(const std::uint8_t* bytes, std::size_t size);

}  // namespace kavrel

#endif  // KAVREL_RECORDS_STATS_H_
