#ifndef KAVREL_DOOR_SETTINGS_H_
#define KAVREL_DOOR_SETTINGS_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/fixed_string.h"

namespace kavrel {

// The settings of the run, from the command line and the caller's record.
// Filled once at start-up, read-only afterwards.
struct DoorSettings {
  FixedString<78> DataPath;
  FixedString<200> LastUserPath;
  FixedString<78> MenuFileName;
  std::uint8_t CommPort = 0;  // -P1 gives 0, -P4 gives 3
  bool KeepDtr = false;       // leave DTR up on carrier loss
  bool ViewMode = false;      // -V: the stats report on the screen
  bool WriteMode = false;     // -W: the stats report into the report file
  FixedString<78> ViewPrefix;
  FixedString<78> WritePrefix;
  std::uint8_t RateCode = 0;  // the driver's line-rate code, 0..7
};

extern DoorSettings Settings;

// Reads the options into `*settings`, from the defaults on, and returns
// the message of the first fault (in the order of the arguments, then the
// -V and -W test), or an empty text. Touches nothing else.
std::string ParseCommandLine(int argc, const char* const* argv,
                             DoorSettings* settings);

// Reads the options into `Settings`; for a caller's visit also reads the
// caller's record and sets `RateCode`, `PageLength` and `AnsiMode`; in write
// mode creates the report file. Ends the program through UsageError on any
// fault.
void ReadCommandLine(int argc, const char* const* argv);

// The driver's rate code for a caller's rate in bits per second.
std::uint8_t RateCodeFor(std::uint16_t baud_rate);

// The page length for a caller's screen length.
std::uint8_t PageLengthFor(std::uint8_t screen_length);

// Writes "Error: " + message (its first 80 characters) and the usage text
// on the sysop's side, never to the caller, and ends with exit code 0.
[[noreturn]] void UsageError(std::string_view message);

}  // namespace kavrel

#endif  // KAVREL_DOOR_SETTINGS_H_
