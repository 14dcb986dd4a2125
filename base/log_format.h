#ifndef KAVREL_BASE_LOG_FORMAT_H_
#define KAVREL_BASE_LOG_FORMAT_H_

// The bytes of the write-ahead log: the changes of a questionnaire's data
// files, each written into the log and synced before the files are
// changed (records/log.h writes it, reads it back and applies it again
// after an interruption).
//
// Log layout, all numbers little-endian. A log that is empty holds no
// bytes at all; else it begins with a head:
//   8 bytes   "KVRLWAL1"
//   36 bytes  the boot identity of the machine when the first record went
//             in, as the kernel gives it (padded with NULs)
//   4 bytes   FNV-1a check value of the 44 bytes before it
// Then the records, one per change, each:
//   4 bytes   the length of its body
//   body:     per data file (stats, list, responses) 8 bytes, its size
//             after the change, or all ones for a file it leaves alone;
//             4 bytes, the number of writes, then each write:
//             1 byte file, 8 bytes offset, 4 bytes length, the new bytes
//   4 bytes   FNV-1a check value of the length and the body
//   4 bytes   the length of its body again, so that the last record is
//             found from the log's end
//   1 byte    its mark: kMarkWritten when it went in, then kMarkApplied
//             once the data files hold it, or kMarkUndone for a change
//             that failed and was taken back; outside the check value
//
// Applying a record is the same whatever part of it the files hold
// already: every write is made, then every file it names is cut (or
// grown) to its size.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/journal_format.h"

namespace kavrel {

inline constexpr std::string_view kLogMark = "KVRLWAL1";
inline constexpr std::size_t kBootIdSize = 36;
inline constexpr std::size_t kLogHeadSize = kLogMark.size() + kBootIdSize + 4;
// Before a record's body, and after it.
inline constexpr std::size_t kRecordHeadSize = 4;
inline constexpr std::size_t kRecordTailSize = 4 + 4 + 1;
// The longest body a record may have: a change of the door or of a tool is
// a few kilobytes; a longer one marks a log that is not the door's.
inline constexpr std::size_t kMaxRecordBody = 1 << 20;
// The size of a data file that a record leaves alone.
inline constexpr std::uint64_t kUntouched = ~std::uint64_t{0};

inline constexpr std::uint8_t kMarkWritten = 0;
inline constexpr std::uint8_t kMarkApplied = 1;
inline constexpr std::uint8_t kMarkUndone = 2;

// One change: its writes in order, then the files' sizes after it.
struct LogRecord {
  std::uint64_t new_size[kDataFileCount] = {kUntouched, kUntouched, kUntouched};
  std::vector<FileWrite> writes;
};

// The log's head for the boot `boot_id` (cut to kBootIdSize bytes).
std::string EncodeLogHead(std::string_view boot_id);

// The boot identity of a sound head, or false for bytes that are not one.
// REQUIRES: kLogHeadSize bytes.
bool DecodeLogHead(std::string_view bytes, std::string* boot_id);

// A whole record, marked kMarkWritten.
std::string EncodeLogRecord(const LogRecord& record);

// The length of a body that a record's first kRecordHeadSize bytes give.
std::uint64_t DecodeBodyLength(std::string_view head);

// The body length that a record's kRecordTailSize last bytes repeat, and
// its mark.
std::uint64_t DecodeTailLength(std::string_view tail);
std::uint8_t DecodeMark(std::string_view tail);

// True when `record`, the whole of one record from its head to its tail,
// has its lengths in agreement and its check value matching, and its body
// is laid out as a body is (every write within it, nothing after the
// last, every file 0 to 2); then fills `*decoded`.
bool DecodeLogRecord(std::string_view record, LogRecord* decoded);

}  // namespace kavrel

#endif  // KAVREL_BASE_LOG_FORMAT_H_
