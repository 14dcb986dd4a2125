#include "records/stats.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "base/coding.h"
#include "platform/files.h"
#include "records/log.h"

namespace kavrel {

namespace {

std::int16_t stats_table[kMaxQuestions][kMaxChoices];
std::uint16_t stats_increments[kMaxQuestions][kMaxChoices];

constexpr std::uint16_t kMaxIncrement = 65535;

// The stats file holds the counters question by question, each question's
// ten choices in order, every counter a 16-bit little-endian word.
constexpr std::size_t kCounterSize = 2;
constexpr std::size_t kQuestionSize = kMaxChoices * kCounterSize;

std::size_t CounterOffset(int q, int c) {
  return static_cast<std::size_t>(q) * kQuestionSize +
         static_cast<std::size_t>(c) * kCounterSize;
}

// The counters the file holds now; a short file gives what it holds, and
// the missing counters are 0.
bool ReadStats(const platform::File& file, Error* err) {
  std::uint8_t bytes[kStatsRecordSize];
  std::size_t got = 0;
  if (!platform::TryReadAt(file, 0, bytes, sizeof bytes, &got, err)) {
    return false;
  }
  DecodeStats(bytes, got);
  return true;
}

void AddIncrements() {
  for (int q = 0; q < kMaxQuestions; ++q) {
    for (int c = 0; c < kMaxChoices; ++c) {
      if (stats_increments[q][c] == 0) continue;
      long sum = long{stats_table[q][c]} + stats_increments[q][c];
      stats_table[q][c] =
          static_cast<std::int16_t>(sum < kMaxCount ? sum : kMaxCount);
    }
  }
}

// Makes a missing data file, empty, under an exclusive lock: another node
// may have made it and saved into it at the same moment, so only an empty
// file gets `empty_bytes`.
platform::LockWait CreateWhenMissing(std::string_view base, int index,
                                     const void* empty_bytes, std::size_t size,
                                     const platform::LockWatch& watch,
                                     Error* err) {
  platform::File file;
  platform::LockWait wait = OpenForReading(base, index, watch, &file, err);
  if (wait != platform::LockWait::kLocked || file.is_open()) return wait;
  if (!MakeDataFile(base, index, &file, err))
    return platform::LockWait::kFailed;
  if (!file.is_open()) return platform::LockWait::kLocked;
  wait = platform::LockFile(file, platform::LockKind::kExclusive, watch, err);
  if (wait != platform::LockWait::kLocked) return wait;
  std::uint64_t size_now = 0;
  const bool filled =
      size == 0 ||
      (platform::TryFileSize(file, &size_now, err) &&
       (size_now > 0 || platform::TryWriteAt(file, 0, empty_bytes, size, err)));
  return filled && platform::CloseFile(&file, err)
             ? platform::LockWait::kLocked
             : platform::LockWait::kFailed;
}

}  // namespace

const std::int16_t (&StatsTable)[kMaxQuestions][kMaxChoices] = stats_table;
const std::uint16_t (&StatsIncrements)[kMaxQuestions][kMaxChoices] =
    stats_increments;

void EncodeStats(std::uint8_t* bytes) {
  for (int q = 0; q < kMaxQuestions; ++q) {
    for (int c = 0; c < kMaxChoices; ++c) {
      PutWord(bytes + CounterOffset(q, c),
              static_cast<std::uint16_t>(stats_table[q][c]));
    }
  }
}

void DecodeStats(const std::uint8_t* bytes, std::size_t size) {
  std::uint8_t full[kStatsRecordSize] = {};
  std::copy_n(bytes, size < kStatsRecordSize ? size : kStatsRecordSize, full);
  for (int q = 0; q < kMaxQuestions; ++q) {
    for (int c = 0; c < kMaxChoices; ++c) {
      stats_table[q][c] =
          static_cast<std::int16_t>(GetWord(full + CounterOffset(q, c)));
    }
  }
}

platform::LockWait LoadStats(std::string_view base, bool records_responses,
                             const platform::LockWatch& watch, Error* err) {
  std::memset(stats_increments, 0, sizeof stats_increments);
  std::uint8_t zeros[kStatsRecordSize] = {};
  bool found = false;
  platform::LockWait wait =
      CreateWhenMissing(base, kStatsFile, zeros, sizeof zeros, watch, err);
  if (wait == platform::LockWait::kLocked) {
    wait = LoadShownStats(base, watch, &found, err);
  }
  if (wait == platform::LockWait::kLocked && records_responses) {
    wait = CreateWhenMissing(base, kResponseFile, nullptr, 0, watch, err);
  }
  // The log is made now, so that the save's one sync is its record's. One
  // that cannot be made now is made by the save, which tells the caller
  // when it cannot either.
  Error log_err;
  if (wait == platform::LockWait::kLocked) MakeLog(base, &log_err);
  return wait;
}

platform::LockWait LoadShownStats(std::string_view base,
                                  const platform::LockWatch& watch, bool* found,
                                  Error* err) {
  std::memset(stats_table, 0, sizeof stats_table);
  platform::File file;
  platform::LockWait wait = OpenForReading(base, kStatsFile, watch, &file, err);
  *found = file.is_open();
  if (wait != platform::LockWait::kLocked || !*found) return wait;
  return ReadStats(file, err) ? platform::LockWait::kLocked
                              : platform::LockWait::kFailed;
}

bool SaveStats(const DataFiles& files, Change* change, Error* err) {
  if (!ReadStats(files.file[kStatsFile], err)) return false;
  AddIncrements();
  FileWrite write{kStatsFile, 0, std::string(kStatsRecordSize, '\0')};
  EncodeStats(reinterpret_cast<std::uint8_t*>(write.bytes.data()));
  change->writes.push_back(std::move(write));
  return true;
}

void CountAnswer(int question, int choice) {
  std::int16_t& counter = stats_table[question - 1][choice - 1];
  if (counter < kMaxCount) ++counter;
  std::uint16_t& increment = stats_increments[question - 1][choice - 1];
  if (increment < kMaxIncrement) ++increment;
}

void SetCounter(int question, int choice, std::int16_t value) {
  stats_table[question - 1][choice - 1] = value;
}

}  // namespace kavrel
