/*
 * Saves one answering under exclusive locks, and later settles the log when it has grown.
 * SaveAnswers first recovers an interrupted save, then lets the stats, list and response steps add
 * their writes to one Change, and hands that to ApplyChange last. SettleIfGrown takes the same
 * kind of lock and recovers before it settles.
 */
#include "records/save.h"

#include "records/exclusion.h"
#include "records/journal.h"
#include "records/log.h"
#include "records/response.h"
#include "records/stats.h"

namespace kavrel {

SaveOutcome SaveAnswers(std::string_view base, bool records_responses,
                        std::string_view caller,
                        const platform::LockWatch& watch, Error* err) {
  LockRequest request;
  request.kind = platform::LockKind::kExclusive;
  request.create[kStatsFile] = true;
  request.create[kListFile] = true;
  request.create[kResponseFile] = records_responses;
  request.watch = watch;
  DataFiles files;
  switch (LockDataFiles(base, request, &files, err)) {
    case platform::LockWait::kLocked:
      break;
    case platform::LockWait::kHungUp:
      return SaveOutcome::kHungUp;
    case platform::LockWait::kTimedOut:
      return SaveOutcome::kTimedOut;
    case platform::LockWait::kFailed:
      return SaveOutcome::kFailed;
  }
  bool undone = false;
  bool listed = false;
  Change change;
  bool recovered = RecoverInterruptedSave(&files, &undone, err);
  // When recovery itself failed this test is skipped, and the chain below ends at once as kFailed
  // with the error already set.
  if (recovered && !MayChange(base, err)) {
    UnlockDataFiles(&files);
    return SaveOutcome::kRefused;
  }
  // The order matters: the steps before ApplyChange only plan, so a failure in one drops the whole
  // change. A caller found on the list sets `listed`, which skips the last two steps yet leaves
  // `saved` true.
  bool saved =
      recovered && SaveStats(files, &change, err) &&
      AddToExclusionList(files, caller, &change, &listed, err) &&
      (listed || !records_responses || StoreResponse(files, &change, err)) &&
      (listed || ApplyChange(&files, change, err));
  UnlockDataFiles(&files);
  if (!saved) return SaveOutcome::kFailed;
  return listed ? SaveOutcome::kAlreadyAnswered : SaveOutcome::kSaved;
}

platform::LockWait SettleIfGrown(std::string_view base,
                                 const platform::LockWatch& watch, Error* err) {
  // The size is checked before locking, so kLocked here means no work was due, not that a lock is
  // held.
  if (!LogHasGrown(base)) return platform::LockWait::kLocked;
  LockRequest request;
  request.kind = platform::LockKind::kExclusive;
  request.watch = watch;
  DataFiles files;
  platform::LockWait wait = LockDataFiles(base, request, &files, err);
  if (wait != platform::LockWait::kLocked) return wait;
  bool undone = false;
  bool settled = RecoverInterruptedSave(&files, &undone, err) &&
                 SettleDataFiles(&files, err);
  UnlockDataFiles(&files);
  return settled ? platform::LockWait::kLocked : platform::LockWait::kFailed;
}

}  // namespace kavrel
