#include "records/stats.h"

#include <cstring>
#include <string>

#include "platform/files.h"
#include "platform/process.h"
#include "terminal/usage_error.h"

namespace kavrel {

std::int16_t StatsTable[kMaxQuestions][kMaxChoices];
std::uint16_t StatsIncrements[kMaxQuestions][kMaxChoices];

namespace {

constexpr std::uint16_t kMaxIncrement = 65535;

// The stats file holds the counters question by question, each question's
// ten choices in order, every counter a 16-bit little-endian word.
constexpr std::size_t kCounterSize = 2;
constexpr std::size_t kQuestionSize = kMaxChoices * kCounterSize;

std::size_t CounterOffset(int q, int c) {
  return static_cast<std::size_t>(q) * kQuestionSize +
         static_cast<std::size_t>(c) * kCounterSize;
}

std::string StatsFileName(std::string_view base) {
  return std::string(base) + ".STS";
}

// The counters the file holds now, and the bytes they stand in, kept so
// that a failed write can put them back. A short file gives what it holds;
// the missing counters are 0.
platform::FileBackup ReadStats(const platform::File& file) {
  platform::FileBackup backup = platform::BackUp(file, 0, kStatsRecordSize);
  DecodeStats(reinterpret_cast<const std::uint8_t*>(backup.bytes.data()),
              backup.bytes.size());
  return backup;
}

void WriteStats(const platform::File& file,
                const platform::FileBackup& backup) {
  std::uint8_t bytes[kStatsRecordSize];
  EncodeStats(bytes);
  platform::WriteAtOrRestore(file, 0, bytes, sizeof bytes, backup);
}

void AddIncrements() {
  for (int q = 0; q < kMaxQuestions; ++q) {
    for (int c = 0; c < kMaxChoices; ++c) {
      if (StatsIncrements[q][c] == 0) continue;
      long sum = long{StatsTable[q][c]} + StatsIncrements[q][c];
      StatsTable[q][c] =
          static_cast<std::int16_t>(sum < kMaxCount ? sum : kMaxCount);
    }
  }
}

void CreateWhenMissing(const std::string& name) {
  platform::File file;
  int error = 0;
  if (platform::OpenFile(name, platform::OpenMode::kRead, &file, &error)) {
    platform::CloseFile(&file);
    return;
  }
  if (!platform::OpenFile(name, platform::OpenMode::kCreate, &file, &error)) {
    platform::FileFault("create", name, error);
  }
  platform::CloseFile(&file);
}

}  // namespace

void EncodeStats(std::uint8_t* bytes) {
  for (int q = 0; q < kMaxQuestions; ++q) {
    for (int c = 0; c < kMaxChoices; ++c) {
      platform::PutWord(bytes + CounterOffset(q, c),
                        static_cast<std::uint16_t>(StatsTable[q][c]));
    }
  }
}

void DecodeStats(const std::uint8_t* bytes, std::size_t size) {
  std::uint8_t full[kStatsRecordSize] = {};
  std::memcpy(full, bytes, size < kStatsRecordSize ? size : kStatsRecordSize);
  for (int q = 0; q < kMaxQuestions; ++q) {
    for (int c = 0; c < kMaxChoices; ++c) {
      StatsTable[q][c] = static_cast<std::int16_t>(
          platform::GetWord(full + CounterOffset(q, c)));
    }
  }
}

void LoadStats(std::string_view base, bool records_responses) {
  const std::string name = StatsFileName(base);
  std::memset(StatsIncrements, 0, sizeof StatsIncrements);
  platform::File file;
  int error = 0;
  if (platform::OpenFile(name, platform::OpenMode::kReadWrite, &file, &error)) {
    platform::LockFile(file, platform::LockKind::kShared);
    ReadStats(file);
  } else {
    if (!platform::OpenFile(name, platform::OpenMode::kCreate, &file, &error)) {
      platform::FileFault("create", name, error);
    }
    // Another node may have created the file at the same moment and saved
    // into it already: only an empty file gets its zero counters.
    platform::LockFile(file, platform::LockKind::kExclusive);
    platform::FileBackup backup = ReadStats(file);
    if (backup.size == 0) WriteStats(file, backup);
  }
  platform::CloseFile(&file);
  if (records_responses) CreateWhenMissing(std::string(base) + ".RSP");
}

void LoadReportStats(std::string_view base) {
  const std::string name = StatsFileName(base);
  platform::File file;
  int error = 0;
  if (!platform::OpenFile(name, platform::OpenMode::kRead, &file, &error)) {
    UsageError("Stats file, '" + std::string(base) + "', not found!");
  }
  platform::LockFile(file, platform::LockKind::kShared);
  ReadStats(file);
  platform::CloseFile(&file);
}

void SaveStats(std::string_view base) {
  // A file removed since LoadStats is made again, with this answering in.
  // Read, add and write under one lock, so no other node's answering
  // falls between and is lost; the lock ends with the close.
  platform::File file =
      platform::OpenLocked(StatsFileName(base), platform::OpenMode::kCreate,
                           platform::LockKind::kExclusive);
  platform::FileBackup backup = ReadStats(file);
  AddIncrements();
  WriteStats(file, backup);
  platform::CloseFile(&file);
}

void CountAnswer(int question, int choice) {
  std::int16_t& counter = StatsTable[question - 1][choice - 1];
  if (counter < kMaxCount) ++counter;
  std::uint16_t& increment = StatsIncrements[question - 1][choice - 1];
  if (increment < kMaxIncrement) ++increment;
}

}  // namespace kavrel
