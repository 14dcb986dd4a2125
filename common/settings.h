#ifndef KAVREL_COMMON_SETTINGS_H_
#define KAVREL_COMMON_SETTINGS_H_

#include <cstdint>

#include "base/fixed_string.h"

namespace kavrel {

// The settings of the run, from the command line and the caller's record.
// Put in place once at start-up by the door's ReadCommandLine (SetSettings)
// and read-only afterwards: every layer reads them, none writes them.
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

extern const DoorSettings& Settings;

// Puts `settings` in place as the run's.
void SetSettings(const DoorSettings& settings);

}  // namespace kavrel

#endif  // KAVREL_COMMON_SETTINGS_H_
