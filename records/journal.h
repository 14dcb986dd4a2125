#ifndef KAVREL_RECORDS_JOURNAL_H_
#define KAVREL_RECORDS_JOURNAL_H_

// Changes of a questionnaire's data files that are made whole or not at
// all, whatever stops the program at whatever instant, and the locks that
// keep every other program out meanwhile. The door's save of an answering
// and every tool that changes or reads the data files go through here:
//
//   DataFiles files;
//   LockDataFiles(base, request, &files, &err)    exclusive, in fixed order
//   RecoverInterruptedSave(&files, &undone, &err) before anything is read
//   ... read the files through files.file[i], plan a Change ...
//   ApplyChange(&files, change, &err)             the whole change or none
//   UnlockDataFiles(&files)
//
// A change goes first into the write-ahead log beside the data files
// (records/log.h), which is synced: from then on it survives a power cut.
// Then the data files are written, without a sync, and are current for
// every other program at once; the log is applied again where they may
// lack a change, and settled (the files synced, the log emptied) once it
// has grown, and whenever a tool asks (SettleDataFiles).
//
// A rollback journal, `base` + ".JNL", is what an earlier version of the
// door kept while it saved: what undoes a change, written before it. One
// found is of a change that was interrupted, and is undone
// (RecoverInterruptedSave) before anything reads the files; one that ends
// before its contents do was cut short before any change was made and is
// only removed.
//
// A journal is read a block at a time, whatever its size, and undone only
// when it is sound: a regular file, not a link, whose length is that of
// its contents, whose check value matches, whose every saved region lies
// within its file's old size, and whose old size of each file exceeds the
// file's size now by at most the bytes it saves of that file. Any other
// journal is renamed aside unapplied (`base` + ".JNL.bad", then ".bad.1",
// ".bad.2"...) with one line for the sysop, and no change is made to the
// files of `base` (MayChange) until every journal and log set aside is
// removed; reading them goes on.
//
// The journal's bytes are laid out in base/journal_format.h.
//
// Failures: each function returns false (or kFailed) and sets `*err` to
// a message naming the operation and the file as found on the disk
// ("can't write 'data/POLL.XCL': No space left on device") with the
// system's error number.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/journal_format.h"
#include "platform/files.h"
#include "records/data_files.h"

namespace kavrel {

// `base` + ".JNL".
std::string JournalFileName(std::string_view base);

// Makes the change: into the log, synced, then into the files, so that
// once it returns true the change survives a power cut. When writing the
// files fails, what was written is undone and false is returned, with the
// files as before. REQUIRES: RecoverInterruptedSave, exclusive locks on
// the files the change touches.
bool ApplyChange(DataFiles* files, const Change& change, Error* err);

// Syncs the data files and empties the log, so that every change is in
// the files on the disk. REQUIRES: RecoverInterruptedSave.
bool SettleDataFiles(DataFiles* files, Error* err);

// Undoes the change of a journal left by an interrupted save and removes
// the journal, then applies again what the files may lack of the log and
// opens it for the next change; `*undone` tells whether there was a
// change to mend. A journal cut short is only removed; a journal or log
// that is not sound is set aside, with its line for the sysop, and true
// is returned. REQUIRES: exclusive locks on every data file of
// `files->base` that exists.
bool RecoverInterruptedSave(DataFiles* files, bool* undone, Error* err);

// What stands at the journal's name.
enum class JournalState {
  kNone,      // nothing
  kCutShort,  // a journal that ends before its contents: only removed
  kSound,     // a journal to undo
  kBad,       // anything else: set aside unapplied
};

// Judges the journal of `files.base` against the data files as they are
// now, changing nothing; `*why` tells what makes a bad one bad. False
// with `*err` when it cannot be read. REQUIRES: locks on the data files.
bool ExamineJournal(const DataFiles& files, JournalState* state,
                    std::string* why, Error* err);

// The journals and logs of `base` that were set aside, as found on the
// disk.
std::vector<std::string> SetAsideJournals(std::string_view base);

// What a file of SetAsideJournals was: "log" or "journal".
std::string_view SetAsideWhat(std::string_view path);

// False with `*err` (code EBUSY) while a journal or log of `base` that was
// set aside is there: the files are changed only after the sysop has looked.
bool MayChange(std::string_view base, Error* err);

// True when the journal of `base` is there, or its log holds what the
// files may lack (or cannot be read): the files are to be mended under
// the exclusive locks before they are read. A glance, without locks.
bool NeedsRecovery(std::string_view base);

// When the journal of `base` is there, or its log holds what the files may
// lack: takes the exclusive locks of all
// its data files that exist, undoes it, and lets them go. kLocked when
// that is done or there was nothing to undo.
platform::LockWait RecoverIfInterrupted(std::string_view base,
                                        const platform::LockWatch& watch,
                                        Error* err);

// Opens data file `index` of `base` for reading and takes a shared lock,
// after any interrupted save has been undone: what it then reads is the
// state before or after every change, never between. A missing file
// gives kLocked with `*file` not open.
platform::LockWait OpenForReading(std::string_view base, int index,
                                  const platform::LockWatch& watch,
                                  platform::File* file, Error* err);

}  // namespace kavrel

#endif  // KAVREL_RECORDS_JOURNAL_H_
