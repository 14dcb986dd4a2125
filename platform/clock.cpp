#include "platform/clock.h"

#include <time.h>
#include <unistd.h>

namespace kavrel::platform {
namespace {

std::uint16_t Field(int value) { return static_cast<std::uint16_t>(value); }

}  // namespace

DateTime Now() { return LocalTimeOf(UnixTime()); }

std::int64_t UnixTime() { return static_cast<std::int64_t>(time(nullptr)); }

DateTime LocalTimeOf(std::int64_t unix_time) {
  auto now = static_cast<time_t>(unix_time);
  tm parts{};
  // localtime_r fails only for a time past the year 2^31; the heading then
  // shows the zero date rather than ending the report.
  if (now == static_cast<time_t>(-1) || localtime_r(&now, &parts) == nullptr) {
    return {};
  }
  return {Field(parts.tm_year + 1900), Field(parts.tm_mon + 1),
          Field(parts.tm_mday),        Field(parts.tm_hour),
          Field(parts.tm_min),         Field(parts.tm_sec)};
}

std::uint64_t ClockSeed() {
  timespec now{};
  // CLOCK_REALTIME always exists; were it to fail, the zero time and the
  // process id below still give a seed.
  if (clock_gettime(CLOCK_REALTIME, &now) != 0) now = timespec{};
  // The process id keeps two doors that draw in the same nanosecond apart.
  return static_cast<std::uint64_t>(now.tv_sec) * 1000000007ULL +
         static_cast<std::uint64_t>(now.tv_nsec) +
         (static_cast<std::uint64_t>(getpid()) << 40);
}

}  // namespace kavrel::platform
