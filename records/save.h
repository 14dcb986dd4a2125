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
  kFailed,           // a file fault: `*err` tells it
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
                        const platform::LockWatch& watch, Error* err);

// After a save, once the caller has been thanked: when the log has grown
// past its size, takes the locks, syncs the data files and empties the
// log. kLocked when that is done or was not due.
platform::LockWait SettleIfGrown(std::string_view base,
                                 const platform::LockWatch& watch, Error* err);

}  // namespace kavrel

#endif  // KAVREL_RECORDS_SAVE_H_
