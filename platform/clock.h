#ifndef KAVREL_PLATFORM_CLOCK_H_
#define KAVREL_PLATFORM_CLOCK_H_

#include <cstdint>

namespace kavrel::platform {

// A moment of the host's local time, as the report heading shows it.
struct DateTime {
  std::uint16_t Year = 0;
  std::uint16_t Month = 0;  // 1..12
  std::uint16_t Day = 0;    // 1..31
  std::uint16_t Hour = 0;
  std::uint16_t Minute = 0;
  std::uint16_t Second = 0;
};

// The host's local date and time now.
DateTime Now();

// Seconds since 1970 (UTC), and the local date and time of such a moment
// (the zero date for one the host cannot convert).
std::int64_t UnixTime();
DateTime LocalTimeOf(std::int64_t unix_time);

// A seed for a random draw, different at every call.
std::uint64_t ClockSeed();

}  // namespace kavrel::platform

#endif  // KAVREL_PLATFORM_CLOCK_H_
