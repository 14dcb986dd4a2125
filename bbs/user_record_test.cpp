/*
 * Checks the 180-byte user record in both directions: reading it from a file and encoding it. The
 * reading tests lay raw bytes in a temporary folder and go through ReadUserRecord, so the file
 * handling and the field decoding are checked together. Those bytes are placed by hand and not by
 * EncodeUserRecord, so an offset mistaken alike in encoder and decoder still shows. The encoder is
 * compared with its own hand-laid image.
 */
#include "bbs/user_record.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "tests/fixtures.h"

namespace kavrel {
namespace {

using testing::TempDir;
using testing::WriteFile;

// A record of 180 bytes: `name_field` at offset 0 as given (at most 36
// bytes), the words little-endian at their offsets, every other byte 0xAA
// so that a field read from the wrong place shows.
std::string RawRecord(const std::string& name_field, std::uint16_t flags,
                      std::uint16_t rate, std::uint8_t screen_length) {
  std::string bytes(kUserRecordSize, '\xAA');
  // Replaces as many bytes as it puts in, so the record stays 180 long; a 14-byte field leaves
  // bytes 14 to 35 at 0xAA.
  bytes.replace(0, name_field.size(), name_field);
  bytes[138] = static_cast<char>(flags & 0xFF);
  bytes[139] = static_cast<char>(flags >> 8);
  bytes[164] = static_cast<char>(rate & 0xFF);
  bytes[165] = static_cast<char>(rate >> 8);
  bytes[175] = static_cast<char>(screen_length);
  return bytes;
}

std::string NamedRecord(const std::string& name) {
  // Pads the name with zeros to the 36-byte field. A name over 36 would wrap the unsigned count
  // and make the string constructor throw.
  return RawRecord(name + std::string(36 - name.size(), '\0'), 0, 2400, 24);
}

// GoogleTest builds a new fixture for each test, so each has a folder of its own.
class UserRecordTest : public ::testing::Test {
 protected:
  TempDir dir_;
};

TEST_F(UserRecordTest, ReadsWholeRecordsOnly) {
  struct Case {
    std::string name;
    std::optional<std::string> file;  // none: no such file
    std::uint16_t record_number;
    std::string err;        // empty: the record is read
    std::string read_name;  // when it is read
  };
  const std::string one = NamedRecord("John Doe");
  // The second record starts at byte 180, straight after the first.
  const std::string two = one + NamedRecord("Jane Roe");
  const std::string cant_read = "can't read '" + dir_.File("lastuser.bbs");
  const std::vector<Case> cases = {
      {"record 1 of a 180-byte file", one, 1, "", "John Doe"},
      {"record 2 of a 180-byte file", one, 2,
       cant_read + "': no whole record 2 in it", ""},
      {"record 2 of two", two, 2, "", "Jane Roe"},
      {"200 bytes hold one record", one + std::string(20, 'x'), 1, "",
       "John Doe"},
      {"empty file", "", 1, cant_read + "': no whole record 1 in it", ""},
      {"179 bytes", one.substr(0, 179), 1,
       cant_read + "': no whole record 1 in it", ""},
      {"record 0", two, 0, cant_read + "': no whole record 0 in it", ""},
      {"no such file", std::nullopt, 1,
       "can't open '" + dir_.File("missing.bbs") +
           "': " + std::strerror(ENOENT),
       ""},
  };
  for (const Case& c : cases) {
    std::string name = dir_.File("lastuser.bbs");
    // An empty string still counts as a file and is written with no bytes; only nullopt switches
    // to the name that is never written, since lastuser.bbs is left over from earlier cases.
    if (c.file) {
      WriteFile(name, *c.file);
    } else {
      name = dir_.File("missing.bbs");
    }
    UserRecord record;
    // A marker that a failed read must leave in place.
    record.Name = "Before";
    Error err;
    EXPECT_EQ(ReadUserRecord(name, &record, c.record_number, &err),
              c.err.empty())
        << c.name;
    EXPECT_EQ(err.message, c.err) << c.name;
    EXPECT_EQ(record.Name, c.err.empty() ? c.read_name : "Before") << c.name;
  }
}

TEST_F(UserRecordTest, DecodesTheFieldsTheDoorUses) {
  struct Case {
    std::string name;
    std::string bytes;
    std::string user_name;
    std::uint16_t flags;
    std::uint16_t rate;
    std::uint8_t screen_length;
  };
  const std::string name35(35, 'n');
  // Names with a zero byte inside are built with an explicit length, 14 for "John\0Left over";
  // without it the string would end at that zero.
  const std::vector<Case> cases = {
      {"name with left-overs after its zero byte",
       RawRecord(std::string("John\0Left over", 14), 0, 300, 24), "John", 0,
       300, 24},
      {"35 characters and the zero at 35",
       RawRecord(name35 + std::string(1, '\0'), 0, 1200, 25), name35, 0, 1200,
       25},
      {"no zero byte in the field", RawRecord(std::string(36, 'n'), 0, 9600, 0),
       "", 0, 9600, 0},
      {"bytes taken as they are",
       RawRecord(std::string(" \x8e\x99rjan \0", 9), 0, 2400, 24),
       " \x8e\x99rjan ", 0, 2400, 24},
      {"flags and a rate above 32767",
       RawRecord(std::string(36, '\0'), 0x8021, 57600, 50), "", 0x8021, 57600,
       50},
  };
  for (const Case& c : cases) {
    WriteFile(dir_.File("lastuser.bbs"), c.bytes);
    UserRecord record;
    Error err;
    // A failed read ends the whole test here, as the fields below would mean nothing.
    ASSERT_TRUE(ReadUserRecord(dir_.File("lastuser.bbs"), &record, 1, &err))
        << c.name << ": " << err.message;
    EXPECT_EQ(record.Name, c.user_name) << c.name;
    EXPECT_EQ(record.UserFlags, c.flags) << c.name;
    EXPECT_EQ(record.BaudRate, c.rate) << c.name;
    EXPECT_EQ(record.ScreenLength, c.screen_length) << c.name;
  }
}

TEST(EncodeUserRecordTest, WritesTheFieldsAtTheirOffsets) {
  UserRecord record;
  record.Name = "John Doe";
  record.UserFlags = kAnsiFlag;
  record.BaudRate = 57600;
  record.ScreenLength = 24;
  std::string expected(kUserRecordSize, '\0');
  expected.replace(0, 8, "John Doe");
  expected[138] = '\x20';
  expected[164] = '\x00';
  // 57600 is 0xE100: low byte 0x00 at 164, high byte 0xE1 at 165.
  expected[165] = '\xE1';
  expected[175] = '\x18';
  UserRecordBytes bytes = EncodeUserRecord(record);
  // Comparing all 180 bytes also catches a stray value outside the four fields.
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), expected);
}

}  // namespace
}  // namespace kavrel
