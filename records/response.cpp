/*
 * Holds the answers of one walk in a shared byte array and plans where they go in the response
 * file. RecordChoice fills the array after ClearResponseRecord, and StoreResponse turns it into
 * entries of a Change without writing to the file itself.
 */
#include "records/response.h"

#include <cstring>
#include <random>

#include "platform/clock.h"
#include "platform/files.h"

namespace kavrel {

namespace {

std::uint8_t response_record[kMaxQuestions];

}  // namespace

const std::uint8_t (&ResponseRecord)[kMaxQuestions] = response_record;

void ClearResponseRecord() {
  std::memset(response_record, 0, sizeof response_record);
}

void RecordChoice(int question, int choice) {
  response_record[question - 1] = static_cast<std::uint8_t>(choice);
}

bool StoreResponse(const DataFiles& files, Change* change, Error* err) {
  std::mt19937_64 random(platform::ClockSeed());
  const platform::File& file = files.file[kResponseFile];
  std::uint64_t size = 0;
  const std::string record(reinterpret_cast<const char*>(ResponseRecord),
                           kResponseRecordSize);
  if (!platform::TryFileSize(file, &size, err)) return false;
  // A partial record at the end is not counted: 120 bytes give n = 2, and the append then starts
  // at offset 100.
  std::uint64_t n = size / kResponseRecordSize;
  if (n == 0) {
    change->writes.push_back({kResponseFile, 0, record});
    return true;
  }
  // The draw covers every record, however many the file holds.
  std::uniform_int_distribution<std::uint64_t> place(0, n - 1);
  std::uint64_t r = place(random);
  std::string displaced(kResponseRecordSize, '\0');
  std::size_t got = 0;
  if (!platform::TryReadAt(file, r * kResponseRecordSize, displaced.data(),
                           kResponseRecordSize, &got, err)) {
    return false;
  }
  // With n = 3 and r = 1, the old record 1 goes to offset 150 and the new one to offset 50.
  change->writes.push_back(
      {kResponseFile, n * kResponseRecordSize, std::move(displaced)});
  change->writes.push_back({kResponseFile, r * kResponseRecordSize, record});
  return true;
}

}  // namespace kavrel
