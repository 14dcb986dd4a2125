#include "records/journal.h"

#include <cerrno>

#include "platform/process.h"
#include "platform/sysop.h"

namespace kavrel {
namespace {

constexpr std::string_view kExtensions[kDataFileCount] = {".STS", ".XCL",
                                                          ".RSP"};
constexpr std::size_t kJournalBlock = 65536;

platform::LockWait LockFailed(std::string* err, std::string_view operation,
                              std::string_view name, int error) {
  platform::Failed(err, operation, name, error);
  return platform::LockWait::kFailed;
}

std::string JournalPath(std::string_view base) {
  return platform::ResolveDosName(JournalFileName(base));
}

// Reads `count` bytes at `offset`, fewer at the end of the file.
bool ReadRegion(const platform::File& file, std::uint64_t offset,
                std::size_t count, std::string* bytes, std::string* err) {
  bytes->resize(count);
  std::size_t got = 0;
  int error = 0;
  if (!platform::TryReadAt(file, offset, bytes->data(), count, &got, &error)) {
    return platform::Failed(err, "read", file.name, error);
  }
  bytes->resize(got);
  return true;
}

// Cuts the touched files back to their old sizes and syncs them. A file
// that is not open (it has gone since) is left alone.
bool CutAndSync(const DataFiles& files, const Journal& journal,
                std::string* err) {
  int error = 0;
  for (int i = 0; i < kDataFileCount; ++i) {
    const platform::File& file = files.file[i];
    if (!journal.touched[i] || file.fd < 0) continue;
    if (!platform::TryTruncate(file, journal.old_size[i], &error) ||
        !platform::SyncFile(file, &error)) {
      return platform::Failed(err, "write", file.name, error);
    }
  }
  return true;
}

// Puts the touched files back as the journal had them, and syncs them.
bool Undo(const DataFiles& files, const Journal& journal, std::string* err) {
  int error = 0;
  for (auto it = journal.saved.rbegin(); it != journal.saved.rend(); ++it) {
    const platform::File& file = files.file[it->file];
    if (file.fd < 0) continue;
    if (!platform::TryWriteAt(file, it->offset, it->bytes.data(),
                              it->bytes.size(), &error)) {
      return platform::Failed(err, "write", file.name, error);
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
  int error = 0;  // of a read that failed
};

std::uint64_t BytesLeft(const JournalReader& reader) {
  return reader.size - reader.next + (reader.block.size() - reader.pos);
}

// At most `most` of the next bytes; none at the end of the file, or when
// a read fails (`error`).
std::string_view Take(JournalReader* reader, std::uint64_t most) {
  if (reader->pos == reader->block.size()) {
    std::uint64_t left = reader->size - reader->next;
    reader->block.resize(left < kJournalBlock ? left : kJournalBlock);
    std::size_t got = 0;
    if (!platform::TryReadAt(*reader->file, reader->next, reader->block.data(),
                             reader->block.size(), &got, &reader->error)) {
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
  return file.fd >= 0 ? file.name : DataFileName(files.base, index);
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
                const platform::File& file, bool* read, std::string* err) {
  for (std::uint64_t done = 0; done < region.length;) {
    std::string_view part = Take(reader, region.length - done);
    if (part.empty()) {
      *read = false;
      return true;
    }
    int error = 0;
    if (file.fd >= 0 &&
        !platform::TryWriteAt(file, region.offset + done, part.data(),
                              part.size(), &error)) {
      return platform::Failed(err, "write", file.name, error);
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
                      std::uint64_t size, const Journal& head,
                      std::string* err) {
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
  if (reader.error != 0) {
    return platform::Failed(err, "read", journal.name, reader.error);
  }
  *err = "can't undo '" + journal.name + "': it changed while it was read";
  errno = EIO;
  return false;
}

// Opens the journal of `files` and judges it against the data files as
// they are now; `*file` stays open for a sound one, and `*size` is its
// size. A link or anything but a regular file at the name is bad.
bool OpenJournal(const DataFiles& files, platform::File* file,
                 std::uint64_t* size, JournalState* state, Journal* head,
                 std::string* why, std::string* err) {
  *state = JournalState::kNone;
  int error = 0;
  const platform::OpenMode mode = platform::OpenMode::kReadNoLink;
  if (!platform::OpenFile(JournalFileName(files.base), mode, file, &error)) {
    if (error == ENOENT) return true;
    if (error == ELOOP || error == EISDIR) {
      *state = Bad(why, error == ELOOP ? "it is a symbolic link"
                                       : "it is not a regular file");
      return true;
    }
    return platform::Failed(err, "open", file->name, error);
  }
  std::int64_t size_now[kDataFileCount] = {-1, -1, -1};
  bool sized = platform::TryFileSize(*file, size, &error);
  for (int i = 0; sized && i < kDataFileCount; ++i) {
    std::uint64_t now = 0;
    if (files.file[i].fd < 0) continue;
    sized = platform::TryFileSize(files.file[i], &now, &error);
    size_now[i] = static_cast<std::int64_t>(now);
  }
  if (!sized) {
    platform::CloseFile(file);
    return platform::Failed(err, "read", file->name, error);
  }
  if (!platform::IsRegularFile(*file)) {
    *state = Bad(why, "it is not a regular file");
  } else {
    JournalReader reader;
    reader.file = file;
    reader.size = *size;
    *state = Judge(&reader, files, size_now, head, why);
    error = reader.error;
  }
  if (error != 0 || *state != JournalState::kSound) platform::CloseFile(file);
  if (error != 0) return platform::Failed(err, "read", file->name, error);
  return true;
}

// Renames a bad journal aside, unapplied, and tells the sysop why.
bool SetAside(std::string_view base, const std::string& why, std::string* err) {
  const std::string path = JournalPath(base);
  std::string taken;
  int error = 0;
  if (!platform::RenameToFreeName(path, path + ".bad", &taken, &error)) {
    return platform::Failed(err, "rename", path, error);
  }
  if (!platform::SyncFolderOf(path, &error)) {
    return platform::Failed(err, "sync the folder of", path, error);
  }
  platform::FaultLine("the journal '" + path + "' is set aside unapplied as '" +
                      taken + "': " + why +
                      "; the data files beside it are not changed until that "
                      "is removed");
  return true;
}

bool RemoveJournal(std::string_view base, std::string* err) {
  std::string path = JournalPath(base);
  int error = 0;
  if (!platform::RemoveFile(path, &error)) {
    return platform::Failed(err, "remove", path, error);
  }
  if (!platform::SyncFolderOf(path, &error)) {
    return platform::Failed(err, "sync the folder of", path, error);
  }
  return true;
}

}  // namespace

std::string DataFileName(std::string_view base, int index) {
  return std::string(base) + std::string(kExtensions[index]);
}

std::string JournalFileName(std::string_view base) {
  return std::string(base) + ".JNL";
}

platform::LockWait LockDataFiles(std::string_view base,
                                 const LockRequest& request, DataFiles* files,
                                 std::string* err) {
  *files = DataFiles{};
  files->base = std::string(base);
  const bool shared = request.kind == platform::LockKind::kShared;
  for (int i = 0; i < kDataFileCount; ++i) {
    const std::string name = DataFileName(base, i);
    const bool create = !shared && request.create[i];
    for (;;) {
      platform::OpenMode mode = shared
                                    ? platform::OpenMode::kRead
                                    : (create ? platform::OpenMode::kCreate
                                              : platform::OpenMode::kReadWrite);
      platform::File file;
      int error = 0;
      if (!platform::OpenFile(name, mode, &file, &error)) {
        if (error == ENOENT && !create) break;
        UnlockDataFiles(files);
        *err = platform::OpenFaultText(file, mode, error);
        errno = error;
        return platform::LockWait::kFailed;
      }
      // A change is made durable with a sync, which only a file has.
      if (!shared && !platform::IsRegularFile(file)) {
        *err = "can't write '" + file.name + "': not a regular file";
        platform::CloseFile(&file);
        UnlockDataFiles(files);
        errno = EINVAL;
        return platform::LockWait::kFailed;
      }
      platform::LockWait wait =
          platform::LockFile(file, request.kind, request.watch, &error);
      if (wait != platform::LockWait::kLocked) {
        DescribeLockWait(wait, file.name, error, err);
        platform::CloseFile(&file);
        UnlockDataFiles(files);
        return wait;
      }
      if (!platform::StillNamed(file)) {
        platform::CloseFile(&file);
        continue;
      }
      files->file[i] = file;
      break;
    }
  }
  return platform::LockWait::kLocked;
}

bool ReadDataFile(const platform::File& file, std::string* bytes,
                  std::string* err) {
  std::uint64_t size = 0;
  int error = 0;
  if (!platform::TryFileSize(file, &size, &error)) {
    return platform::Failed(err, "read", file.name, error);
  }
  return ReadRegion(file, 0, static_cast<std::size_t>(size), bytes, err);
}

void DescribeLockWait(platform::LockWait wait, std::string_view name, int error,
                      std::string* err) {
  if (wait == platform::LockWait::kTimedOut) {
    *err = "can't lock '" + std::string(name) +
           "': another program holds its lock";
  } else if (wait == platform::LockWait::kFailed) {
    platform::Failed(err, "lock", name, error);
  }
}

void UnlockDataFiles(DataFiles* files) {
  for (platform::File& file : files->file) platform::CloseFile(&file);
}

bool BeginChange(const DataFiles& files, const Change& change, Journal* journal,
                 std::string* err) {
  *journal = Journal{};
  for (const FileWrite& write : change.writes) {
    journal->touched[write.file] = true;
  }
  for (int i = 0; i < kDataFileCount; ++i) {
    if (change.new_size[i] >= 0) journal->touched[i] = true;
    if (!journal->touched[i]) continue;
    int error = 0;
    if (!platform::TryFileSize(files.file[i], &journal->old_size[i], &error)) {
      return platform::Failed(err, "read", files.file[i].name, error);
    }
  }
  for (const FileWrite& write : change.writes) {
    std::uint64_t size = journal->old_size[write.file];
    if (write.offset >= size) continue;
    FileWrite region{write.file, write.offset, {}};
    std::uint64_t count = size - write.offset < write.bytes.size()
                              ? size - write.offset
                              : write.bytes.size();
    if (!ReadRegion(files.file[write.file], write.offset,
                    static_cast<std::size_t>(count), &region.bytes, err)) {
      return false;
    }
    journal->saved.push_back(std::move(region));
  }
  for (int i = 0; i < kDataFileCount; ++i) {
    auto cut = static_cast<std::uint64_t>(change.new_size[i]);
    if (change.new_size[i] < 0 || cut >= journal->old_size[i]) continue;
    FileWrite region{i, cut, {}};
    if (!ReadRegion(files.file[i], cut,
                    static_cast<std::size_t>(journal->old_size[i] - cut),
                    &region.bytes, err)) {
      return false;
    }
    journal->saved.push_back(std::move(region));
  }
  const std::string bytes = EncodeJournal(*journal);
  platform::File file;
  int error = 0;
  const std::string name = JournalFileName(files.base);
  // Made anew, never through a link or into a file that someone put at
  // its name, and for the door's user alone.
  const platform::OpenMode mode = platform::OpenMode::kCreatePrivate;
  if (!platform::OpenFile(name, mode, &file, &error)) {
    *err = platform::OpenFaultText(file, mode, error);
    errno = error;
    return false;
  }
  bool written =
      platform::TryWriteAt(file, 0, bytes.data(), bytes.size(), &error) &&
      platform::SyncFile(file, &error);
  platform::CloseFile(&file);
  if (!written) {
    // Half a journal is no journal: nothing has been changed yet.
    int ignored = 0;
    platform::RemoveFile(file.name, &ignored);
    return platform::Failed(err, "write", file.name, error);
  }
  if (!platform::SyncFolderOf(file.name, &error)) {
    return platform::Failed(err, "sync the folder of", file.name, error);
  }
  return true;
}

bool CommitChange(const DataFiles& files, const Change& change,
                  const Journal& journal, std::string* err) {
  int error = 0;
  const platform::File* failed = nullptr;
  for (const FileWrite& write : change.writes) {
    const platform::File& file = files.file[write.file];
    if (!platform::TryWriteAt(file, write.offset, write.bytes.data(),
                              write.bytes.size(), &error)) {
      failed = &file;
      break;
    }
  }
  for (int i = 0; failed == nullptr && i < kDataFileCount; ++i) {
    if (change.new_size[i] >= 0 &&
        !platform::TryTruncate(files.file[i],
                               static_cast<std::uint64_t>(change.new_size[i]),
                               &error)) {
      failed = &files.file[i];
    }
  }
  for (int i = 0; failed == nullptr && i < kDataFileCount; ++i) {
    if (journal.touched[i] && !platform::SyncFile(files.file[i], &error)) {
      failed = &files.file[i];
    }
  }
  if (failed == nullptr) {
    if (RemoveJournal(files.base, err)) return true;
    error = errno;
    // The journal may stay or come back after a power cut: the change is
    // undone now, so that it and the files agree.
    std::string ignored;
    Undo(files, journal, &ignored);
    errno = error;
    return false;
  }
  platform::Failed(err, "write", failed->name, error);
  std::string undo_err;
  if (Undo(files, journal, &undo_err)) RemoveJournal(files.base, &undo_err);
  errno = error;
  return false;
}

bool ApplyChange(const DataFiles& files, const Change& change,
                 std::string* err) {
  Journal journal;
  return BeginChange(files, change, &journal, err) &&
         CommitChange(files, change, journal, err);
}

bool RecoverInterruptedSave(const DataFiles& files, bool* undone,
                            std::string* err) {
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
      return SetAside(files.base, why, err);
    case JournalState::kCutShort:
      break;
    case JournalState::kSound: {
      bool done = WriteBackRegions(files, file, size, head, err) &&
                  CutAndSync(files, head, err);
      int error = errno;
      platform::CloseFile(&file);
      errno = error;
      if (!done) return false;
      *undone = true;
      break;
    }
  }
  return RemoveJournal(files.base, err);
}

bool ExamineJournal(const DataFiles& files, JournalState* state,
                    std::string* why, std::string* err) {
  platform::File file;
  std::uint64_t size = 0;
  Journal head;
  bool examined = OpenJournal(files, &file, &size, state, &head, why, err);
  platform::CloseFile(&file);
  return examined;
}

std::vector<std::string> SetAsideJournals(std::string_view base) {
  return platform::NumberedNames(JournalFileName(base) + ".bad");
}

bool MayChange(std::string_view base, std::string* err) {
  std::vector<std::string> aside = SetAsideJournals(base);
  if (aside.empty()) return true;
  *err = "'" + aside.front() +
         "' holds a journal set aside unapplied: the data files beside it "
         "are not changed until it is removed";
  errno = EBUSY;
  return false;
}

platform::LockWait RecoverIfInterrupted(std::string_view base,
                                        const platform::LockWatch& watch,
                                        std::string* err) {
  if (!platform::NameExists(JournalFileName(base))) {
    return platform::LockWait::kLocked;
  }
  DataFiles files;
  LockRequest request;
  request.kind = platform::LockKind::kExclusive;
  request.watch = watch;
  platform::LockWait wait = LockDataFiles(base, request, &files, err);
  if (wait != platform::LockWait::kLocked) return wait;
  bool undone = false;
  bool recovered = RecoverInterruptedSave(files, &undone, err);
  int error = errno;
  UnlockDataFiles(&files);
  errno = error;
  return recovered ? platform::LockWait::kLocked : platform::LockWait::kFailed;
}

platform::LockWait OpenForReading(std::string_view base, int index,
                                  const platform::LockWatch& watch,
                                  platform::File* file, std::string* err) {
  const std::string name = DataFileName(base, index);
  for (;;) {
    platform::LockWait wait = RecoverIfInterrupted(base, watch, err);
    if (wait != platform::LockWait::kLocked) return wait;
    int error = 0;
    *file = platform::File{};
    if (!platform::OpenFile(name, platform::OpenMode::kRead, file, &error)) {
      file->fd = -1;
      if (error == ENOENT) return platform::LockWait::kLocked;
      return LockFailed(err, "open", file->name, error);
    }
    wait =
        platform::LockFile(*file, platform::LockKind::kShared, watch, &error);
    if (wait != platform::LockWait::kLocked) {
      DescribeLockWait(wait, file->name, error, err);
      platform::CloseFile(file);
      return wait;
    }
    // Under the lock no save is running: a journal now is one left by a
    // save that was stopped, to be undone before reading.
    if (platform::StillNamed(*file) &&
        !platform::NameExists(JournalFileName(base))) {
      return platform::LockWait::kLocked;
    }
    platform::CloseFile(file);
  }
}

}  // namespace kavrel
