#include "records/stats.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "base/coding.h"
#include "platform/files.h"
#include "platform/process.h"
#include "records/save.h"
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

// The counters the file holds now; a short file gives what it holds, and
// the missing counters are 0.
bool ReadStats(const platform::File& file, std::string* err) {
  std::uint8_t bytes[kStatsRecordSize];
  std::size_t got = 0;
  int error = 0;
  if (!platform::TryReadAt(file, 0, bytes, sizeof bytes, &got, &error)) {
    return platform::Failed(err, "read", file.name, error);
  }
  DecodeStats(bytes, got);
  return true;
}

void ReadStatsOrEnd(const platform::File& file) {
  std::string err;
  if (!ReadStats(file, &err)) platform::FatalError(err, errno);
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

// Opens data file `index` for reading under a shared lock, after any
// interrupted save is undone; a missing file gives fd < 0.
platform::File OpenShown(std::string_view base, int index) {
  platform::File file;
  std::string err;
  EndUnlessLocked(OpenForReading(base, index, DoorLockWatch(), &file, &err),
                  err);
  return file;
}

// Makes a missing data file, empty, under an exclusive lock: another node
// may have made it and saved into it at the same moment, so only an empty
// file gets `empty_bytes`.
void CreateWhenMissing(std::string_view base, int index,
                       const void* empty_bytes, std::size_t size) {
  platform::File file = OpenShown(base, index);
  if (file.fd >= 0) {
    platform::CloseFile(&file);
    return;
  }
  if (!MakeDataFile(base, index, &file)) return;
  int error = 0;
  std::string err;
  platform::LockWait wait = platform::LockFile(
      file, platform::LockKind::kExclusive, DoorLockWatch(), &error);
  DescribeLockWait(wait, file.name, error, &err);
  EndUnlessLocked(wait, err);
  if (size > 0 && platform::FileSize(file) == 0 &&
      !platform::TryWriteAt(file, 0, empty_bytes, size, &error)) {
    platform::FileFault("write", file.name, error);
  }
  platform::CloseFile(&file);
}

}  // namespace

void EncodeStats(std::uint8_t* bytes) {
  for (int q = 0; q < kMaxQuestions; ++q) {
    for (int c = 0; c < kMaxChoices; ++c) {
      PutWord(bytes + CounterOffset(q, c),
              static_cast<std::uint16_t>(StatsTable[q][c]));
    }
  }
}

void DecodeStats(const std::uint8_t* bytes, std::size_t size) {
  std::uint8_t full[kStatsRecordSize] = {};
  std::memcpy(full, bytes, size < kStatsRecordSize ? size : kStatsRecordSize);
  for (int q = 0; q < kMaxQuestions; ++q) {
    for (int c = 0; c < kMaxChoices; ++c) {
      StatsTable[q][c] =
          static_cast<std::int16_t>(GetWord(full + CounterOffset(q, c)));
    }
  }
}

void LoadStats(std::string_view base, bool records_responses) {
  std::memset(StatsIncrements, 0, sizeof StatsIncrements);
  std::memset(StatsTable, 0, sizeof StatsTable);
  std::uint8_t zeros[kStatsRecordSize] = {};
  CreateWhenMissing(base, kStatsFile, zeros, sizeof zeros);
  platform::File file = OpenShown(base, kStatsFile);
  if (file.fd >= 0) {
    ReadStatsOrEnd(file);
    platform::CloseFile(&file);
  }
  if (records_responses) CreateWhenMissing(base, kResponseFile, nullptr, 0);
}

void LoadShownStats(std::string_view base) {
  std::memset(StatsTable, 0, sizeof StatsTable);
  platform::File file = OpenShown(base, kStatsFile);
  if (file.fd < 0) return;
  ReadStatsOrEnd(file);
  platform::CloseFile(&file);
}

void LoadReportStats(std::string_view base) {
  platform::File file = OpenShown(base, kStatsFile);
  if (file.fd < 0) {
    UsageError("Stats file, '" + std::string(base) + "', not found!");
  }
  ReadStatsOrEnd(file);
  platform::CloseFile(&file);
}

bool SaveStats(const DataFiles& files, Change* change, std::string* err) {
  if (!ReadStats(files.file[kStatsFile], err)) return false;
  AddIncrements();
  FileWrite write{kStatsFile, 0, std::string(kStatsRecordSize, '\0')};
  EncodeStats(reinterpret_cast<std::uint8_t*>(write.bytes.data()));
  change->writes.push_back(std::move(write));
  return true;
}

void CountAnswer(int question, int choice) {
  std::int16_t& counter = StatsTable[question - 1][choice - 1];
  if (counter < kMaxCount) ++counter;
  std::uint16_t& increment = StatsIncrements[question - 1][choice - 1];
  if (increment < kMaxIncrement) ++increment;
}

}  // namespace kavrel
