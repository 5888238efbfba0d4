#pragma once
// Time sources. The rules never read a clock: callers pass times in. Everything above them
// reads time through a Clock so tests and fixed-step runs can drive it.
#include <cstdint>
#include <string>

namespace zel {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::int64_t usec() const = 0;  // monotonic microseconds
  std::int64_t msec() const { return usec() / 1000; }
};

class SystemClock final : public Clock {
 public:
  std::int64_t usec() const override;
  static SystemClock& instance();
};

// A clock that moves only when told: tests and the fixed-step virtual clock.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(std::int64_t start_usec = 0) : _usec(start_usec) {}
  std::int64_t usec() const override { return _usec; }
  void set_usec(std::int64_t value) { _usec = value; }
  void advance_usec(std::int64_t delta) { _usec += delta; }
  void advance_seconds(double seconds) { _usec += static_cast<std::int64_t>(seconds * 1e6); }

 private:
  std::int64_t _usec;
};

// Wall-clock date and time as "YYYY-MM-DDTHH:MM:SS", in UTC or local time.
std::string datetime_utc_text();
std::string datetime_local_text();
// The same for a given time in seconds since the epoch (tests).
std::string datetime_utc_text(std::int64_t epoch_seconds);
// Seconds since the epoch, from the system's wall clock.
std::int64_t unix_time();

}  // namespace zel
