/*
 * Supplies monotonic microseconds for measuring intervals and wall-clock seconds for dates; both
 * text forms go through one formatter.
 */
#include "core/clock.hpp"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace zel {

std::int64_t SystemClock::usec() const {
  using namespace std::chrono;
  // The first call fixes the origin, so readings count up from about zero and mean nothing outside
  // this process.
  static const auto start = steady_clock::now();
  return duration_cast<microseconds>(steady_clock::now() - start).count();
}

SystemClock& SystemClock::instance() {
  static SystemClock clock;
  return clock;
}

namespace {
std::string format_tm(const std::tm& t) {
  char buf[80];
  // tm counts years from 1900 and months from 0: tm_year 100 with tm_mon 0 prints 2000-01.
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                t.tm_hour, t.tm_min, t.tm_sec);
  return buf;
}
}  // namespace

std::int64_t unix_time() {
  using namespace std::chrono;
  return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

std::string datetime_utc_text(std::int64_t epoch_seconds) {
  std::time_t t = static_cast<std::time_t>(epoch_seconds);
  std::tm out{};
  // Fills the caller's struct instead of a shared static one. 86400 seconds gives
  // 1970-01-02T00:00:00.
  gmtime_r(&t, &out);
  return format_tm(out);
}

std::string datetime_utc_text() { return datetime_utc_text(unix_time()); }

std::string datetime_local_text() {
  std::time_t t = static_cast<std::time_t>(unix_time());
  std::tm out{};
  localtime_r(&t, &out);
  return format_tm(out);
}

}  // namespace zel
