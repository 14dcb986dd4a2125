#ifndef KAVREL_BBS_USER_RECORD_H_
#define KAVREL_BBS_USER_RECORD_H_

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/fixed_string.h"

namespace kavrel {

inline constexpr std::size_t kUserRecordSize = 180;
inline constexpr std::uint16_t kAnsiFlag = 0x20;  // bit 5 of `UserFlags`

// The fields of the board's 180-byte user record that the door uses.
struct UserRecord {
  FixedString<35> Name;           // offset 0, 36-byte text field
  std::uint16_t UserFlags = 0;    // offset 138
  std::uint16_t BaudRate = 0;     // offset 164, read as unsigned
  std::uint8_t ScreenLength = 0;  // offset 175
};

// The caller's record, read once at start-up (LoadCaller).
extern const UserRecord& User;

using UserRecordBytes = std::array<std::uint8_t, kUserRecordSize>;

// The record held in 180 bytes of the file. A text field is its bytes
// before the first zero byte; one with no zero byte is empty.
UserRecord DecodeUserRecord(const UserRecordBytes& bytes);

// The 180 bytes of a record with these fields; every other byte is zero.
UserRecordBytes EncodeUserRecord(const UserRecord& record);

// Reads record `record_number` (from 1) of `file_name` into `*record`.
// False, with `*err` set and the record left as it was, when the file
// cannot be read or does not hold that record whole ("can't read '...':
// no whole record 2 in it").
bool ReadUserRecord(std::string_view file_name, UserRecord* record,
                    std::uint16_t record_number, Error* err);

// Reads record 1 of the board's last-user file `file_name` into `User`;
// false with `*err` as ReadUserRecord.
bool LoadCaller(std::string_view file_name, Error* err);

}  // namespace kavrel

#endif  // KAVREL_BBS_USER_RECORD_H_
