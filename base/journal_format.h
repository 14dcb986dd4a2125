#ifndef KAVREL_BASE_JOURNAL_FORMAT_H_
#define KAVREL_BASE_JOURNAL_FORMAT_H_

// The bytes of the rollback journal: what undoes one change of a
// questionnaire's data files (records/journal.h writes it before the
// change and reads it back after an interruption).
//
// Journal layout, all numbers little-endian:
//   8 bytes  "KVRLJNL1"
//   3 x 9    per data file (stats, list, responses): 1 byte, 1 when the
//            change touches the file; 8 bytes, its size before the change
//   4 bytes  the number of saved regions, then each region:
//            1 byte file, 8 bytes offset, 4 bytes length, the old bytes
//   4 bytes  FNV-1a check value of everything before it
//
// A reader takes it part by part, so that a journal of any size needs
// little memory: the head (kJournalHeadSize bytes), each region's head
// (kRegionHeadSize) and old bytes, then the check value (kCheckSize),
// keeping the check value of the bytes as they go (ExtendCheck).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kavrel {

// The data files of a questionnaire, in the order of the journal and of
// their locks.
enum DataFileIndex { kStatsFile = 0, kListFile = 1, kResponseFile = 2 };
inline constexpr int kDataFileCount = 3;

inline constexpr std::string_view kJournalMark = "KVRLJNL1";
// The mark, each file's flag and old size, and the number of regions.
inline constexpr std::size_t kJournalHeadSize =
    kJournalMark.size() + kDataFileCount * 9 + 4;
inline constexpr std::size_t kRegionHeadSize = 1 + 8 + 4;
inline constexpr std::size_t kCheckSize = 4;
// The check value of no bytes at all.
inline constexpr std::uint32_t kCheckStart = 2166136261u;

// `bytes` at `offset` of data file `file`: one write of a change, or one
// region that a journal saves.
struct FileWrite {
  int file = kStatsFile;
  std::uint64_t offset = 0;
  std::string bytes;
};

// What undoes a change: the sizes before and the bytes overwritten.
struct Journal {
  bool touched[kDataFileCount] = {false, false, false};
  std::uint64_t old_size[kDataFileCount] = {0, 0, 0};
  std::vector<FileWrite> saved;
};

// The check value of `bytes` after the bytes that gave `check`.
std::uint32_t ExtendCheck(std::uint32_t check, std::string_view bytes);

// The whole journal, its check value last.
std::string EncodeJournal(const Journal& journal);

// True when `bytes`, the first bytes of a file (as many as it has, up to
// the mark's length or more), begin as a journal does.
bool BeginsAsJournal(std::string_view bytes);

// Fills the flags and old sizes of `*head` from a journal's head and
// returns its number of regions. REQUIRES: kJournalHeadSize bytes that
// begin as a journal does.
std::uint64_t DecodeJournalHead(std::string_view bytes, Journal* head);

// One saved region's numbers, which its old bytes follow.
struct RegionHead {
  std::uint64_t file = 0;
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
};

// REQUIRES: kRegionHeadSize bytes.
RegionHead DecodeRegionHead(std::string_view bytes);

// The check value that a journal ends with. REQUIRES: kCheckSize bytes.
std::uint32_t DecodeCheck(std::string_view bytes);

}  // namespace kavrel

#endif  // KAVREL_BASE_JOURNAL_FORMAT_H_
