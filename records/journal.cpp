#include "records/journal.h"

#include <algorithm>
#include <cerrno>

#include "base/ascii.h"
#include "platform/process.h"
#include "platform/sysop.h"
#include "records/log.h"

namespace kavrel {
namespace {

constexpr std::size_t kJournalBlock = 65536;

std::string JournalPath(std::string_view base) {
  return platform::ResolveDosName(JournalFileName(base));
}

// Cuts the touched files back to their old sizes and syncs them. A file
// that is not open (it has gone since) is left alone.
bool CutAndSync(const DataFiles& files, const Journal& journal, Error* err) {
  for (int i = 0; i < kDataFileCount; ++i) {
    const platform::File& file = files.file[i];
    if (!journal.touched[i] || !file.is_open()) continue;
    if (!platform::TryTruncate(file, journal.old_size[i], err) ||
        !platform::SyncFile(file, err)) {
      return false;
    }
  }
  return true;
}

// Puts the touched files back as the journal had them, and syncs them.
bool Undo(const DataFiles& files, const Journal& journal, Error* err) {
  for (auto it = journal.saved.rbegin(); it != journal.saved.rend(); ++it) {
    const platform::File& file = files.file[it->file];
    if (file.is_open() &&
        !platform::TryWriteAt(file, it->offset, it->bytes.data(),
                              it->bytes.size(), err)) {
      return false;
    }
  }
  return CutAndSync(files, journal, err);
}

// A journal file read in order through a block of fixed size, so that a
// journal of any size takes little memory; the check value of the bytes
// taken is kept as they go.
struct JournalReader {
  const platform::File* file = nullptr;
  std::uint64_t size = 0;  // the file's size when the reading began
  std::uint64_t next = 0;  // where the next block starts in the file
  std::string block;
  std::size_t pos = 0;
  std::uint32_t check = kCheckStart;
  bool failed = false;  // a read failed: `fault` tells why
  Error fault;
};

std::uint64_t BytesLeft(const JournalReader& reader) {
  return reader.size - reader.next + (reader.block.size() - reader.pos);
}

// At most `most` of the next bytes; none at the end of the file, or when
// a read fails (`failed`).
std::string_view Take(JournalReader* reader, std::uint64_t most) {
  if (reader->pos == reader->block.size()) {
    std::uint64_t left = reader->size - reader->next;
    reader->block.resize(left < kJournalBlock ? left : kJournalBlock);
    std::size_t got = 0;
    if (!platform::TryReadAt(*reader->file, reader->next, reader->block.data(),
                             reader->block.size(), &got, &reader->fault)) {
      reader->failed = true;
      got = 0;
    }
    reader->block.resize(got);
    reader->next += got;
    reader->pos = 0;
  }
  std::size_t count = reader->block.size() - reader->pos;
  if (most < count) count = static_cast<std::size_t>(most);
  std::string_view part(reader->block.data() + reader->pos, count);
  reader->pos += count;
  reader->check = ExtendCheck(reader->check, part);
  return part;
}

// Takes `count` bytes, which only go into the check value; false when the
// file ends first.
bool Skip(JournalReader* reader, std::uint64_t count) {
  while (count > 0) {
    std::string_view part = Take(reader, count);
    if (part.empty()) return false;
    count -= part.size();
  }
  return true;
}

// Takes the next `count` bytes into `*bytes`; false when the file ends
// first, with what it held.
bool TakeExactly(JournalReader* reader, std::size_t count, std::string* bytes) {
  bytes->clear();
  while (bytes->size() < count) {
    std::string_view part = Take(reader, count - bytes->size());
    if (part.empty()) return false;
    bytes->append(part);
  }
  return true;
}

// Takes the next region's numbers; false when the file ends first.
bool TakeRegionHead(JournalReader* reader, RegionHead* region) {
  std::string bytes;
  if (!TakeExactly(reader, kRegionHeadSize, &bytes)) return false;
  *region = DecodeRegionHead(bytes);
  return true;
}

// The region names a data file and lies within that file's old size.
bool WithinOldSize(const RegionHead& region, const Journal& head) {
  return region.file < kDataFileCount &&
         region.offset <= head.old_size[region.file] &&
         region.length <= head.old_size[region.file] - region.offset;
}

std::string NameOf(const DataFiles& files, std::uint64_t index) {
  const platform::File& file = files.file[index];
  return file.is_open() ? file.name() : DataFileName(files.base, index);
}

JournalState Bad(std::string* why, std::string reason) {
  *why = std::move(reason);
  return JournalState::kBad;
}

// Judges the journal `reader` reads from its start, in one pass, against
// the data files' sizes now (`size_now`, -1 for a file that is not there):
// kCutShort when it ends before its contents do, kSound with its flags and
// old sizes in `*head`, else kBad with the reason in `*why`.
JournalState Judge(JournalReader* reader, const DataFiles& files,
                   const std::int64_t* size_now, Journal* head,
                   std::string* why) {
  std::string bytes;
  bool whole = TakeExactly(reader, kJournalHeadSize, &bytes);
  if (!BeginsAsJournal(bytes)) {
    return Bad(why, "it does not begin as a journal does");
  }
  if (!whole) return JournalState::kCutShort;
  const std::uint64_t count = DecodeJournalHead(bytes, head);
  std::uint64_t saved[kDataFileCount] = {};
  for (std::uint64_t n = 0; n < count; ++n) {
    RegionHead region;
    if (!TakeRegionHead(reader, &region)) return JournalState::kCutShort;
    if (region.file >= kDataFileCount) {
      return Bad(why, "a saved region names no data file");
    }
    if (!WithinOldSize(region, *head)) {
      return Bad(why, "a saved region of '" + NameOf(files, region.file) +
                          "' lies past that file's old size");
    }
    if (!Skip(reader, region.length)) return JournalState::kCutShort;
    saved[region.file] += region.length;
  }
  if (BytesLeft(*reader) < kCheckSize) return JournalState::kCutShort;
  if (BytesLeft(*reader) > kCheckSize) {
    return Bad(why, "it is longer than its contents");
  }
  const std::uint32_t check = reader->check;
  if (!TakeExactly(reader, kCheckSize, &bytes)) return JournalState::kCutShort;
  if (DecodeCheck(bytes) != check) {
    return Bad(why, "its check value does not match");
  }
  for (int i = 0; i < kDataFileCount; ++i) {
    if (size_now[i] < 0) continue;
    auto now = static_cast<std::uint64_t>(size_now[i]);
    if (head->old_size[i] > now && head->old_size[i] - now > saved[i]) {
      return Bad(why, "it gives '" + NameOf(files, i) + "' an old size of " +
                          std::to_string(head->old_size[i]) +
                          " bytes, more than its " + std::to_string(now) +
                          " bytes now and the " + std::to_string(saved[i]) +
                          " it saves of it");
    }
  }
  return JournalState::kSound;
}

// Copies the old bytes of `region` from the journal into `file`, or only
// takes them for a file that is not open. False with `*err` for a write
// that fails; `*read` false when the journal ends first.
bool CopyRegion(JournalReader* reader, const RegionHead& region,
                const platform::File& file, bool* read, Error* err) {
  for (std::uint64_t done = 0; done < region.length;) {
    std::string_view part = Take(reader, region.length - done);
    if (part.empty()) {
      *read = false;
      return true;
    }
    if (file.is_open() &&
        !platform::TryWriteAt(file, region.offset + done, part.data(),
                              part.size(), err)) {
      return false;
    }
    done += part.size();
  }
  return true;
}

// Writes the saved regions of a sound journal back into the files,
// reading it again a block at a time. Every region holds bytes read
// before the change wrote any, so regions that overlap hold the same
// bytes and the order they go back in does not matter. Each is held to
// the old sizes the journal was judged by, should it change meanwhile.
bool WriteBackRegions(const DataFiles& files, const platform::File& journal,
                      std::uint64_t size, const Journal& head, Error* err) {
  JournalReader reader;
  reader.file = &journal;
  reader.size = size;
  std::string bytes;
  Journal ignored;
  bool read = TakeExactly(&reader, kJournalHeadSize, &bytes);
  const std::uint64_t count = read ? DecodeJournalHead(bytes, &ignored) : 0;
  for (std::uint64_t n = 0; read && n < count; ++n) {
    RegionHead region;
    read = TakeRegionHead(&reader, &region) && WithinOldSize(region, head);
    if (read &&
        !CopyRegion(&reader, region, files.file[region.file], &read, err)) {
      return false;
    }
  }
  if (read) return true;
  if (reader.failed) return Failed(err, reader.fault);
  return Failed(err, FileError("undo", journal.name(), EIO,
                               "it changed while it was read"));
}

// Opens the journal of `files` and judges it against the data files as
// they are now; `*file` stays open for a sound one, and `*size` is its
// size. A link or anything but a regular file at the name is bad.
bool OpenJournal(const DataFiles& files, platform::File* file,
                 std::uint64_t* size, JournalState* state, Journal* head,
                 std::string* why, Error* err) {
  *state = JournalState::kNone;
  Error open_err;
  const platform::OpenMode mode = platform::OpenMode::kReadNoLink;
  if (!platform::OpenFile(JournalFileName(files.base), mode, file, &open_err)) {
    if (open_err.code == ENOENT) return true;
    if (open_err.code == ELOOP || open_err.code == EISDIR) {
      *state = Bad(why, open_err.code == ELOOP ? "it is a symbolic link"
                                               : "it is not a regular file");
      return true;
    }
    return Failed(err, open_err);
  }
  std::int64_t size_now[kDataFileCount] = {-1, -1, -1};
  bool sized = platform::TryFileSize(*file, size, err);
  for (int i = 0; sized && i < kDataFileCount; ++i) {
    std::uint64_t now = 0;
    if (!files.file[i].is_open()) continue;
    sized = platform::TryFileSize(files.file[i], &now, err);
    size_now[i] = static_cast<std::int64_t>(now);
  }
  // The journal is only read: its close loses nothing.
  if (!sized) {
    *file = platform::File();
    return false;
  }
  if (!platform::IsRegularFile(*file)) {
    *state = Bad(why, "it is not a regular file");
  } else {
    JournalReader reader;
    reader.file = file;
    reader.size = *size;
    *state = Judge(&reader, files, size_now, head, why);
    if (reader.failed) {
      *file = platform::File();
      return Failed(err, reader.fault);
    }
  }
  if (*state != JournalState::kSound) *file = platform::File();
  return true;
}

bool RemoveJournal(std::string_view base, Error* err) {
  const std::string path = JournalPath(base);
  return platform::RemoveFile(path, err) && platform::SyncFolderOf(path, err);
}

// What undoes `change` of the locked files, kept in memory while it is
// made: the sizes before and the bytes it overwrites.
bool PlanUndo(const DataFiles& files, const Change& change, Journal* journal,
              Error* err) {
  *journal = Journal{};
  for (const FileWrite& write : change.writes) {
    journal->touched[write.file] = true;
  }
  for (int i = 0; i < kDataFileCount; ++i) {
    if (change.new_size[i] >= 0) journal->touched[i] = true;
    if (journal->touched[i] &&
        !platform::TryFileSize(files.file[i], &journal->old_size[i], err)) {
      return false;
    }
  }
  for (const FileWrite& write : change.writes) {
    std::uint64_t size = journal->old_size[write.file];
    if (write.offset >= size) continue;
    FileWrite region{write.file, write.offset, {}};
    std::uint64_t count = size - write.offset < write.bytes.size()
                              ? size - write.offset
                              : write.bytes.size();
    if (!platform::TryReadString(files.file[write.file], write.offset,
                                 static_cast<std::size_t>(count), &region.bytes,
                                 err)) {
      return false;
    }
    journal->saved.push_back(std::move(region));
  }
  for (int i = 0; i < kDataFileCount; ++i) {
    auto cut = static_cast<std::uint64_t>(change.new_size[i]);
    if (change.new_size[i] < 0 || cut >= journal->old_size[i]) continue;
    FileWrite region{i, cut, {}};
    if (!platform::TryReadString(
            files.file[i], cut,
            static_cast<std::size_t>(journal->old_size[i] - cut), &region.bytes,
            err)) {
      return false;
    }
    journal->saved.push_back(std::move(region));
  }
  return true;
}

// Undoes the change of the journal of `files` and removes the journal;
// sets a bad one aside.
bool UndoJournal(const DataFiles& files, bool* undone, Error* err) {
  *undone = false;
  platform::File file;
  std::uint64_t size = 0;
  JournalState state = JournalState::kNone;
  Journal head;
  std::string why;
  if (!OpenJournal(files, &file, &size, &state, &head, &why, err)) {
    return false;
  }
  switch (state) {
    case JournalState::kNone:
      return true;
    case JournalState::kBad:
      return SetFileAside(JournalPath(files.base), "journal", why, err);
    case JournalState::kCutShort:
      break;
    case JournalState::kSound:
      if (!WriteBackRegions(files, file, size, head, err) ||
          !CutAndSync(files, head, err)) {
        return false;
      }
      *undone = true;
      break;
  }
  // The journal was only read: its close loses nothing.
  file = platform::File();
  return RemoveJournal(files.base, err);
}

}  // namespace

bool NeedsRecovery(std::string_view base) {
  if (platform::NameExists(JournalFileName(base))) return true;
  DataFiles files;
  files.base = std::string(base);
  LogState state = LogState::kNone;
  std::string why;
  Error err;
  return !ExamineLog(files, false, &state, &why, &err) ||
         state != LogState::kNone;
}

std::string JournalFileName(std::string_view base) {
  return std::string(base) + ".JNL";
}

bool ApplyChange(DataFiles* files, const Change& change, Error* err) {
  Journal undo;
  LogRecord record;
  std::uint64_t mark_at = 0;
  if (!PlanUndo(*files, change, &undo, err)) return false;
  record.writes = change.writes;
  for (int i = 0; i < kDataFileCount; ++i) {
    if (!undo.touched[i]) continue;
    std::uint64_t size = undo.old_size[i];
    for (const FileWrite& write : change.writes) {
      if (write.file == i)
        size = std::max(size, write.offset + write.bytes.size());
    }
    record.new_size[i] = change.new_size[i] >= 0
                             ? static_cast<std::uint64_t>(change.new_size[i])
                             : size;
  }
  if (!AppendRecord(files, record, &mark_at, err)) return false;
  if (!ApplyLogRecord(*files, record, err)) {
    // The files go back as they were and the record is marked so, on the
    // disk, that it never goes in again. Should that fail, the next
    // program to take the locks makes the change after all: never half.
    Error ignored;
    if (Undo(*files, undo, &ignored)) {
      MarkRecord(*files, mark_at, kMarkUndone, true, &ignored);
    }
    return false;
  }
  Error mark_err;
  if (!MarkRecord(*files, mark_at, kMarkApplied, false, &mark_err)) {
    // The change is saved; unmarked, it is only made again, whole, by the
    // next program to take the locks.
    platform::FaultLine(mark_err.message);
  }
  return true;
}

bool SettleDataFiles(DataFiles* files, Error* err) {
  return SettleLog(files, err);
}

bool RecoverInterruptedSave(DataFiles* files, bool* undone, Error* err) {
  bool applied = false;
  if (!UndoJournal(*files, undone, err) || !RecoverLog(files, &applied, err)) {
    return false;
  }
  *undone = *undone || applied;
  return true;
}

bool ExamineJournal(const DataFiles& files, JournalState* state,
                    std::string* why, Error* err) {
  platform::File file;
  std::uint64_t size = 0;
  Journal head;
  return OpenJournal(files, &file, &size, state, &head, why, err);
}

std::vector<std::string> SetAsideJournals(std::string_view base) {
  std::vector<std::string> aside =
      platform::NumberedNames(JournalFileName(base) + ".bad");
  for (std::string& log : platform::NumberedNames(LogFileName(base) + ".bad")) {
    aside.push_back(std::move(log));
  }
  return aside;
}

std::string_view SetAsideWhat(std::string_view path) {
  const std::string leaf = UpperAsciiText(path.substr(path.rfind('/') + 1));
  return leaf.find(".WAL.BAD") != std::string::npos ? "log" : "journal";
}

bool MayChange(std::string_view base, Error* err) {
  std::vector<std::string> aside = SetAsideJournals(base);
  if (aside.empty()) return true;
  return Failed(err, {EBUSY, "'" + aside.front() + "' holds a " +
                                 std::string(SetAsideWhat(aside.front())) +
                                 " set aside unapplied: the data files beside "
                                 "it are not changed until it is removed"});
}

platform::LockWait RecoverIfInterrupted(std::string_view base,
                                        const platform::LockWatch& watch,
                                        Error* err) {
  if (!NeedsRecovery(base)) return platform::LockWait::kLocked;
  DataFiles files;
  LockRequest request;
  request.kind = platform::LockKind::kExclusive;
  request.watch = watch;
  platform::LockWait wait = LockDataFiles(base, request, &files, err);
  if (wait != platform::LockWait::kLocked) return wait;
  bool undone = false;
  bool recovered = RecoverInterruptedSave(&files, &undone, err);
  UnlockDataFiles(&files);
  return recovered ? platform::LockWait::kLocked : platform::LockWait::kFailed;
}

platform::LockWait OpenForReading(std::string_view base, int index,
                                  const platform::LockWatch& watch,
                                  platform::File* file, Error* err) {
  const std::string name = DataFileName(base, index);
  for (;;) {
    platform::LockWait wait = RecoverIfInterrupted(base, watch, err);
    if (wait != platform::LockWait::kLocked) return wait;
    if (!platform::OpenFile(name, platform::OpenMode::kRead, file, err)) {
      if (err->code == ENOENT) return platform::LockWait::kLocked;
      return platform::LockWait::kFailed;
    }
    wait = platform::LockFile(*file, platform::LockKind::kShared, watch, err);
    if (wait != platform::LockWait::kLocked) {
      *file = platform::File();
      return wait;
    }
    // Under the lock no save is running: a journal, or a log with a change
    // to make, is one left by a save that was stopped, to be mended before
    // reading.
    if (platform::StillNamed(*file) && !NeedsRecovery(base)) {
      return platform::LockWait::kLocked;
    }
    // Let go before the next round: a close lets go of every lock the
    // process holds on the file, the next round's too.
    *file = platform::File();
  }
}

}  // namespace kavrel
