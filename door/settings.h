#ifndef KAVREL_DOOR_SETTINGS_H_
#define KAVREL_DOOR_SETTINGS_H_

#include <cstdint>
#include <string>

#include "base/error.h"
#include "common/settings.h"

namespace kavrel {

// Reads the options into `*settings`, from the defaults on; false with the
// message of the first fault (in the order of the arguments, then the -V
// and -W test) in `*err`. Touches nothing else.
bool ParseCommandLine(int argc, const char* const* argv, DoorSettings* settings,
                      Error* err);

// Reads the options and puts them in place as `Settings`; for a caller's
// visit also reads the caller's record and sets `RateCode`, `PageLength`
// and `AnsiMode`; in write mode creates the report file. Ends the program
// through UsageError on any fault.
void ReadCommandLine(int argc, const char* const* argv);

// The driver's rate code for a caller's rate in bits per second.
std::uint8_t RateCodeFor(std::uint16_t baud_rate);

// The page length for a caller's screen length.
std::uint8_t PageLengthFor(std::uint8_t screen_length);

}  // namespace kavrel

#endif  // KAVREL_DOOR_SETTINGS_H_
