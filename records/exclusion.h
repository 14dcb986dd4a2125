#ifndef KAVREL_RECORDS_EXCLUSION_H_
#define KAVREL_RECORDS_EXCLUSION_H_

#include <string>
#include <string_view>

#include "records/journal.h"

namespace kavrel {

// The caller's name as the list holds it: every control character (00h
// to 1Fh and 7Fh) becomes "?", so that a name is always one line and a
// line always matches its own caller again. Nothing else changes.
std::string ListName(std::string_view name);

// Sets `*may` when the caller's name `caller` (as ListName writes it) is
// on no line of the exclusion list `base` + ".XCL" (`base`: the data path
// and the questionnaire's prefix); creates an empty list when there is
// none. An interrupted save is undone first. The list is searched in
// place, a block at a time; where the search ended is kept for the save.
// kLocked when that is done,
// else how the lock wait (as `watch` says) or a fault (`*err`) ended it.
platform::LockWait MayAnswer(std::string_view base, std::string_view caller,
                             const platform::LockWatch& watch, bool* may,
                             Error* err);

// Under the save's locks: checks the list again, and when the caller is
// not on it plans the caller's line, CR LF ended, into `change`; sets
// `*listed` when the caller is on it. After MayAnswer of the same caller
// and list, only what may have changed since is read when the list shows
// no sign of an edit. A list whose last 128 bytes hold a Ctrl-Z gets the
// line from the first such Ctrl-Z on.
bool AddToExclusionList(const DataFiles& files, std::string_view caller,
                        Change* change, bool* listed, Error* err);

}  // namespace kavrel

#endif  // KAVREL_RECORDS_EXCLUSION_H_
