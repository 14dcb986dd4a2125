#ifndef KAVREL_RECORDS_LOG_H_
#define KAVREL_RECORDS_LOG_H_

// The write-ahead log of a questionnaire's data files, `base` + ".WAL"
// beside them: the part of the changes made whole (records/journal.h)
// that lives in the log. Its bytes are laid out in base/log_format.h.
//
// A change goes into the log as one record, which is synced, before the
// first byte of the data files is written: from then on the change
// survives a power cut, whatever becomes of the writes that follow. The
// data files are then written without a sync, so that every other program
// reads them current at once, and the record is marked applied (no sync
// either). Once the log has grown past kLogSizeToSettle, the data files
// are synced and the log emptied (a checkpoint) before the next record
// goes in: one sync for a change, four more every thousand or so.
//
// Which records a program that takes the locks must apply again:
// - The page cache of a file is the same for every program until the
//   machine stops. While it runs, the files hold every write that a
//   program made, whenever that program stopped; only a power cut, a
//   crash of the kernel or a restart loses writes that were not synced,
//   and any of them: each file keeps any subset of its writes since its
//   last sync.
// - A program that stops in the middle of a change stops after its record
//   went in (else nothing was written) and before the mark: its change is
//   the last record, unmarked. The next program to take the locks applies
//   it again before anything else, and marks it, so that no record but the
//   last is ever unmarked and incomplete while the machine runs. (A record
//   whose mark could not be written was applied whole: it is left alone.)
// - The log's head holds the boot identity of the machine when its first
//   record went in, and the log is emptied, after the data files are
//   synced, before any record of another boot goes in. A log found with
//   records of another boot is one the machine stopped with: every one of
//   its records may be missing from the data files, in part or whole, so
//   all of them are applied again, in order, and the files synced and the
//   log emptied at once. Applying a record again is harmless to the bytes
//   it holds: every write is made again, then every size set again, so the
//   files end as the records left them, the lost writes back.
// - A record marked undone belongs to a change whose writes failed and
//   were taken back, and synced with its mark: it is never applied.
// - Only the last record can be cut short (a program stopped while
//   writing it, before its sync, so before any data file was written).
//   It is cut off; bytes after the last whole record that are more than
//   a record cut short mark the log as not the door's.
//
// A log is read a record at a time and a record is at most
// kMaxRecordBody long: a log of any size takes little memory. A log that
// is a link, not a regular file, or does not read as above is set aside
// unapplied (`base` + ".WAL.bad", ".bad.1"...) as a bad rollback journal
// is, and the files are not changed until it is removed. So is one whose
// record would grow a file by more than a record can hold.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/log_format.h"
#include "records/data_files.h"

namespace kavrel {

// The size past which the door settles the files and empties the log once
// its caller has been thanked (SettleIfGrown), and the size past which a
// change does so first, should that not have been done.
inline constexpr std::uint64_t kLogSizeToSettle = 1 << 20;
inline constexpr std::uint64_t kLogSizeLimit = 4 * kLogSizeToSettle;

// What the log of a questionnaire holds.
enum class LogState {
  kNone,     // no log, or one with nothing to apply
  kPending,  // records to apply again, or a record cut short to cut off
  kBad,      // to be set aside unapplied
};

// `base` + ".WAL".
std::string LogFileName(std::string_view base);

// Makes every write of `record` and sets every size it gives, in the
// data files that are open.
bool ApplyLogRecord(const DataFiles& files, const LogRecord& record,
                    Error* err);

// True when the log of `base` has grown past kLogSizeToSettle.
bool LogHasGrown(std::string_view base);

// Makes the log of `base` when there is none, for its owner alone, and
// syncs the folder, which keeps the data files made before it too.
bool MakeLog(std::string_view base, Error* err);

// Judges the log of `files.base`; `*why` tells what makes a bad one bad.
// Without the exclusive locks this is a glance (a change may be going
// in); `thorough` reads every record, as after a restart. False with
// `*err` when it cannot be read.
bool ExamineLog(const DataFiles& files, bool thorough, LogState* state,
                std::string* why, Error* err);

// Applies again what the files may lack of the log's records, as above,
// cuts off a record cut short and leaves the log open in `files->log`
// with `files->log_end` where the next record goes; a bad log is set
// aside, with its line for the sysop. `*applied` tells whether a record
// was applied. REQUIRES: exclusive locks on every data file that exists.
bool RecoverLog(DataFiles* files, bool* applied, Error* err);

// Puts `record` into the log (made when there is none) and syncs it;
// `*mark_at` is where its mark lies. A log grown past kLogSizeLimit is
// first settled. REQUIRES: RecoverLog, the exclusive locks.
bool AppendRecord(DataFiles* files, const LogRecord& record,
                  std::uint64_t* mark_at, Error* err);

// Writes a record's mark, with a sync when `sync`.
bool MarkRecord(const DataFiles& files, std::uint64_t mark_at,
                std::uint8_t mark, bool sync, Error* err);

// Syncs the data files and empties the log. REQUIRES: RecoverLog.
bool SettleLog(DataFiles* files, Error* err);

}  // namespace kavrel

#endif  // KAVREL_RECORDS_LOG_H_
