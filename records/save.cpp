#include "records/save.h"

#include <cerrno>

#include "platform/line.h"
#include "platform/process.h"
#include "records/exclusion.h"
#include "records/journal.h"
#include "records/response.h"
#include "records/stats.h"
#include "terminal/input.h"
#include "terminal/output.h"

namespace kavrel {

SaveOutcome SaveAnswers(std::string_view base, bool records_responses,
                        std::string_view caller,
                        const platform::LockWatch& watch, std::string* err) {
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
  bool recovered = RecoverInterruptedSave(files, &undone, err);
  if (recovered && !MayChange(base, err)) {
    UnlockDataFiles(&files);
    return SaveOutcome::kRefused;
  }
  bool saved =
      recovered && SaveStats(files, &change, err) &&
      AddToExclusionList(files, caller, &change, &listed, err) &&
      (listed || !records_responses || StoreResponse(files, &change, err)) &&
      (listed || ApplyChange(files, change, err));
  int error = errno;
  UnlockDataFiles(&files);
  errno = error;
  if (!saved) return SaveOutcome::kFailed;
  return listed ? SaveOutcome::kAlreadyAnswered : SaveOutcome::kSaved;
}

void EndUnlessLocked(platform::LockWait wait, const std::string& err) {
  switch (wait) {
    case platform::LockWait::kLocked:
      return;
    case platform::LockWait::kHungUp:
      CarrierLostExit();
    case platform::LockWait::kTimedOut:
      platform::FatalError(err, EAGAIN);
    case platform::LockWait::kFailed:
      platform::FatalError(err, errno);
  }
}

bool MakeDataFile(std::string_view base, int index, platform::File* file) {
  const platform::OpenMode mode = platform::OpenMode::kCreate;
  int error = 0;
  if (platform::OpenFile(DataFileName(base, index), mode, file, &error)) {
    return true;
  }
  if (error == ELOOP) return false;
  platform::FatalError(platform::OpenFaultText(*file, mode, error), error);
}

platform::LockWatch DoorLockWatch() {
  platform::LockWatch watch;
  if (!Terminal.LocalMode) watch.hangup_fd = platform::LineReadFd();
  return watch;
}

}  // namespace kavrel
