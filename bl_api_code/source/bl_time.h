// Points in time and spans, in microseconds.
#ifndef BL_TIME_H
#define BL_TIME_H

#include <string>

#include "bl_type_define.h"

namespace bl {

// A signed count of microseconds: since the Unix epoch for a wall-clock reading, since an
// unspecified start for a monotonic reading, or a plain span. Copied freely; every operation is
// safe on any thread (re-entrant calendar conversions only). Date-and-time texts have the form
// "%Y-%m-%d %H:%M:%S" in local time unless a function says UTC.
class BlTime {
 public:
  enum Clock { REALTIME = 0, MONOTONIC = 1 };

  BlTime() : _usec(0) {}

  // REALTIME reads the wall clock; any other value the monotonic clock. -1 when the clock
  // cannot be read.
  static BlTime Now(Clock clock);
  static BlTime Seconds(INT64_T t);
  static BlTime MilliSeconds(INT64_T t);
  static BlTime MicroSeconds(INT64_T t);

  // Wall clock in units of 10 ns since the epoch (microseconds x 100).
  static uint64_t GetUtcTime();
  // Whole seconds of the wall clock in units of 100 ns since the epoch.
  static uint64_t GetLocalTime();
  // Now(REALTIME).ToDateTime().
  static std::string GetTimeString();
  // Reads a local date-and-time text and returns the same instant as UTC text.
  static std::string ToUtcTime(const std::string& local_time);
  // `time` seconds after the epoch as UTC, formatted by strftime `format`; empty on failure or
  // when the text would exceed 127 characters.
  static std::string FormatTime(UINT64_T time, const char* format);
  // Parses local time text with strptime `formart`; 0 for an empty text, (UINT64_T)-1 when the
  // fields cannot be converted.
  static UINT64_T Str2Time(const std::string& time, const char* formart);

  // Truncated toward zero.
  INT64_T ToSeconds() const;
  INT64_T ToMilliSeconds() const;
  INT64_T ToMicroSeconds() const;
  // Local date-and-time text of the whole seconds of a wall-clock value.
  std::string ToDateTime() const;
  // Same text as ToDateTime (no milliseconds).
  std::string ToMilliDateTime() const;
  // Day of the month (1-31) of the local date of a wall-clock value.
  int GetDay() const;

 private:
  explicit BlTime(INT64_T usec) : _usec(usec) {}

  INT64_T _usec;
};

}  // namespace bl

#endif  // BL_TIME_H
