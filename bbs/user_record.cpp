#include "bbs/user_record.h"

#include <algorithm>
#include <string>

#include "platform/files.h"

namespace kavrel {

UserRecord User;

namespace {

constexpr std::size_t kNameOffset = 0;
constexpr std::size_t kNameFieldSize = 36;
constexpr std::size_t kUserFlagsOffset = 138;
constexpr std::size_t kBaudRateOffset = 164;
constexpr std::size_t kScreenLengthOffset = 175;

std::int16_t user_file_status = 0;

std::string TextField(const UserRecordBytes& bytes, std::size_t offset,
                      std::size_t size) {
  auto begin = bytes.begin() + static_cast<std::ptrdiff_t>(offset);
  auto end = begin + static_cast<std::ptrdiff_t>(size);
  auto zero = std::find(begin, end, 0);
  if (zero == end) return "";
  return std::string(begin, zero);
}

}  // namespace

UserRecord DecodeUserRecord(const UserRecordBytes& bytes) {
  UserRecord record;
  record.Name = TextField(bytes, kNameOffset, kNameFieldSize);
  record.UserFlags = platform::GetWord(&bytes[kUserFlagsOffset]);
  record.BaudRate = platform::GetWord(&bytes[kBaudRateOffset]);
  record.ScreenLength = bytes[kScreenLengthOffset];
  return record;
}

UserRecordBytes EncodeUserRecord(const UserRecord& record) {
  UserRecordBytes bytes{};
  std::copy(record.Name.str().begin(), record.Name.str().end(),
            bytes.begin() + kNameOffset);
  platform::PutWord(&bytes[kUserFlagsOffset], record.UserFlags);
  platform::PutWord(&bytes[kBaudRateOffset], record.BaudRate);
  bytes[kScreenLengthOffset] = record.ScreenLength;
  return bytes;
}

void ReadUserRecord(std::string_view file_name, UserRecord* record,
                    std::uint16_t record_number) {
  user_file_status = 0;
  platform::File file;
  int error = 0;
  if (!platform::OpenFile(file_name, platform::OpenMode::kRead, &file,
                          &error)) {
    user_file_status = static_cast<std::int16_t>(error);
    return;
  }
  std::uint64_t whole_records = platform::FileSize(file) / kUserRecordSize;
  if (record_number == 0 || record_number > whole_records) {
    user_file_status = kNoSuchRecord;
    platform::CloseFile(&file);
    return;
  }
  UserRecordBytes bytes{};
  std::size_t got = 0;
  // A read that fails is the status, as a failed open is: the start-up
  // reports it to the sysop.
  bool read = platform::TryReadAt(
      file, std::uint64_t{record_number - 1u} * kUserRecordSize, bytes.data(),
      bytes.size(), &got, &error);
  platform::CloseFile(&file);
  if (!read) {
    user_file_status = static_cast<std::int16_t>(error);
    return;
  }
  // The file may have shrunk since it was measured.
  if (got != bytes.size()) {
    user_file_status = kNoSuchRecord;
    return;
  }
  *record = DecodeUserRecord(bytes);
}

std::int16_t UserFileStatus() {
  std::int16_t status = user_file_status;
  user_file_status = 0;
  return status;
}

}  // namespace kavrel
