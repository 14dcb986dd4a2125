#ifndef KAVREL_TOOLS_RELAY_H_
#define KAVREL_TOOLS_RELAY_H_

#include <string>
#include <vector>

#include "base/error.h"

namespace kavrel::tool {

// What the relay does besides passing the bytes.
struct RelaySettings {
  long BitsPerSecond = 38400;  // the speed of a serial line
  long IdleSeconds = 0;        // the caller's inactivity limit; 0: none
  long TimeLeftSeconds = 0;    // the caller's time on the board; 0: none
  bool Utf8 = false;  // the caller's terminal takes UTF-8, not code page 437
  // The relay's own lines to the caller, in code page 437: the warning a
  // minute before each limit, and the line that closes the door.
  std::string IdleWarning;
  std::string IdleClose;
  std::string TimeWarning;
  std::string TimeClose;
  // The sysop's line when a limit closes the door, and the door's own
  // line for a lost carrier, which it then takes the place of.
  std::string IdleClosed;
  std::string TimeClosed;
  std::string DoorCarrierLost;
};

// Runs `program` with `args` as the door of the caller on standard input
// and output: the door gets a socketpair of its own as its line, in a new
// session without a controlling terminal, and the relay passes bytes both
// ways. The caller's line is put into raw mode on a tty and spoken to in
// telnet on a TCP socket. The caller's hang-up (end of file, SIGHUP,
// SIGTERM) and each limit close the door's line at once, so the door ends
// as on a lost carrier; the door's end ends the relay. What the door
// writes on its standard error is written for the sysop (SysopLine),
// never to the caller. False with `*err` when the door could not be
// started; otherwise `*exit_code` is the door's exit code, as RunProgram
// gives it.
bool RunRelayed(const std::string& program,
                const std::vector<std::string>& args,
                const RelaySettings& settings, int* exit_code, Error* err);

}  // namespace kavrel::tool

#endif  // KAVREL_TOOLS_RELAY_H_
