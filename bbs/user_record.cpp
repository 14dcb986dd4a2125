/*
 * Reads one caller's record out of a file of fixed-size records and converts between its bytes and
 * the four fields kept of it. LoadCaller fills the one record private to this code, which the rest
 * of the program sees through the read-only `User`; until a load succeeds it holds the defaults.
 */
#include "bbs/user_record.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "base/coding.h"
#include "platform/files.h"

namespace kavrel {

namespace {

UserRecord user;

constexpr std::size_t kNameOffset = 0;
// Room for 35 characters and the zero that ends them.
constexpr std::size_t kNameFieldSize = 36;
constexpr std::size_t kUserFlagsOffset = 138;
constexpr std::size_t kBaudRateOffset = 164;
constexpr std::size_t kScreenLengthOffset = 175;

std::string TextField(const UserRecordBytes& bytes, std::size_t offset,
                      std::size_t size) {
  auto begin = bytes.begin() + static_cast<std::ptrdiff_t>(offset);
  auto end = begin + static_cast<std::ptrdiff_t>(size);
  auto zero = std::find(begin, end, 0);
  // A field without its closing zero counts as malformed and gives an empty text, not all of its
  // bytes.
  if (zero == end) return "";
  return std::string(begin, zero);
}

}  // namespace

const UserRecord& User = user;

UserRecord DecodeUserRecord(const UserRecordBytes& bytes) {
  UserRecord record;
  record.Name = TextField(bytes, kNameOffset, kNameFieldSize);
  record.UserFlags = GetWord(&bytes[kUserFlagsOffset]);
  record.BaudRate = GetWord(&bytes[kBaudRateOffset]);
  record.ScreenLength = bytes[kScreenLengthOffset];
  return record;
}

UserRecordBytes EncodeUserRecord(const UserRecord& record) {
  // Bytes outside the four fields stay zero, so decoding a record and encoding it again does not
  // bring back the rest of it. The zeros also end the name.
  UserRecordBytes bytes{};
  std::copy(record.Name.str().begin(), record.Name.str().end(),
            bytes.begin() + kNameOffset);
  PutWord(&bytes[kUserFlagsOffset], record.UserFlags);
  PutWord(&bytes[kBaudRateOffset], record.BaudRate);
  bytes[kScreenLengthOffset] = record.ScreenLength;
  return bytes;
}

bool ReadUserRecord(std::string_view file_name, UserRecord* record,
                    std::uint16_t record_number, Error* err) {
  platform::File file;
  if (!platform::OpenFile(file_name, platform::OpenMode::kRead, &file, err)) {
    return false;
  }
  std::uint64_t size = 0;
  if (!platform::TryFileSize(file, &size, err)) return false;
  // Rounds down, so a partial record at the end of the file is not counted.
  const std::uint64_t whole_records = size / kUserRecordSize;
  UserRecordBytes bytes{};
  std::size_t got = 0;
  // Records count from 1, so record 1 starts at offset 0. For number 0 or one past the end nothing
  // is read, `got` stays 0 and the check below reports it.
  if (record_number != 0 && record_number <= whole_records &&
      !platform::TryReadAt(file,
                           std::uint64_t{record_number - 1u} * kUserRecordSize,
                           bytes.data(), bytes.size(), &got, err)) {
    return false;
  }
  // The file may also have shrunk since it was measured.
  if (got != bytes.size()) {
    return Failed(err, FileError("read", file.name(), 0,
                                 "no whole record " +
                                     std::to_string(record_number) + " in it"));
  }
  *record = DecodeUserRecord(bytes);
  return true;
}

bool LoadCaller(std::string_view file_name, Error* err) {
  // `user` is assigned only after a whole record was read, so a failed load leaves the previous
  // caller in place.
  return ReadUserRecord(file_name, &user, 1, err);
}

}  // namespace kavrel
