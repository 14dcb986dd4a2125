#ifndef KAVREL_RECORDS_SAVE_H_
#define KAVREL_RECORDS_SAVE_H_

#include <string>
#include <string_view>

#include "platform/files.h"

namespace kavrel {

enum class SaveOutcome {
  kSaved,            // all of it is on the disk
  kAlreadyAnswered,  // the caller is on the list now: nothing was written
  kHungUp,           // the line was lost while a lock was waited for
  kTimedOut,         // another program held a lock: `*err` names the file
  kRefused,          // a journal set aside awaits the sysop: `*err` says so
  kFailed,           // a file fault: `*err` and errno tell it
};

// Saves one answering by the caller `caller` of the questionnaire at
// `base` (the data path and the prefix) as one unit: the counters, the
// caller's line on the list
// and, with `records_responses`, the response record are all saved or
// none is, whatever stops the program. Under exclusive locks on the data
// files, held for the whole save, an interrupted earlier save is undone
// and the list is checked again. Files that have gone are made again.
// Nothing is written while a journal set aside is there (MayChange).
// Each lock wait ends as `watch` says.
// REQUIRES: LoadStats; `ResponseRecord` filled with `records_responses`.
SaveOutcome SaveAnswers(std::string_view base, bool records_responses,
                        std::string_view caller,
                        const platform::LockWatch& watch, std::string* err);

// The door's end of a lock wait that did not get the lock: a hang-up is
// the loss of the carrier; another program's lock and a fault end the
// program with the sysop's line.
void EndUnlessLocked(platform::LockWait wait, const std::string& err);

// Makes data file `index` of `base`, open in `*file`, when it is missing
// at the door's first use of a questionnaire. False, with nothing made,
// when a symbolic link stands at its name: the save refuses it and tells
// the caller. Any other fault ends the program.
bool MakeDataFile(std::string_view base, int index, platform::File* file);

// What the door's lock waits watch: the caller's line, but not in a local
// visit or a report, which have none; and the limit of 30 seconds.
platform::LockWatch DoorLockWatch();

}  // namespace kavrel

#endif  // KAVREL_RECORDS_SAVE_H_
