#include "platform/clock.h"

#include <time.h>
#include <unistd.h>

namespace kavrel::platform {

LocalTime Now() {
  time_t now = time(nullptr);
  tm parts{};
  localtime_r(&now, &parts);
  return {parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,
          parts.tm_hour,        parts.tm_min,     parts.tm_sec};
}

std::uint64_t ClockSeed() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  // The process id keeps two doors that draw in the same nanosecond apart.
  return static_cast<std::uint64_t>(now.tv_sec) * 1000000007ULL +
         static_cast<std::uint64_t>(now.tv_nsec) +
         (static_cast<std::uint64_t>(getpid()) << 40);
}

}  // namespace kavrel::platform
