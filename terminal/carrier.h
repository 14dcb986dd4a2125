#ifndef KAVREL_TERMINAL_CARRIER_H_
#define KAVREL_TERMINAL_CARRIER_H_

#include "base/error.h"
#include "platform/files.h"

// The loss of the carrier, and the door's policy for the waits that it
// ends: what the door's lock waits watch, and how one that did not get
// its lock ends the visit.
namespace kavrel {

// The sysop's line of CarrierLostExit, between two empty ones.
inline constexpr char kCarrierLostMessage[] = "Carrier Lost - Forced Exit!";

// Clears the line, hangs up unless `KeepDtr`, reports the loss on the
// sysop's side and ends the program with exit code 0.
[[noreturn]] void CarrierLostExit();

// What the door's lock waits watch: the caller's line, but not in a local
// visit or a report, which have none; and the limit of 30 seconds.
platform::LockWatch DoorLockWatch();

// The door's end of a lock wait that did not get the lock: a hang-up is
// the loss of the carrier; another program's lock and a fault end the
// program with the sysop's line `err`.
void EndUnlessLocked(platform::LockWait wait, const Error& err);

}  // namespace kavrel

#endif  // KAVREL_TERMINAL_CARRIER_H_
