#include "records/journal.h"

#include <cerrno>

#include "platform/process.h"

namespace kavrel {
namespace {

constexpr std::string_view kExtensions[kDataFileCount] = {".STS", ".XCL",
                                                          ".RSP"};
constexpr std::string_view kMagic = "KVRLJNL1";

platform::LockWait LockFailed(std::string* err, std::string_view operation,
                              std::string_view name, int error) {
  platform::Failed(err, operation, name, error);
  return platform::LockWait::kFailed;
}

std::string JournalPath(std::string_view base) {
  return platform::ResolveDosName(JournalFileName(base));
}

void PutNumber(std::string* out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) {
    out->push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  }
}

// Reads a number of `bytes` bytes at `*at`; false past the end.
bool GetNumber(std::string_view in, std::size_t* at, int bytes,
               std::uint64_t* value) {
  if (in.size() - *at < static_cast<std::size_t>(bytes)) return false;
  *value = 0;
  for (int i = 0; i < bytes; ++i) {
    *value |= std::uint64_t{static_cast<unsigned char>(in[*at + i])} << (8 * i);
  }
  *at += static_cast<std::size_t>(bytes);
  return true;
}

std::uint32_t CheckValue(std::string_view bytes) {
  std::uint32_t hash = 2166136261u;
  for (char c : bytes) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 16777619u;
  }
  return hash;
}

std::string EncodeJournal(const Journal& journal) {
  std::string out(kMagic);
  for (int i = 0; i < kDataFileCount; ++i) {
    PutNumber(&out, journal.touched[i] ? 1 : 0, 1);
    PutNumber(&out, journal.old_size[i], 8);
  }
  PutNumber(&out, journal.saved.size(), 4);
  for (const FileWrite& region : journal.saved) {
    PutNumber(&out, static_cast<std::uint64_t>(region.file), 1);
    PutNumber(&out, region.offset, 8);
    PutNumber(&out, region.bytes.size(), 4);
    out += region.bytes;
  }
  PutNumber(&out, CheckValue(out), 4);
  return out;
}

// False for a journal cut short or not one at all.
bool DecodeJournal(std::string_view in, Journal* journal) {
  if (in.size() < kMagic.size() + 4 || !in.starts_with(kMagic)) return false;
  std::string_view body = in.substr(0, in.size() - 4);
  std::size_t at = body.size();
  std::uint64_t check = 0;
  if (!GetNumber(in, &at, 4, &check) || check != CheckValue(body)) {
    return false;
  }
  at = kMagic.size();
  std::uint64_t value = 0;
  for (int i = 0; i < kDataFileCount; ++i) {
    if (!GetNumber(body, &at, 1, &value)) return false;
    journal->touched[i] = value != 0;
    if (!GetNumber(body, &at, 8, &journal->old_size[i])) return false;
  }
  std::uint64_t count = 0;
  if (!GetNumber(body, &at, 4, &count)) return false;
  for (std::uint64_t r = 0; r < count; ++r) {
    FileWrite region;
    std::uint64_t length = 0;
    if (!GetNumber(body, &at, 1, &value) || value >= kDataFileCount ||
        !GetNumber(body, &at, 8, &region.offset) ||
        !GetNumber(body, &at, 4, &length) || body.size() - at < length) {
      return false;
    }
    region.file = static_cast<int>(value);
    region.bytes = std::string(body.substr(at, length));
    at += length;
    journal->saved.push_back(std::move(region));
  }
  return at == body.size();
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

// Puts the touched files back as the journal had them, and syncs them.
// A file that is not open (it has gone since) is left alone.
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
        return LockFailed(err, platform::OpenOperation(file, mode), file.name,
                          error);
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
          platform::LockFile(file, request.kind, request.watch_line, &error);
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
  if (!platform::OpenFile(name, platform::OpenMode::kTruncate, &file, &error)) {
    return platform::Failed(
        err, platform::OpenOperation(file, platform::OpenMode::kTruncate),
        file.name, error);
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
  int error = 0;
  if (!platform::OpenFile(JournalFileName(files.base),
                          platform::OpenMode::kRead, &file, &error)) {
    if (error == ENOENT) return true;
    return platform::Failed(err, "open", file.name, error);
  }
  std::string bytes;
  bool read = ReadDataFile(file, &bytes, err);
  platform::CloseFile(&file);
  if (!read) return false;
  Journal journal;
  if (DecodeJournal(bytes, &journal)) {
    if (!Undo(files, journal, err)) return false;
    *undone = true;
  }
  return RemoveJournal(files.base, err);
}

platform::LockWait RecoverIfInterrupted(std::string_view base, bool watch_line,
                                        std::string* err) {
  if (!platform::NameExists(JournalFileName(base))) {
    return platform::LockWait::kLocked;
  }
  DataFiles files;
  LockRequest request;
  request.kind = platform::LockKind::kExclusive;
  request.watch_line = watch_line;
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
                                  bool watch_line, platform::File* file,
                                  std::string* err) {
  const std::string name = DataFileName(base, index);
  for (;;) {
    platform::LockWait wait = RecoverIfInterrupted(base, watch_line, err);
    if (wait != platform::LockWait::kLocked) return wait;
    int error = 0;
    *file = platform::File{};
    if (!platform::OpenFile(name, platform::OpenMode::kRead, file, &error)) {
      file->fd = -1;
      if (error == ENOENT) return platform::LockWait::kLocked;
      return LockFailed(err, "open", file->name, error);
    }
    wait = platform::LockFile(*file, platform::LockKind::kShared, watch_line,
                              &error);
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
