#ifndef KAVREL_PLATFORM_LINE_H_
#define KAVREL_PLATFORM_LINE_H_

#include <cstdint>
#include <string_view>

#include "base/telnet.h"

namespace kavrel::platform {

// The caller's line: bytes are read from one descriptor and written to
// another (0 and 1 for the door). Tests attach a socketpair instead.
// A TCP socket is a telnet line: commands are taken out of what arrives,
// the options the door does not do are refused, and FFh is sent doubled.
void LineAttach(int read_fd, int write_fd);

// The door's line: standard input and output.
void LineAttachStandard();

// True when the line is a TCP socket, a telnet client at its other end;
// `*state` is then the negotiation as it stands, for whoever speaks to
// the client from here on.
bool LineTelnet(TelnetState* state);

// True when both descriptors of the line are open.
bool LineOpen();

// True while no hang-up has been seen on the line. Looks at the line first,
// once: waiting input is taken into the receive buffer, so an end of file
// or a dropped modem line is seen here.
bool LineCarrier();

// The carrier as it stands while sending: a serial line's DCD is read,
// nothing else is asked of the line.
bool LineCarrierSending();

// True once a hang-up has been seen (sticky).
bool LineHungUp();

// Puts a tty line into raw mode at `bits_per_second`, restored at the end;
// asks a telnet client for its raw mode: each key as typed, no local echo.
void LineSetRaw(long bits_per_second);

// Hangs up: drops DTR on a tty, shuts a socket down, closes anything else.
void LineDropDtr();

// Puts a text in the transmit buffer, writing the buffer out when full
// (which no page makes it).
void LineQueueText(std::string_view text);

// Writes out the transmit buffer, waiting for room on a full line.
void LineFlush();

// Drops what the transmit buffer holds.
void LineDropOutput();

// Drops the receive buffer and whatever is ready to read on the line.
void LineDropInput();

// The next byte in the receive buffer, left there, or -1. The buffer is
// filled by LineCarrier.
int LinePeek();

// Takes the byte that LinePeek shows, then returns the next one, waiting
// for it at most `milliseconds`; -1 when none came, on a hang-up or a
// hang-up signal.
int LineNextWithin(int milliseconds);

// The descriptor that a wait for the caller's keys watches, or -1 when
// there is nothing to wait for on the line: it has hung up, or its
// receive buffer holds a byte already.
int LineWaitFd();

// What a wait on LineWaitFd found: `ready` when it woke for the line, so
// that the next look reads at once, or asks nothing.
void LineNoteWait(bool ready);

// The descriptor the line reads from: a wait that is to end when the
// caller hangs up watches it.
int LineReadFd();

// True when standard input, the caller's line before any is attached,
// has hung up already (or is closed): the board's local logon.
bool CallerLineDead();

}  // namespace kavrel::platform

#endif  // KAVREL_PLATFORM_LINE_H_
