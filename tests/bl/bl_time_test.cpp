/*
 * Checks BlTime's span conversions, its local-time text, the parsing of local text into UTC and
 * seconds, its UTC formatting, its local day of month and its clock readings. Zones are switched
 * per case through SetTz, which sets TZ and calls tzset so that the next local conversion uses the
 * given POSIX rule. The fixture saves TZ in SetUp and restores it in TearDown, so the zone a test
 * picks never reaches later tests. Expected values follow from the rules, e.g. CST-8 puts local
 * time eight hours ahead of UTC.
 */
#include "bl_time.h"

#include <gtest/gtest.h>
#include <time.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Zones given as POSIX rules, so the tests need no time-zone database.
const char UTC[] = "UTC0";
// POSIX offsets are the amount added to local time to get UTC, so -8 means local time is UTC+8.
const char UTC_PLUS_8[] = "CST-8";
// M3.2.0 and M11.1.0 give the second Sunday of March and the first Sunday of November as the
// bounds of summer time.
const char US_EASTERN[] = "EST5EDT,M3.2.0,M11.1.0";  // UTC-5, UTC-4 in summer
const char DATE_TIME[] = "%Y-%m-%d %H:%M:%S";

// Each test may switch the process time zone; the fixture puts the original one back.
class BlTimeTest : public testing::Test {
 protected:
  // An unset TZ differs from an empty one, so whether it existed is kept apart from its value.
  void SetUp() override {
    const char* tz = getenv("TZ");
    _had_tz = tz != nullptr;
    if (_had_tz) _saved_tz = tz;
  }
  void TearDown() override {
    if (_had_tz) {
      setenv("TZ", _saved_tz.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    // The C library keeps the zone it last read until tzset runs again, so restoring TZ alone
    // would leave the test's zone in effect.
    tzset();
  }
  static void SetTz(const char* tz) {
    setenv("TZ", tz, 1);
    tzset();
  }

 private:
  bool _had_tz = false;
  std::string _saved_tz;
};

// Truncation toward zero differs from flooring only for negative spans: -1500 us gives -1 ms and 0
// s, where flooring would give -2 ms and -1 s.
TEST_F(BlTimeTest, SpanConversionsTruncateTowardZero) {
  struct Case {
    const char* name;
    bl::BlTime span;
    INT64_T sec, msec, usec;
  };
  const std::vector<Case> CASES = {
      {"3 s", bl::BlTime::Seconds(3), 3, 3000, 3000000},
      {"1999 ms", bl::BlTime::MilliSeconds(1999), 1, 1999, 1999000},
      {"-1500 us", bl::BlTime::MicroSeconds(-1500), 0, -1, -1500},
      {"-1999 ms", bl::BlTime::MilliSeconds(-1999), -1, -1999, -1999000},
      {"default", bl::BlTime(), 0, 0, 0},
      {"2^40 s", bl::BlTime::Seconds(INT64_T(1) << 40), INT64_T(1) << 40, (INT64_T(1) << 40) * 1000,
       (INT64_T(1) << 40) * 1000000},
  };
  for (const Case& c : CASES) {
    EXPECT_EQ(c.sec, c.span.ToSeconds()) << c.name;
    EXPECT_EQ(c.msec, c.span.ToMilliSeconds()) << c.name;
    EXPECT_EQ(c.usec, c.span.ToMicroSeconds()) << c.name;
  }
}

// Both text forms must give the same whole-second local text, e.g. epoch 0 under UTC-5 is 19:00
// the day before.
TEST_F(BlTimeTest, DateTimeTextIsLocalWholeSeconds) {
  struct Case {
    const char* tz;
    INT64_T usec;
    const char* want;
  };
  const std::vector<Case> CASES = {
      {UTC, 0, "1970-01-01 00:00:00"},
      {UTC_PLUS_8, 0, "1970-01-01 08:00:00"},
      {US_EASTERN, 0, "1969-12-31 19:00:00"},
      {UTC, 1999999, "1970-01-01 00:00:01"},                        // not rounded up
      {US_EASTERN, 1591020000LL * 1000000, "2020-06-01 10:00:00"},  // summer time
  };
  for (const Case& c : CASES) {
    SetTz(c.tz);
    bl::BlTime t = bl::BlTime::MicroSeconds(c.usec);
    EXPECT_EQ(c.want, t.ToDateTime()) << c.tz << " " << c.usec;
    EXPECT_EQ(c.want, t.ToMilliDateTime()) << c.tz << " " << c.usec;
  }
}

// Local text is read in the current zone and written back as UTC text; the second case shows the
// date moving back across a year, 03:30 at UTC+8 being 19:30 the day before.
TEST_F(BlTimeTest, ToUtcTimeConvertsLocalText) {
  struct Case {
    const char* tz;
    const char* local;
    const char* want;
  };
  const std::vector<Case> CASES = {
      {UTC_PLUS_8, "2020-06-01 10:00:00", "2020-06-01 02:00:00"},
      {UTC_PLUS_8, "2020-01-01 03:30:15", "2019-12-31 19:30:15"},
      {UTC, "2020-06-01 10:00:00", "2020-06-01 10:00:00"},
      // Whether summer time applies is decided by the conversion, not assumed.
      {US_EASTERN, "2020-06-01 10:00:00", "2020-06-01 14:00:00"},
      {US_EASTERN, "2020-01-15 10:00:00", "2020-01-15 15:00:00"},
      // Missing fields stay zero: no time of day means midnight.
      {UTC, "2020-06-01", "2020-06-01 00:00:00"},
  };
  for (const Case& c : CASES) {
    SetTz(c.tz);
    EXPECT_EQ(c.want, bl::BlTime::ToUtcTime(c.local)) << c.tz << " " << c.local;
  }
}

TEST_F(BlTimeTest, Str2TimeReadsLocalText) {
  SetTz(UTC_PLUS_8);
  for (const char* format : {DATE_TIME, "%d/%m/%Y", "", "garbage"}) {
    // Empty text gives 0 whatever the format, even an empty or meaningless one.
    EXPECT_EQ(0u, bl::BlTime::Str2Time("", format)) << format;
  }

  struct Case {
    const char* tz;
    const char* text;
    const char* format;
    UINT64_T want;
  };
  const std::vector<Case> CASES = {
      {UTC, "1970-01-02 00:00:00", DATE_TIME, 86400},
      {UTC_PLUS_8, "1970-01-02 08:00:00", DATE_TIME, 86400},
      {UTC, "02/01/1970", "%d/%m/%Y", 86400},
      {US_EASTERN, "2020-06-01 10:00:00", DATE_TIME, 1591020000},  // summer time applied
      {UTC, "1970-01-02 junk", DATE_TIME, 86400},  // fields read before the mismatch count
  };
  for (const Case& c : CASES) {
    SetTz(c.tz);
    EXPECT_EQ(c.want, bl::BlTime::Str2Time(c.text, c.format)) << c.tz << " " << c.text;
  }
}

// The same text under three zones shows that the zone is ignored; 1590976800 is 2020-06-01 00:00
// UTC plus 7200 s.
TEST_F(BlTimeTest, FormatTimeIsUtc) {
  for (const char* tz : {UTC, UTC_PLUS_8, US_EASTERN}) {
    SetTz(tz);
    EXPECT_EQ("1970-01-02", bl::BlTime::FormatTime(86400, "%Y-%m-%d")) << tz;
    EXPECT_EQ("2020-06-01 02:00:00", bl::BlTime::FormatTime(1590976800, DATE_TIME)) << tz;
  }
}

TEST_F(BlTimeTest, FormatTimeFailsWhenTextDoesNotFitOrDateIsOutOfRange) {
  // A 125-character format makes 127 characters of output; one more character makes 128, and an
  // empty string is expected.
  const std::string fits = "%Y" + std::string(123, 'x');  // exactly 127 characters
  EXPECT_EQ("1970" + std::string(123, 'x'), bl::BlTime::FormatTime(0, fits.c_str()));
  const std::string too_long = fits + "x";
  EXPECT_EQ("", bl::BlTime::FormatTime(0, too_long.c_str()));
  // A year beyond the range of int cannot be converted.
  EXPECT_EQ("", bl::BlTime::FormatTime(UINT64_T(1) << 62, "%Y"));
}

TEST_F(BlTimeTest, GetDayFollowsLocalDate) {
  SetTz(UTC_PLUS_8);  // local midnight is 16:00 UTC, so a UTC-based day would differ
  struct tm last = {};
  last.tm_year = 2021 - 1900;
  last.tm_mon = 0;
  last.tm_mday = 31;
  last.tm_hour = 23;
  last.tm_min = 59;
  last.tm_sec = 59;
  // -1 lets mktime decide whether summer time applies, rather than forcing it on or off.
  last.tm_isdst = -1;
  // mktime reads the fields as local time. At UTC+8, t is 15:59:59 UTC on the 31st and t+1 is
  // still the 31st in UTC, so only a local day gives 31 and then 1.
  time_t t = mktime(&last);
  ASSERT_NE(time_t(-1), t);
  EXPECT_EQ(31, bl::BlTime::Seconds(t).GetDay());
  EXPECT_EQ(1, bl::BlTime::Seconds(t + 1).GetDay());
}

TEST_F(BlTimeTest, ClocksReadInTheirUnits) {
  bl::BlTime prev = bl::BlTime::Now(bl::BlTime::MONOTONIC);
  ASSERT_GE(prev.ToMicroSeconds(), 0);
  for (int i = 0; i < 10000; ++i) {
    bl::BlTime next = bl::BlTime::Now(bl::BlTime::MONOTONIC);
    ASSERT_GE(next.ToMicroSeconds(), prev.ToMicroSeconds()) << "reading " << i;
    prev = next;
  }

  // Each wall-clock derived reading lies between two direct readings taken around it.
  bl::BlTime before = bl::BlTime::Now(bl::BlTime::REALTIME);
  uint64_t utc = bl::BlTime::GetUtcTime();
  uint64_t local = bl::BlTime::GetLocalTime();
  std::string text = bl::BlTime::GetTimeString();
  bl::BlTime after = bl::BlTime::Now(bl::BlTime::REALTIME);

  // The bounds are microseconds times 100, so GetUtcTime counts in units of 100 ns.
  EXPECT_LE(static_cast<uint64_t>(before.ToMicroSeconds()) * 100, utc);
  EXPECT_GE(static_cast<uint64_t>(after.ToMicroSeconds()) * 100, utc);
  // The local reading is whole seconds in the same 100 ns units, so it lies between the second
  // counts of the two direct readings times 10^7.
  EXPECT_EQ(0u, local % 10000000);
  EXPECT_LE(static_cast<uint64_t>(before.ToSeconds()) * 10000000, local);
  EXPECT_GE(static_cast<uint64_t>(after.ToSeconds()) * 10000000, local);
  EXPECT_LE(before.ToDateTime(), text);  // the fixed-width form sorts like time
  EXPECT_GE(after.ToDateTime(), text);
  // The direct reading must agree with time() to within 2 seconds.
  EXPECT_NEAR(static_cast<double>(time(nullptr)), static_cast<double>(after.ToSeconds()), 2.0);
}

}  // namespace
