#include "records/log.h"

#include <algorithm>
#include <cerrno>

#include "platform/files.h"

namespace kavrel {
namespace {

constexpr std::size_t kZeroBlock = 65536;

std::string LogPath(std::string_view base) {
  return platform::ResolveDosName(LogFileName(base));
}

// What a record's place in a log holds.
enum class RecordKind {
  kWhole,     // a record as written
  kEnd,       // nothing: the log ends there
  kCutShort,  // a record whose writing stopped: the log's last bytes
  kBad,       // bytes that are no record
};

// One record read from a log, with where it lies.
struct ReadRecord {
  RecordKind kind = RecordKind::kEnd;
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
  LogRecord record;
  std::uint8_t mark = kMarkWritten;
};

// True when the bytes of `log` from `offset` to `size` are all zero, as a
// file grown and not yet written reads after a power cut.
bool OnlyZeros(const platform::File& log, std::uint64_t offset,
               std::uint64_t size, bool* zeros, Error* err) {
  std::string block;
  *zeros = true;
  while (*zeros && offset < size) {
    std::uint64_t count = std::min<std::uint64_t>(size - offset, kZeroBlock);
    if (!platform::TryReadString(log, offset, static_cast<std::size_t>(count),
                                 &block, err)) {
      return false;
    }
    if (block.empty()) break;
    *zeros = block.find_first_not_of('\0') == std::string::npos;
    offset += block.size();
  }
  return true;
}

// Reads the record at `offset` of `log`, which is `size` bytes long. A
// record that does not read as one is cut short when nothing follows it:
// its writing stopped before its sync. Bytes after it make it bad.
bool ReadRecordAt(const platform::File& log, std::uint64_t size,
                  std::uint64_t offset, ReadRecord* read, Error* err) {
  *read = ReadRecord{};
  read->offset = offset;
  if (offset >= size) return true;
  read->kind = RecordKind::kCutShort;
  std::string bytes;
  if (size - offset < kRecordHeadSize) return true;
  if (!platform::TryReadString(log, offset, kRecordHeadSize, &bytes, err)) {
    return false;
  }
  const std::uint64_t body = DecodeBodyLength(bytes);
  read->size = kRecordHeadSize + body + kRecordTailSize;
  if (body <= kMaxRecordBody && size - offset < read->size) return true;
  if (body <= kMaxRecordBody) {
    if (!platform::TryReadString(
            log, offset, static_cast<std::size_t>(read->size), &bytes, err)) {
      return false;
    }
    if (DecodeLogRecord(bytes, &read->record)) {
      read->mark = DecodeMark(bytes.substr(bytes.size() - kRecordTailSize));
      read->kind =
          read->mark <= kMarkUndone ? RecordKind::kWhole : RecordKind::kBad;
      return true;
    }
    if (size - offset == read->size) return true;
  }
  bool zeros = false;
  if (!OnlyZeros(log, offset, size, &zeros, err)) return false;
  read->kind = zeros ? RecordKind::kCutShort : RecordKind::kBad;
  return true;
}

// The last record of a log that ends with a whole one, found from its end;
// kBad when the log does not end so.
bool ReadLastRecord(const platform::File& log, std::uint64_t size,
                    ReadRecord* read, Error* err) {
  *read = ReadRecord{};
  read->kind = RecordKind::kBad;
  if (size < kLogHeadSize + kRecordHeadSize + kRecordTailSize) return true;
  std::string tail;
  if (!platform::TryReadString(log, size - kRecordTailSize, kRecordTailSize,
                               &tail, err)) {
    return false;
  }
  const std::uint64_t body = DecodeTailLength(tail);
  const std::uint64_t whole = kRecordHeadSize + body + kRecordTailSize;
  if (body > kMaxRecordBody || size - kLogHeadSize < whole) return true;
  if (!ReadRecordAt(log, size, size - whole, read, err)) return false;
  if (read->kind != RecordKind::kWhole) read->kind = RecordKind::kBad;
  return true;
}

// The sizes of the data files now; 0 for one that is not open.
bool SizesNow(const DataFiles& files, std::uint64_t (*sizes)[kDataFileCount],
              Error* err) {
  for (int i = 0; i < kDataFileCount; ++i) {
    (*sizes)[i] = 0;
    if (files.file[i].is_open() &&
        !platform::TryFileSize(files.file[i], &(*sizes)[i], err)) {
      return false;
    }
  }
  return true;
}

// True when applying `record` to files of the sizes `*sizes` grows none of
// them by more than a record can hold; `*sizes` become the sizes after it.
bool WithinReach(const LogRecord& record,
                 std::uint64_t (*sizes)[kDataFileCount]) {
  std::uint64_t reach[kDataFileCount];
  std::copy(std::begin(*sizes), std::end(*sizes), reach);
  for (const FileWrite& write : record.writes) {
    std::uint64_t& size = reach[write.file];
    if (write.offset > (*sizes)[write.file] + kMaxRecordBody) return false;
    size = std::max(size, write.offset + write.bytes.size());
  }
  for (int i = 0; i < kDataFileCount; ++i) {
    if (record.new_size[i] == kUntouched) continue;
    if (record.new_size[i] > reach[i]) return false;
    reach[i] = record.new_size[i];
  }
  std::copy(std::begin(reach), std::end(reach), *sizes);
  return true;
}

// What a log holds, read through from its head.
struct LogScan {
  std::uint64_t end = kLogHeadSize;  // after the last whole record
  std::uint64_t records = 0;
  ReadRecord last;  // the last whole record
  bool cut_short = false;
  std::string bad;  // what makes the log bad, when it is
};

// Reads every record of `log` after its head. With `sizes`, each record
// not undone is held to the sizes the files have once the ones before
// it are applied, from `*sizes` on; with `apply`, it is applied too.
bool ScanLog(const platform::File& log, std::uint64_t size,
             std::uint64_t (*sizes)[kDataFileCount], const DataFiles* apply,
             LogScan* scan, Error* err) {
  *scan = LogScan{};
  for (;;) {
    ReadRecord read;
    if (!ReadRecordAt(log, size, scan->end, &read, err)) return false;
    switch (read.kind) {
      case RecordKind::kEnd:
        return true;
      case RecordKind::kCutShort:
        scan->cut_short = true;
        return true;
      case RecordKind::kBad:
        scan->bad = "the bytes at " + std::to_string(scan->end) +
                    " are not a record of the log";
        return true;
      case RecordKind::kWhole:
        break;
    }
    if (read.mark != kMarkUndone && sizes != nullptr &&
        !WithinReach(read.record, sizes)) {
      scan->bad = "its record at " + std::to_string(scan->end) +
                  " grows a file by more than a record holds";
      return true;
    }
    if (read.mark != kMarkUndone && apply != nullptr &&
        !ApplyLogRecord(*apply, read.record, err)) {
      return false;
    }
    scan->end += read.size;
    ++scan->records;
    scan->last = std::move(read);
  }
}

// A log whose head cannot be read as one: the log's first bytes, which a
// program stopped while writing them when there are fewer than a head.
bool ReadHead(const platform::File& log, std::uint64_t size, bool* cut_short,
              std::string* boot_id, bool* sound, Error* err) {
  *cut_short = size < kLogHeadSize;
  *sound = false;
  if (*cut_short) return true;
  std::string head;
  if (!platform::TryReadString(log, 0, kLogHeadSize, &head, err)) return false;
  *sound = DecodeLogHead(head, boot_id);
  return true;
}

// Opens the log of `files.base` into `*log` and takes its size. `*state`
// is kBad with `*why` for what no log may be; kNone when there is none.
bool OpenLog(const DataFiles& files, platform::OpenMode mode,
             platform::File* log, std::uint64_t* size, LogState* state,
             std::string* why, Error* err) {
  *state = LogState::kNone;
  Error open_err;
  if (!platform::OpenFile(LogFileName(files.base), mode, log, &open_err)) {
    if (open_err.code == ENOENT) return true;
    if (open_err.code == ELOOP || open_err.code == EISDIR) {
      *state = LogState::kBad;
      *why = open_err.code == ELOOP ? "it is a symbolic link"
                                    : "it is not a regular file";
      return true;
    }
    return Failed(err, open_err);
  }
  if (!platform::IsRegularFile(*log)) {
    *state = LogState::kBad;
    *why = "it is not a regular file";
    *log = platform::File();
    return true;
  }
  *state = LogState::kPending;
  return platform::TryFileSize(*log, size, err);
}

// The log's whole judgement: its state, and what RecoverLog needs.
struct LogJudgement {
  LogState state = LogState::kNone;
  std::string why;
  platform::File log;
  std::uint64_t size = 0;
  bool same_boot = false;
  // Where the records end; the last record, to apply again when unmarked.
  std::uint64_t end = 0;
  ReadRecord last;
};

// On the same boot only an unmarked last record is made again: a log
// whose last record would grow a file too far is bad.
bool HoldLastToReach(const DataFiles& files, LogJudgement* j, Error* err) {
  std::uint64_t sizes[kDataFileCount];
  if (j->last.mark != kMarkWritten) return true;
  if (!SizesNow(files, &sizes, err)) return false;
  if (!WithinReach(j->last.record, &sizes)) {
    j->state = LogState::kBad;
    j->why = "its last record grows a file by more than a record holds";
  }
  return true;
}

bool Judge(const DataFiles& files, platform::OpenMode mode, bool thorough,
           LogJudgement* judgement, Error* err) {
  LogJudgement& j = *judgement;
  if (!OpenLog(files, mode, &j.log, &j.size, &j.state, &j.why, err)) {
    return false;
  }
  if (j.state != LogState::kPending) return true;
  bool cut_short = false;
  bool sound = false;
  std::string boot_id;
  if (!ReadHead(j.log, j.size, &cut_short, &boot_id, &sound, err)) {
    return false;
  }
  if (j.size == 0 || cut_short) {
    j.state = j.size == 0 ? LogState::kNone : LogState::kPending;
    return true;
  }
  if (!sound) {
    j.state = LogState::kBad;
    j.why = "it does not begin as a log does";
    return true;
  }
  const std::string& now = platform::BootId();
  j.same_boot = !now.empty() && boot_id == now;
  if (j.same_boot && !thorough) {
    if (j.size == kLogHeadSize) {
      j.state = LogState::kNone;
      return true;
    }
    if (!ReadLastRecord(j.log, j.size, &j.last, err)) return false;
    if (j.last.kind == RecordKind::kWhole) {
      j.end = j.size;
      j.state =
          j.last.mark == kMarkWritten ? LogState::kPending : LogState::kNone;
      return HoldLastToReach(files, &j, err);
    }
  }
  std::uint64_t sizes[kDataFileCount];
  LogScan scan;
  if (!SizesNow(files, &sizes, err) ||
      !ScanLog(j.log, j.size, j.same_boot ? nullptr : &sizes, nullptr, &scan,
               err)) {
    return false;
  }
  if (!scan.bad.empty()) {
    j.state = LogState::kBad;
    j.why = scan.bad;
    return true;
  }
  j.end = scan.records > 0 ? scan.end : 0;
  j.last = std::move(scan.last);
  const bool unmarked = scan.records > 0 && j.last.mark == kMarkWritten;
  j.state = scan.cut_short || (j.same_boot ? unmarked : scan.records > 0)
                ? LogState::kPending
                : LogState::kNone;
  return !j.same_boot || !unmarked || HoldLastToReach(files, &j, err);
}

}  // namespace

std::string LogFileName(std::string_view base) {
  return std::string(base) + ".WAL";
}

bool ApplyLogRecord(const DataFiles& files, const LogRecord& record,
                    Error* err) {
  for (const FileWrite& write : record.writes) {
    const platform::File& file = files.file[write.file];
    if (file.is_open() &&
        !platform::TryWriteAt(file, write.offset, write.bytes.data(),
                              write.bytes.size(), err)) {
      return false;
    }
  }
  for (int i = 0; i < kDataFileCount; ++i) {
    if (record.new_size[i] != kUntouched && files.file[i].is_open() &&
        !platform::TryTruncate(files.file[i], record.new_size[i], err)) {
      return false;
    }
  }
  return true;
}

bool LogHasGrown(std::string_view base) {
  std::uint64_t size = 0;
  return platform::NameSize(LogFileName(base), &size) &&
         size >= kLogSizeToSettle;
}

bool MakeLog(std::string_view base, Error* err) {
  platform::File log;
  if (!platform::OpenFile(LogFileName(base), platform::OpenMode::kCreatePrivate,
                          &log, err)) {
    return err->code == EEXIST;
  }
  // Nothing is written into it yet: its close loses nothing.
  const std::string name = log.name();
  log = platform::File();
  return platform::SyncFolderOf(name, err);
}

bool ExamineLog(const DataFiles& files, bool thorough, LogState* state,
                std::string* why, Error* err) {
  LogJudgement judgement;
  if (!Judge(files, platform::OpenMode::kReadNoLink, thorough, &judgement,
             err)) {
    return false;
  }
  *state = judgement.state;
  *why = judgement.why;
  return true;
}

bool RecoverLog(DataFiles* files, bool* applied, Error* err) {
  *applied = false;
  files->log = platform::File();
  files->log_end = 0;
  LogJudgement j;
  if (!Judge(*files, platform::OpenMode::kReadWrite, false, &j, err)) {
    return false;
  }
  if (j.state == LogState::kBad) {
    j.log = platform::File();
    return SetFileAside(LogPath(files->base), "log", j.why, err);
  }
  if (!j.log.is_open()) return true;
  if (!j.same_boot && j.end > 0) {
    // Every record may be missing from the files in part: all of them go
    // in again, and the files are settled before the log is emptied.
    LogScan scan;
    std::uint64_t sizes[kDataFileCount];
    if (!SizesNow(*files, &sizes, err) ||
        !ScanLog(j.log, j.end, &sizes, files, &scan, err)) {
      return false;
    }
    *applied = true;
    files->log = std::move(j.log);
    files->log_end = j.end;
    return SettleLog(files, err);
  }
  if (j.size > j.end && !platform::TryTruncate(j.log, j.end, err)) {
    return false;
  }
  if (j.end > 0 && j.last.mark == kMarkWritten) {
    if (!ApplyLogRecord(*files, j.last.record, err)) return false;
    const std::uint8_t mark = kMarkApplied;
    if (!platform::TryWriteAt(j.log, j.end - 1, &mark, 1, err)) return false;
    *applied = true;
  }
  files->log = std::move(j.log);
  files->log_end = j.end;
  return true;
}

bool AppendRecord(DataFiles* files, const LogRecord& record,
                  std::uint64_t* mark_at, Error* err) {
  if (files->log_end >= kLogSizeLimit && !SettleLog(files, err)) {
    return false;
  }
  const bool made = !files->log.is_open();
  if (made && !platform::OpenFile(LogFileName(files->base),
                                  platform::OpenMode::kCreatePrivate,
                                  &files->log, err)) {
    return false;
  }
  const std::uint64_t at = files->log_end;
  std::string bytes = at == 0 ? EncodeLogHead(platform::BootId()) : "";
  bytes += EncodeLogRecord(record);
  if (bytes.size() - (at == 0 ? kLogHeadSize : 0) >
      kRecordHeadSize + kMaxRecordBody + kRecordTailSize) {
    return Failed(err, FileError("write", files->log.name(), EFBIG,
                                 "the change is more than a record holds"));
  }
  // A log made here is kept by its folder's sync.
  if (!platform::TryWriteAt(files->log, at, bytes.data(), bytes.size(), err) ||
      (made && !platform::SyncFolderOf(files->log.name(), err)) ||
      !platform::SyncFile(files->log, err)) {
    // The record may be part written: what follows the log's last record
    // goes, as a record cut short would.
    Error ignored;
    platform::TryTruncate(files->log, at, &ignored);
    return false;
  }
  files->log_end = at + bytes.size();
  *mark_at = files->log_end - 1;
  return true;
}

bool MarkRecord(const DataFiles& files, std::uint64_t mark_at,
                std::uint8_t mark, bool sync, Error* err) {
  return platform::TryWriteAt(files.log, mark_at, &mark, 1, err) &&
         (!sync || platform::SyncFile(files.log, err));
}

bool SettleLog(DataFiles* files, Error* err) {
  if (!files->log.is_open() || files->log_end == 0) return true;
  for (const platform::File& file : files->file) {
    if (file.is_open() && !platform::SyncFile(file, err)) return false;
  }
  if (!platform::TryTruncate(files->log, 0, err) ||
      !platform::SyncFile(files->log, err)) {
    return false;
  }
  files->log_end = 0;
  return true;
}

}  // namespace kavrel
