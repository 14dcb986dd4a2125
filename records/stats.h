#ifndef KAVREL_RECORDS_STATS_H_
#define KAVREL_RECORDS_STATS_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/limits.h"

namespace kavrel {

inline constexpr std::size_t kStatsRecordSize = 1000;
inline constexpr std::int16_t kMaxCount = 32767;

// The counters of the current questionnaire: question q (1..50), choice c
// (1..10) at StatsTable[q-1][c-1].
extern std::int16_t StatsTable[kMaxQuestions][kMaxChoices];

// What this answering has added to each counter since the last LoadStats,
// in the same layout. An increment stops at 65535, which takes any counter
// to 32767.
extern std::uint16_t StatsIncrements[kMaxQuestions][kMaxChoices];

// The questionnaire's files are named `base` + extension, where `base` is
// the data path and the questionnaire's prefix, as the door formed it.

// Fills `StatsTable` from the stats file, creating a file of 1000 zero
// bytes when none can be opened; when `records_responses` also creates an
// empty response file when none can be opened. Clears `StatsIncrements`.
void LoadStats(std::string_view base, bool records_responses);

// Fills `StatsTable` from the stats file of the -V or -W questionnaire;
// ends the program through UsageError when it cannot be opened.
void LoadReportStats(std::string_view base);

// Adds `StatsIncrements` to the counters the stats file holds now, which
// other nodes may have changed since LoadStats, and writes the result over
// its first 1000 bytes; `StatsTable` then holds it too. A counter stops at
// 32767. REQUIRES: LoadStats.
void SaveStats(std::string_view base);

// Adds 1 to a counter and to its increment; one at 32767 stays there.
void CountAnswer(int question, int choice);

// The 1000 bytes of the stats file for `StatsTable`, and back. Bytes past
// `size` count as zero.
void EncodeStats(std::uint8_t* bytes);
void DecodeStats(const std::uint8_t* bytes, std::size_t size);

}  // namespace kavrel

#endif  // KAVREL_RECORDS_STATS_H_
