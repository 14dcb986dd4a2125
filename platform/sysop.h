#ifndef KAVREL_PLATFORM_SYSOP_H_
#define KAVREL_PLATFORM_SYSOP_H_

#include <cstdint>
#include <string_view>

// The sysop's channel: where the program's messages for the sysop go
// (standard error, the system log or a log file), never the caller's line.
namespace kavrel::platform {

// Decides where the sysop's messages go from now on: to the system log
// (syslog, identity "kavrel") when standard error is the caller's line
// (StandardErrorIsLine), else to standard error. Call before anything
// can replace the line's descriptors.
void ChooseSysopChannel();

// Sends the sysop's messages to standard error whatever it is: the
// report modes, whose standard output is the sysop's own screen.
void SysopToStandardError();

// Sends the sysop's messages to standard error as the lines of a log
// file, each line as syslog writes it into its files: the time, the host,
// "kavrel[PID]: " and the text ("Jan  5 14:03:07 bbs kavrel[4242]: ...").
// Lines that hold nothing are left out, as in the system log.
void SysopToLogFile();

// The board's node of the visit: from now on every line of the log file
// and of the system log names it ("node 2: " before the text). 0: none.
void SetSysopNode(std::uint32_t node);

// True when standard error is the same terminal or socket as standard
// input and output, the caller's line.
bool StandardErrorIsLine();

// Writes one line for the sysop on standard error, with a line feed, or
// each of its lines that holds anything into the system log or the log
// file.
void SysopLine(std::string_view text);

// The program's name in its fault lines: "Kavrel" (the door) unless set;
// kavrel-tool sets its own at its start, so that none of its messages
// carries the door's.
void SetProgramName(std::string_view name);

// Writes the program's name, ": " and `message` for the sysop: the one
// form of every fault line, fatal or not.
void FaultLine(std::string_view message);

}  // namespace kavrel::platform

#endif  // KAVREL_PLATFORM_SYSOP_H_
