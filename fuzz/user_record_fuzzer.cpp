// The caller's record from any last-user file: the status is 0 or 220 and
// a record read is the one its bytes hold; a decoded record encodes back
// to the same fields.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "bbs/user_record.h"
#include "fuzz/fuzz_file.h"

using kavrel::fuzz::Check;

namespace {

bool SameFields(const kavrel::UserRecord& a, const kavrel::UserRecord& b) {
  return a.Name == b.Name.str() && a.UserFlags == b.UserFlags &&
         a.BaudRate == b.BaudRate && a.ScreenLength == b.ScreenLength;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (size < 2) return 0;
  // The first two bytes choose the record; the rest is the file.
  std::uint16_t number = static_cast<std::uint16_t>(data[0] | (data[1] << 8));
  const std::uint8_t* file = data + 2;
  std::size_t file_size = size - 2;
  std::string name = kavrel::fuzz::FuzzFile(file, file_size);
  kavrel::UserRecord record;
  kavrel::Error err;
  bool read = kavrel::ReadUserRecord(name, &record, number, &err);
  bool whole = number != 0 && std::size_t{number} * 180 <= file_size;
  Check(read == whole && err.message.empty() == whole);
  if (!whole) return 0;
  kavrel::UserRecordBytes bytes;
  std::memcpy(bytes.data(), file + (number - 1) * 180u, bytes.size());
  kavrel::UserRecord decoded = kavrel::DecodeUserRecord(bytes);
  Check(SameFields(record, decoded));
  Check(decoded.Name.size() <= 35 &&
        decoded.Name.str().find('\0') == std::string::npos);
  Check(SameFields(kavrel::DecodeUserRecord(kavrel::EncodeUserRecord(decoded)),
                   decoded));
  return 0;
}
