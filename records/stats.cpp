#include "records/stats.h"

#include <cstring>
#include <string>

#include "door/menu.h"
#include "door/settings.h"
#include "platform/files.h"
#include "platform/process.h"

namespace kavrel {

std::int16_t StatsTable[kMaxQuestions][kMaxChoices];

namespace {

std::string StatsFileName() { return QuestionnaireFileName(".STS"); }

void ReadStats(const platform::File& file) {
  std::uint8_t bytes[kStatsRecordSize] = {};
  // A short file gives what it holds; the missing counters are 0.
  std::size_t got = platform::ReadAt(file, 0, bytes, sizeof bytes);
  DecodeStats(bytes, got);
}

void WriteStats(const platform::File& file) {
  std::uint8_t bytes[kStatsRecordSize];
  EncodeStats(bytes);
  platform::WriteAt(file, 0, bytes, sizeof bytes);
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
      platform::PutWord(bytes + 20 * q + 2 * c,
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
          static_cast<std::int16_t>(platform::GetWord(full + 20 * q + 2 * c));
    }
  }
}

void LoadStats() {
  const std::string name = StatsFileName();
  platform::File file;
  int error = 0;
  if (platform::OpenFile(name, platform::OpenMode::kReadWrite, &file, &error)) {
    ReadStats(file);
  } else {
    if (!platform::OpenFile(name, platform::OpenMode::kCreate, &file, &error)) {
      platform::FileFault("create", name, error);
    }
    std::memset(StatsTable, 0, sizeof StatsTable);
    WriteStats(file);
  }
  platform::CloseFile(&file);
  if (ChosenEntry().RecordsResponses) {
    CreateWhenMissing(QuestionnaireFileName(".RSP"));
  }
}

void LoadReportStats() {
  const std::string name = StatsFileName();
  platform::File file;
  int error = 0;
  if (!platform::OpenFile(name, platform::OpenMode::kRead, &file, &error)) {
    UsageError("Stats file, '" + QuestionnaireFileName("") + "', not found!");
  }
  ReadStats(file);
  platform::CloseFile(&file);
}

void SaveStats() {
  const std::string name = StatsFileName();
  platform::File file;
  int error = 0;
  if (!platform::OpenFile(name, platform::OpenMode::kReadWrite, &file,
                          &error)) {
    platform::FileFault("open", name, error);
  }
  WriteStats(file);
  platform::CloseFile(&file);
}

void CountAnswer(int question, int choice) {
  std::int16_t& counter = StatsTable[question - 1][choice - 1];
  if (counter < kMaxCount) ++counter;
}

}  // namespace kavrel
