#include "terminal/input.h"

#include <string>

#include "base/ascii.h"
#include "common/settings.h"
#include "platform/console.h"
#include "platform/line.h"
#include "platform/process.h"
#include "platform/wait.h"
#include "terminal/carrier.h"
#include "terminal/fossil.h"
#include "terminal/state.h"

namespace kavrel {
namespace {

// How long after one byte of an escape sequence the next may come: a
// slow line (2400 bit/s) delivers them about 4 ms apart, a person who
// presses ESC and then a key takes far longer.
constexpr int kSequenceGapMilliseconds = 50;
// The bytes read after "ESC [" at the most, so that a line that never
// stops sending cannot keep the door here.
constexpr int kMaxSequenceBytes = 16;

bool IsFinalByte(int byte) { return byte >= 0x40 && byte <= 0x7E; }

// A cursor or function key of the caller's terminal sends an escape
// sequence: ESC, "[" or "O", parameter bytes and a final byte from 40h to
// 7Eh. The bytes that follow the ESC that the line shows, each within a
// short wait of the one before, are taken up to the final byte, so that
// the whole sequence is the one key ESC; the key wait throws away the rest
// with the type-ahead. A lone ESC is the key once the wait has passed.
void TakeEscapeSequence() {
  int byte = platform::LineNextWithin(kSequenceGapMilliseconds);
  if (byte != '[' && byte != 'O') return;
  // After "ESC O" one final byte comes.
  bool last_comes = byte == 'O';
  for (int i = 0; i < kMaxSequenceBytes; ++i) {
    byte = platform::LineNextWithin(kSequenceGapMilliseconds);
    if (byte < 0 || last_comes) return;
    // "ESC [ [" and one letter: the function keys of the Linux console.
    if (i == 0 && byte == '[') {
      last_comes = true;
    } else if (IsFinalByte(byte)) {
      return;
    }
  }
}

}  // namespace

char GetKey() {
  // Whatever is still in the transmit buffer goes out before the wait.
  platform::LineFlush();
  platform::ConsoleFlush();
  const std::uint8_t port = Settings.CommPort;
  for (;;) {
    bool taken = false;
    char key = 0;
    // The local keyboard comes first in every pass.
    if (FossilKeyPeek() != kNothingWaiting) {
      key = static_cast<char>(FossilKeyRead() & 0xFF);
      taken = true;
    }
    NoteCarrier(FossilStatus(port));
    if (!Terminal.NoCarrier && !taken && !Terminal.LocalMode) {
      std::uint16_t received = FossilPeek(port);
      if (received != kNothingWaiting) {
        key = static_cast<char>(received & 0xFF);
        taken = true;
        if (key == kEscape) TakeEscapeSequence();
        // The caller's type-ahead is thrown away.
        FossilPurgeInput(port);
      }
    }
    if ((Terminal.NoCarrier && !Terminal.LocalMode) ||
        platform::HangupSignalled()) {
      CarrierLostExit();
    }
    if (taken) return key;
    // Instead of spinning, sleep until a key, a hang-up or a hang-up
    // signal.
    platform::WaitForActivity();
  }
}

char GetConsoleKey() {
  platform::ConsoleFlush();
  while (FossilKeyPeek() == kNothingWaiting) {
    if (platform::HangupSignalled()) CarrierLostExit();
    platform::WaitForActivity();
  }
  std::uint16_t key = FossilKeyRead();
  return key == kNothingWaiting ? kEnter : static_cast<char>(key & 0xFF);
}

char UpCaseLetter(char ch) { return UpperAscii(ch); }

}  // namespace kavrel
