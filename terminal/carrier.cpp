/*
 * Ends the program when the caller's line is gone, and turns the result of a lock wait into a
 * return or the program's end. DoorLockWatch gives a wait the descriptor to watch, and
 * EndUnlessLocked judges how that wait ended.
 */
#include "terminal/carrier.h"

#include "common/settings.h"
#include "platform/line.h"
#include "platform/process.h"
#include "platform/sysop.h"
#include "terminal/fossil.h"
#include "terminal/state.h"

namespace kavrel {

void CarrierLostExit() {
  // The report modes never touch the driver, even on a hang-up signal.
  if (!Settings.ViewMode && !Settings.WriteMode) {
    FossilPurgeInput(Settings.CommPort);
    FossilPurgeOutput(Settings.CommPort);
    if (!Settings.KeepDtr) FossilSetDtr(Settings.CommPort, false);
  }
  platform::SysopLine("");
  platform::SysopLine(kCarrierLostMessage);
  platform::SysopLine("");
  platform::EndProgram(0);
}

platform::LockWatch DoorLockWatch() {
  platform::LockWatch watch;
  if (!Terminal.LocalMode) watch.hangup_fd = platform::LineReadFd();
  return watch;
}

void EndUnlessLocked(platform::LockWait wait, const Error& err) {
  switch (wait) {
    case platform::LockWait::kLocked:
      return;
    case platform::LockWait::kHungUp:
      // This does not return, so a hang-up never falls through to the fatal error below.
      CarrierLostExit();
    case platform::LockWait::kTimedOut:
    case platform::LockWait::kFailed:
      platform::FatalError(err);
  }
}

}  // namespace kavrel
