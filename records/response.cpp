#include "records/response.h"

#include <random>
#include <string>

#include "door/menu.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/process.h"

namespace kavrel {

std::uint8_t ResponseRecord[kMaxQuestions];

void StoreResponse() {
  std::mt19937_64 random(platform::ClockSeed());
  const std::string name = QuestionnaireFileName(".RSP");
  platform::File file;
  int error = 0;
  if (!platform::OpenFile(name, platform::OpenMode::kReadWrite, &file,
                          &error)) {
    platform::FileFault("open", name, error);
  }
  std::uint64_t n = platform::FileSize(file) / kResponseRecordSize;
  if (n == 0) {
    platform::WriteAt(file, 0, ResponseRecord, kResponseRecordSize);
  } else {
    // The draw covers every record, however many the file holds.
    std::uniform_int_distribution<std::uint64_t> place(0, n - 1);
    std::uint64_t r = place(random);
    std::uint8_t displaced[kResponseRecordSize];
    platform::ReadAt(file, r * kResponseRecordSize, displaced,
                     kResponseRecordSize);
    // The displaced record is safe at the end before its place is reused.
    platform::WriteAt(file, n * kResponseRecordSize, displaced,
                      kResponseRecordSize);
    platform::WriteAt(file, r * kResponseRecordSize, ResponseRecord,
                      kResponseRecordSize);
  }
  platform::CloseFile(&file);
}

}  // namespace kavrel
