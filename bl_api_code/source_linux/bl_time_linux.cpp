// BlTime over the POSIX clocks and the re-entrant calendar conversions.
#include <sys/time.h>
#include <time.h>

#include "bl_time.h"

namespace bl {

namespace {
const INT64_T USEC_PER_SEC = 1000000;            // microseconds in a second
const INT64_T USEC_PER_MSEC = 1000;              // microseconds in a millisecond
const INT64_T NSEC_PER_USEC = 1000;              // nanoseconds in a microsecond
const uint64_t TEN_NSEC_PER_USEC = 100;          // 10-ns units in a microsecond (GetUtcTime's unit)
const uint64_t HUNDRED_NSEC_PER_SEC = 10000000;  // 100-ns units in a second (GetLocalTime's unit)
const size_t TIME_TEXT_MAX = 127;                // longest date-and-time text read or written
const char DATE_TIME_FORMAT[] = "%Y-%m-%d %H:%M:%S";

// `tm` formatted with strftime `format`; empty when it does not fit TIME_TEXT_MAX characters.
std::string FormatTm(const struct tm& tm, const char* format) {
  char buf[TIME_TEXT_MAX + 1];
  size_t len = strftime(buf, sizeof(buf), format, &tm);
  return std::string(buf, len);
}

std::string LocalDateTime(time_t t) {
  struct tm tm;
  if (localtime_r(&t, &tm) == nullptr) {
    return std::string();
  }
  return FormatTm(tm, DATE_TIME_FORMAT);
}

// Reads `text` (at most TIME_TEXT_MAX characters) as local time in `format` and converts it to
// seconds since the epoch. Fields the text does not supply stay zero; mktime decides on DST.
time_t ParseLocalTime(const std::string& text, const char* format) {
  struct tm tm = {};
  tm.tm_isdst = -1;
  if (format != nullptr) {
    // A partial match is intended: the fields read so far still count.
    strptime(text.substr(0, TIME_TEXT_MAX).c_str(), format, &tm);
  }
  return mktime(&tm);
}
}  // namespace

BlTime BlTime::Now(Clock clock) {
  if (clock == REALTIME) {
    struct timeval tv;
    if (gettimeofday(&tv, nullptr) != 0) {
      return BlTime(-1);
    }
    return BlTime(static_cast<INT64_T>(tv.tv_sec) * USEC_PER_SEC + tv.tv_usec);
  }
  struct timespec ts;
  if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0) {
    return BlTime(-1);
  }
  return BlTime(static_cast<INT64_T>(ts.tv_sec) * USEC_PER_SEC + ts.tv_nsec / NSEC_PER_USEC);
}

BlTime BlTime::Seconds(INT64_T t) {
  return BlTime(t * USEC_PER_SEC);
}

BlTime BlTime::MilliSeconds(INT64_T t) {
  return BlTime(t * USEC_PER_MSEC);
}

BlTime BlTime::MicroSeconds(INT64_T t) {
  return BlTime(t);
}

uint64_t BlTime::GetUtcTime() {
  return static_cast<uint64_t>(Now(REALTIME).ToMicroSeconds()) * TEN_NSEC_PER_USEC;
}

uint64_t BlTime::GetLocalTime() {
  time_t t = static_cast<time_t>(Now(REALTIME).ToSeconds());
  struct tm tm;
  if (localtime_r(&t, &tm) != nullptr) {
    t = mktime(&tm);
  }
  return static_cast<uint64_t>(t) * HUNDRED_NSEC_PER_SEC;
}

std::string BlTime::GetTimeString() {
  return Now(REALTIME).ToDateTime();
}

std::string BlTime::ToUtcTime(const std::string& local_time) {
  time_t t = ParseLocalTime(local_time, DATE_TIME_FORMAT);
  struct tm tm;
  if (gmtime_r(&t, &tm) == nullptr) {
    return std::string();
  }
  return FormatTm(tm, DATE_TIME_FORMAT);
}

std::string BlTime::FormatTime(UINT64_T time, const char* format) {
  if (format == nullptr) {
    return std::string();
  }
  time_t t = static_cast<time_t>(time);
  struct tm tm;
  if (gmtime_r(&t, &tm) == nullptr) {
    return std::string();
  }
  return FormatTm(tm, format);
}

UINT64_T BlTime::Str2Time(const std::string& time, const char* formart) {
  if (time.empty()) {
    return 0;
  }
  return static_cast<UINT64_T>(ParseLocalTime(time, formart));
}

INT64_T BlTime::ToSeconds() const {
  return _usec / USEC_PER_SEC;
}

INT64_T BlTime::ToMilliSeconds() const {
  return _usec / USEC_PER_MSEC;
}

INT64_T BlTime::ToMicroSeconds() const {
  return _usec;
}

std::string BlTime::ToDateTime() const {
  return LocalDateTime(static_cast<time_t>(ToSeconds()));
}

std::string BlTime::ToMilliDateTime() const {
  return ToDateTime();
}

int BlTime::GetDay() const {
  time_t t = static_cast<time_t>(ToSeconds());
  struct tm tm;
  if (localtime_r(&t, &tm) == nullptr) {
    return 0;
  }
  return tm.tm_mday;
}

}  // namespace bl
