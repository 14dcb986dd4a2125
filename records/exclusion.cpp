#include "records/exclusion.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "base/ascii.h"
#include "platform/files.h"
#include "records/journal.h"

namespace kavrel {
namespace {

constexpr std::size_t kLineLength = 80;
constexpr std::size_t kEndBlockSize = 128;
// The list is searched a block at a time, in place, so that a list of any
// length takes this much memory.
constexpr std::size_t kSearchBlock = 65536;
// What the check under the save's lock reads again of the bytes that the
// check before the questions had read: at the list's start and before
// where it goes on.
constexpr std::size_t kSampleSize = 4096;

// Sixteen bytes compared at once, as the processor's vector instructions
// compare them.
using Bytes16 = char __attribute__((vector_size(16)));

bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

// The first place p in [at, limit) with `first` at p and `last` at p +
// `span`; `limit` when there is none. REQUIRES: bytes up to limit - 1 +
// span readable.
std::size_t NextPair(const char* bytes, std::size_t at, std::size_t limit,
                     std::size_t span, char first, char last) {
  const Bytes16 firsts = Bytes16{} + first;
  const Bytes16 lasts = Bytes16{} + last;
  for (; at + sizeof(Bytes16) <= limit; at += sizeof(Bytes16)) {
    Bytes16 here;
    Bytes16 there;
    std::memcpy(&here, bytes + at, sizeof here);
    std::memcpy(&there, bytes + at + span, sizeof there);
    const Bytes16 hit = (here == firsts) & (there == lasts);
    std::uint64_t halves[2];
    std::memcpy(halves, &hit, sizeof halves);
    if ((halves[0] | halves[1]) == 0) continue;
    for (std::size_t k = 0; k < sizeof(Bytes16); ++k) {
      if (hit[k] != 0) return at + k;
    }
  }
  for (; at < limit; ++at) {
    if (bytes[at] == first && bytes[at + span] == last) return at;
  }
  return limit;
}

// The first place in [at, limit) where a line ends; `limit` when none.
std::size_t NextLineEnd(const char* bytes, std::size_t at, std::size_t limit) {
  while (at < limit && !IsLineEnd(bytes[at])) ++at;
  return at;
}

// A block of the list in memory: its bytes from `start` in the file, of
// which `text` come before the list's end (its first Ctrl-Z or the file's
// end) or the block's; `last` when the list ends in it.
struct ListBlock {
  const char* bytes = nullptr;
  std::uint64_t start = 0;
  std::size_t text = 0;
  bool last = false;
};

// True when a line of the list is `name` at place `p` of the block: a line
// starts there (at the search's start `from`, after an LF, or after a CR
// that no LF follows) and ends after the name (at a CR, an LF or the end
// of the list). A line keeps its first 80 characters, so a name of 80
// matches any line that starts with it.
bool LineAt(const ListBlock& block, std::uint64_t from, std::size_t p,
            std::string_view name) {
  const char* bytes = block.bytes;
  if (std::memcmp(bytes + p, name.data(), name.size()) != 0) return false;
  const bool starts = block.start + p == from || bytes[p - 1] == '\n' ||
                      (bytes[p - 1] == '\r' && bytes[p] != '\n');
  if (!starts) return false;
  const std::size_t after = p + name.size();
  if (after == block.text) return true;
  return IsLineEnd(bytes[after]) || name.size() == kLineLength;
}

// True when the block holds a line that is `name`. The places judged are
// those whose byte before and byte after lie in the block, and those at
// the search's start and at the list's end; the next block starts early
// enough to judge the others.
bool BlockHolds(const ListBlock& block, std::uint64_t from,
                std::string_view name) {
  const std::size_t first = block.start == from ? 0 : 1;
  // The places p judged have p + size below `end`. At the list's end a
  // line may end, but none starts there, as an empty name's line would.
  const std::size_t end =
      block.last && !name.empty() ? block.text + 1 : block.text;
  if (end < name.size() + 1) return false;
  const std::size_t limit = end - name.size();
  for (std::size_t p = first; p < limit; ++p) {
    p = name.empty() ? NextLineEnd(block.bytes, p, limit)
                     : NextPair(block.bytes, p, limit, name.size() - 1,
                                name.front(), name.back());
    if (p < limit && LineAt(block, from, p, name)) return true;
  }
  return false;
}

// What a search of the list found: whether a line is the name, and where
// the list's last line starts (after its last LF before the list's end).
struct ListScan {
  bool listed = false;
  std::uint64_t last_line = 0;
};

// Searches the lines of the list `file` from `from` (a line's start) to
// the list's end for `name`, among its first `size` bytes; false with
// `*err` when reading fails.
bool ScanList(const platform::File& file, std::uint64_t from,
              std::uint64_t size, std::string_view name, ListScan* scan,
              Error* err) {
  *scan = ListScan{false, from};
  // A line keeps 80 characters at most: no line is a longer name.
  if (name.size() > kLineLength) return true;
  std::string buffer(kSearchBlock, '\0');
  for (std::uint64_t start = from; start < size;) {
    const std::size_t wanted = static_cast<std::size_t>(
        std::min<std::uint64_t>(size - start, kSearchBlock));
    std::size_t got = 0;
    if (!platform::TryReadAt(file, start, buffer.data(), wanted, &got, err)) {
      return false;
    }
    ListBlock block{buffer.data(), start, got, got < kSearchBlock};
    if (const void* ctrl_z = std::memchr(buffer.data(), kCtrlZ, got)) {
      block.text = static_cast<std::size_t>(static_cast<const char*>(ctrl_z) -
                                            buffer.data());
      block.last = true;
    }
    if (BlockHolds(block, from, name)) {
      scan->listed = true;
      return true;
    }
    const std::size_t lf =
        std::string_view(buffer.data(), block.text).rfind('\n');
    if (lf != std::string_view::npos) scan->last_line = start + lf + 1;
    if (block.last) break;
    // The next block starts at the byte before the first place not judged.
    start += got - (name.size() + 1);
  }
  return true;
}

// Where the check before the questions left the list, for the check under
// the save's lock: the list as it was then (its device, inode and size),
// where its last line starts (after its last LF), and samples of what
// came before that.
struct ListMark {
  bool set = false;
  std::string base;
  std::string name;
  platform::FileStamp stamp;
  std::uint64_t last_line = 0;
  std::string head;  // the list's first bytes
  std::string tail;  // the bytes just before `last_line`
};

ListMark LastCheck;

// Where the samples of a mark ending at `last_line` lie: the head from 0,
// the tail up to `last_line`, apart.
std::size_t HeadSize(std::uint64_t last_line) {
  return static_cast<std::size_t>(
      std::min<std::uint64_t>(last_line, kSampleSize));
}
std::size_t TailSize(std::uint64_t last_line) {
  return static_cast<std::size_t>(
      std::min<std::uint64_t>(last_line - HeadSize(last_line), kSampleSize));
}

bool ReadSamples(const platform::File& file, std::uint64_t last_line,
                 std::string* head, std::string* tail, Error* err) {
  const std::size_t tail_size = TailSize(last_line);
  return platform::TryReadString(file, 0, HeadSize(last_line), head, err) &&
         platform::TryReadString(file, last_line - tail_size, tail_size, tail,
                                 err);
}

// Where the check under the save's lock starts reading the list, now `stamp`.
// Every program that changes the list does so under the locks the save holds
// now: a save writes its line at the list's end or at a Ctrl-Z of its last 128
// bytes, so never before its first Ctrl-Z, where the text that the check before
// the questions read ended, and may cut the file after that line; an
// interrupted save is undone to the bytes it had found; a reset cuts the list
// to nothing. None of them changes a byte before that end but a reset, after
// which the list is shorter or, grown again, starts with other bytes. A sysop's
// editor writes a new file (another inode; one that got the old inode's number
// again is as the same file written anew) or writes the same one anew. So when
// the list is the same file, no shorter than at the check, and its first bytes
// and those before `last_line` read as they did, every line before `last_line`
// is one that the check read without finding the name on it, and the search
// takes up from `last_line`: the line that a save may have lengthened (the
// list's end, or its Ctrl-Z, came after it). Only an edit in place of the
// middle alone that leaves the list no shorter goes unseen: an edit outside the
// locks, as good as made just after this save. In any other case, and when the
// check was not this caller's of this list, the whole list is read.
bool ResumeAt(const DataFiles& files, std::string_view name,
              const platform::FileStamp& stamp, std::uint64_t* from,
              Error* err) {
  *from = 0;
  const ListMark& mark = LastCheck;
  if (!mark.set || mark.base != files.base || mark.name != name ||
      mark.stamp.device != stamp.device || mark.stamp.inode != stamp.inode ||
      stamp.size < mark.stamp.size) {
    return true;
  }
  std::string head;
  std::string tail;
  if (!ReadSamples(files.file[kListFile], mark.last_line, &head, &tail, err)) {
    return false;
  }
  if (head == mark.head && tail == mark.tail) *from = mark.last_line;
  return true;
}

// Where an appended line goes: at the first Ctrl-Z of the list's last 128
// bytes, as a DOS text file is appended to, or else at the end.
bool AppendOffset(const platform::File& file, std::uint64_t size,
                  std::uint64_t* offset, Error* err) {
  const std::uint64_t start = size > kEndBlockSize ? size - kEndBlockSize : 0;
  char end[kEndBlockSize];
  std::size_t got = 0;
  if (!platform::TryReadAt(file, start, end,
                           static_cast<std::size_t>(size - start), &got, err)) {
    return false;
  }
  const void* ctrl_z = std::memchr(end, kCtrlZ, got);
  *offset = ctrl_z == nullptr
                ? start + got
                : start + static_cast<std::uint64_t>(
                              static_cast<const char*>(ctrl_z) - end);
  return true;
}

}  // namespace

std::string ListName(std::string_view name) {
  std::string line(name);
  for (char& c : line) {
    if (IsControlChar(c)) c = '?';
  }
  return line;
}

platform::LockWait MayAnswer(std::string_view base, std::string_view caller,
                             const platform::LockWatch& watch, bool* may,
                             Error* err) {
  *may = true;
  LastCheck = ListMark{};
  platform::File file;
  platform::LockWait wait = OpenForReading(base, kListFile, watch, &file, err);
  if (wait != platform::LockWait::kLocked) return wait;
  if (!file.is_open()) {
    // The list made is empty: its close loses nothing.
    return MakeDataFile(base, kListFile, &file, err)
               ? platform::LockWait::kLocked
               : platform::LockWait::kFailed;
  }
  ListMark mark;
  mark.base = std::string(base);
  mark.name = ListName(caller);
  ListScan scan;
  if (!platform::TryFileStamp(file, &mark.stamp, err) ||
      !ScanList(file, 0, mark.stamp.size, mark.name, &scan, err) ||
      (!scan.listed &&
       !ReadSamples(file, scan.last_line, &mark.head, &mark.tail, err))) {
    return platform::LockWait::kFailed;
  }
  if (scan.listed) {
    *may = false;
    return platform::LockWait::kLocked;
  }
  mark.set = true;
  mark.last_line = scan.last_line;
  LastCheck = std::move(mark);
  return platform::LockWait::kLocked;
}

bool AddToExclusionList(const DataFiles& files, std::string_view caller,
                        Change* change, bool* listed, Error* err) {
  const platform::File& file = files.file[kListFile];
  const std::string name = ListName(caller);
  platform::FileStamp stamp;
  std::uint64_t from = 0;
  std::uint64_t offset = 0;
  ListScan scan;
  bool read = platform::TryFileStamp(file, &stamp, err) &&
              ResumeAt(files, name, stamp, &from, err) &&
              ScanList(file, from, stamp.size, name, &scan, err) &&
              (scan.listed || AppendOffset(file, stamp.size, &offset, err));
  // The mark is of one answering's checks.
  LastCheck = ListMark{};
  if (!read) return false;
  *listed = scan.listed;
  if (*listed) return true;
  std::string line = name + "\r\n";
  // The line replaces a Ctrl-Z and what follows it.
  if (offset + line.size() < stamp.size) {
    change->new_size[kListFile] =
        static_cast<std::int64_t>(offset + line.size());
  }
  change->writes.push_back({kListFile, offset, std::move(line)});
  return true;
}

}  // namespace kavrel
