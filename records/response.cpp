#include "records/response.h"

#include <random>
#include <string>

#include "platform/clock.h"
#include "platform/files.h"

namespace kavrel {

std::uint8_t ResponseRecord[kMaxQuestions];

void StoreResponse(std::string_view base) {
  std::mt19937_64 random(platform::ClockSeed());
  // The count, the draw and both writes under one lock, so two nodes never
  // take the same place or the same end.
  platform::File file = platform::OpenLocked(std::string(base) + ".RSP",
                                             platform::OpenMode::kReadWrite,
                                             platform::LockKind::kExclusive);
  std::uint64_t n = platform::FileSize(file) / kResponseRecordSize;
  // The end, where record n goes: a failed write there cuts the file back.
  platform::FileBackup end =
      platform::BackUp(file, n * kResponseRecordSize, kResponseRecordSize);
  if (n == 0) {
    platform::WriteAtOrRestore(file, 0, ResponseRecord, kResponseRecordSize,
                               end);
  } else {
    // The draw covers every record, however many the file holds.
    std::uniform_int_distribution<std::uint64_t> place(0, n - 1);
    std::uint64_t r = place(random);
    platform::FileBackup displaced =
        platform::BackUp(file, r * kResponseRecordSize, kResponseRecordSize);
    // The displaced record is safe at the end before its place is reused;
    // if its place cannot be written, it goes back and the end is cut off.
    platform::WriteAtOrRestore(file, n * kResponseRecordSize,
                               displaced.bytes.data(), kResponseRecordSize,
                               end);
    platform::WriteAtOrRestore(file, r * kResponseRecordSize, ResponseRecord,
                               kResponseRecordSize, displaced);
  }
  platform::CloseFile(&file);
}

}  // namespace kavrel
