#ifndef KAVREL_PLATFORM_CLOCK_H_
#define KAVREL_PLATFORM_CLOCK_H_

#include <cstdint>

namespace kavrel::platform {

struct LocalTime {
  int year = 0;
  int month = 0;  // 1..12
  int day = 0;    // 1..31
  int hour = 0;
  int minute = 0;
  int second = 0;
};

// The host's local date and time.
LocalTime Now();

// A seed for a random draw, different at every call.
std::uint64_t ClockSeed();

}  // namespace kavrel::platform

#endif  // KAVREL_PLATFORM_CLOCK_H_
