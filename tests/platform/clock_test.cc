#include <cstdint>
#include <cstdlib>
#include <ctime>

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "platform/testing/manual_clock.h"

namespace tarvelle::platform {
namespace {

LocalTime Fields(int year, int month, int day, int hour, int minute, int second) {
  LocalTime lt;
  lt.year = year;
  lt.month = month;
  lt.day = day;
  lt.hour = hour;
  lt.minute = minute;
  lt.second = second;
  return lt;
}

void ExpectFields(const LocalTime& expected, const LocalTime& actual) {
  EXPECT_EQ(expected.year, actual.year);
  EXPECT_EQ(expected.month, actual.month);
  EXPECT_EQ(expected.day, actual.day);
  EXPECT_EQ(expected.hour, actual.hour);
  EXPECT_EQ(expected.minute, actual.minute);
  EXPECT_EQ(expected.second, actual.second);
  EXPECT_EQ(expected.weekday, actual.weekday);
  EXPECT_EQ(expected.yearday, actual.yearday);
}

struct LocalCase {
  int32_t t;
  int32_t offset;
  LocalTime local;  // with weekday and yearday
};

LocalTime WithDays(LocalTime lt, int weekday, int yearday) {
  lt.weekday = weekday;
  lt.yearday = yearday;
  return lt;
}

const LocalCase kLocalCases[] = {
    {0, 0, WithDays(Fields(70, 0, 1, 0, 0, 0), 4, 0)},
    {-1, 0, WithDays(Fields(69, 11, 31, 23, 59, 59), 3, 364)},
    {951782400, 0, WithDays(Fields(100, 1, 29, 0, 0, 0), 2, 59)},  // leap day of a 400 year
    {1709164800, 0, WithDays(Fields(124, 1, 29, 0, 0, 0), 4, 59)},
    {946684799, 0, WithDays(Fields(99, 11, 31, 23, 59, 59), 5, 364)},
    {INT32_MAX, 0, WithDays(Fields(138, 0, 19, 3, 14, 7), 2, 18)},
    {INT32_MIN, 0, WithDays(Fields(1, 11, 13, 20, 45, 52), 5, 346)},
    {0, 3600, WithDays(Fields(70, 0, 1, 1, 0, 0), 4, 0)},
    {0, -5 * 3600, WithDays(Fields(69, 11, 31, 19, 0, 0), 3, 364)},  // west: the day before
    {INT32_MAX, 14 * 3600, WithDays(Fields(138, 0, 19, 17, 14, 7), 2, 18)},
    {INT32_MIN, -12 * 3600, WithDays(Fields(1, 11, 13, 8, 45, 52), 5, 346)},
};

TEST(ManualClockTest, ToLocalAndBack) {
  for (const LocalCase& c : kLocalCases) {
    SCOPED_TRACE(testing::Message() << "t=" << c.t << " offset=" << c.offset);
    ManualClock clock(0, c.offset);
    LocalTime lt;
    ASSERT_TRUE(clock.ToLocal(c.t, &lt));
    ExpectFields(c.local, lt);
    EXPECT_EQ(0, lt.is_dst);
    LocalTime back = c.local;
    back.weekday = back.yearday = -7;
    back.is_dst = -1;
    EXPECT_EQ(c.t, clock.FromLocal(&back));
    ExpectFields(c.local, back);
  }
}

struct NormalizeCase {
  const char* what;
  LocalTime in;
  int32_t t;
  LocalTime out;  // normalised, with weekday and yearday
};

const NormalizeCase kNormalizeCases[] = {
    {"month 12 carries into the year", Fields(99, 12, 1, 0, 0, 0), 946684800,
     WithDays(Fields(100, 0, 1, 0, 0, 0), 6, 0)},
    {"month -1 borrows from the year", Fields(100, -1, 31, 0, 0, 0), 946598400,
     WithDays(Fields(99, 11, 31, 0, 0, 0), 5, 364)},
    {"month -25", Fields(100, -25, 1, 0, 0, 0), 880934400,
     WithDays(Fields(97, 11, 1, 0, 0, 0), 1, 334)},
    {"day 0 is the last of the month before", Fields(100, 2, 0, 0, 0, 0), 951782400,
     WithDays(Fields(100, 1, 29, 0, 0, 0), 2, 59)},
    {"day 32 of January", Fields(101, 0, 32, 0, 0, 0), 980985600,
     WithDays(Fields(101, 1, 1, 0, 0, 0), 4, 31)},
    {"29 February of a common year", Fields(101, 1, 29, 0, 0, 0), 983404800,
     WithDays(Fields(101, 2, 1, 0, 0, 0), 4, 59)},
    {"day 366 of a leap year", Fields(100, 0, 366, 0, 0, 0), 978220800,
     WithDays(Fields(100, 11, 31, 0, 0, 0), 0, 365)},
    {"hour 24", Fields(99, 11, 31, 24, 0, 0), 946684800,
     WithDays(Fields(100, 0, 1, 0, 0, 0), 6, 0)},
    {"second -1", Fields(100, 0, 1, 0, 0, -1), 946684799,
     WithDays(Fields(99, 11, 31, 23, 59, 59), 5, 364)},
    {"a day of minutes", Fields(70, 0, 1, 0, 1440, 0), 86400,
     WithDays(Fields(70, 0, 2, 0, 0, 0), 5, 1)},
    {"negative hours and days together", Fields(70, 0, -1, -1, 0, 0), -2 * 86400 - 3600,
     WithDays(Fields(69, 11, 29, 23, 0, 0), 1, 362)},
    {"leap second", Fields(70, 0, 1, 23, 59, 60), 86400, WithDays(Fields(70, 0, 2, 0, 0, 0), 5, 1)},
};

TEST(ManualClockTest, FromLocalNormalizes) {
  ManualClock clock;
  for (const NormalizeCase& c : kNormalizeCases) {
    SCOPED_TRACE(c.what);
    LocalTime lt = c.in;
    lt.is_dst = 1;  // no daylight saving time: ignored
    EXPECT_EQ(c.t, clock.FromLocal(&lt));
    ExpectFields(c.out, lt);
    EXPECT_EQ(0, lt.is_dst);
  }
}

TEST(ManualClockTest, FromLocalOutsideThirtyTwoBits) {
  struct {
    const char* what;
    LocalTime in;
  } cases[] = {
      {"one second past the last", Fields(138, 0, 19, 3, 14, 8)},
      {"one second before the first", Fields(1, 11, 13, 20, 45, 51)},
      {"huge year", Fields(2000000000, 0, 1, 0, 0, 0)},
      {"huge negative month", Fields(70, -2000000000, 1, 0, 0, 0)},
      {"seconds that overflow only with the hour", Fields(70, 0, 1, 1, 0, INT32_MAX)},
  };
  ManualClock clock;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    LocalTime lt = c.in;
    EXPECT_EQ(-1, clock.FromLocal(&lt));
    EXPECT_EQ(c.in.year, lt.year);  // left alone
    EXPECT_EQ(c.in.second, lt.second);
  }
  // -1 is also the second before 1970; then the fields are filled in.
  LocalTime lt = Fields(69, 11, 31, 23, 59, 59);
  lt.weekday = -7;
  EXPECT_EQ(-1, clock.FromLocal(&lt));
  EXPECT_EQ(3, lt.weekday);
}

TEST(ManualClockTest, OffsetShiftsFromLocal) {
  ManualClock east(0, 2 * 3600);
  LocalTime lt = Fields(70, 0, 1, 2, 0, 0);
  EXPECT_EQ(0, east.FromLocal(&lt));
  // A local time that fits only before the offset is taken off.
  LocalTime edge = Fields(138, 0, 19, 5, 14, 7);
  EXPECT_EQ(INT32_MAX, east.FromLocal(&edge));
  ManualClock west(0, -2 * 3600);
  edge = Fields(138, 0, 19, 5, 14, 7);
  EXPECT_EQ(-1, west.FromLocal(&edge));
}

TEST(ManualClockTest, NowIsSetAndAdvanced) {
  ManualClock clock(1000);
  EXPECT_EQ(1000, clock.Now());
  clock.Advance(-1500);
  EXPECT_EQ(-500, clock.Now());
  clock.Set(INT32_MAX);
  EXPECT_EQ(INT32_MAX, clock.Now());
}

// The host clock under UTC agrees with the known timestamps and with the
// manual clock.
class HostClockTest : public testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
  }
  Clock* host_ = Clock::Host();
};

TEST_F(HostClockTest, NowIsTheHostTime) {
  int32_t before = static_cast<int32_t>(std::time(nullptr));
  int32_t now = host_->Now();
  int32_t after = static_cast<int32_t>(std::time(nullptr));
  EXPECT_LE(before, now);
  EXPECT_LE(now, after);
}

TEST_F(HostClockTest, KnownTimestamps) {
  for (const LocalCase& c : kLocalCases) {
    if (c.offset != 0) continue;
    SCOPED_TRACE(testing::Message() << "t=" << c.t);
    LocalTime lt;
    ASSERT_TRUE(host_->ToLocal(c.t, &lt));
    ExpectFields(c.local, lt);
    EXPECT_EQ(0, lt.is_dst);
    LocalTime back = c.local;
    back.is_dst = -1;
    EXPECT_EQ(c.t, host_->FromLocal(&back));
  }
}

TEST_F(HostClockTest, NormalizesLikeTheManualClock) {
  for (const NormalizeCase& c : kNormalizeCases) {
    SCOPED_TRACE(c.what);
    LocalTime lt = c.in;
    lt.is_dst = 0;
    EXPECT_EQ(c.t, host_->FromLocal(&lt));
    ExpectFields(c.out, lt);
  }
}

TEST_F(HostClockTest, OutsideThirtyTwoBitsGivesMinusOne) {
  LocalTime late = Fields(138, 0, 19, 3, 14, 8);
  EXPECT_EQ(-1, host_->FromLocal(&late));
  LocalTime early = Fields(1, 11, 13, 20, 45, 51);
  EXPECT_EQ(-1, host_->FromLocal(&early));
  LocalTime before_epoch = Fields(69, 11, 31, 23, 59, 59);
  before_epoch.weekday = -7;
  EXPECT_EQ(-1, host_->FromLocal(&before_epoch));
  EXPECT_EQ(3, before_epoch.weekday);  // a real result, not an error
}

TEST_F(HostClockTest, AgreesWithManualClockAcrossTheRange) {
  ManualClock manual;
  // Steps of a little under five days cover every weekday, month and leap
  // rule between 1901 and 2038.
  for (int64_t t = INT32_MIN; t <= INT32_MAX; t += 421337) {
    LocalTime host_lt, manual_lt;
    ASSERT_TRUE(host_->ToLocal(static_cast<int32_t>(t), &host_lt));
    ASSERT_TRUE(manual.ToLocal(static_cast<int32_t>(t), &manual_lt));
    SCOPED_TRACE(testing::Message() << "t=" << t);
    ExpectFields(host_lt, manual_lt);
    LocalTime shifted = manual_lt;
    shifted.day += 40;  // normalisation across months and years
    shifted.hour -= 30;
    LocalTime host_shifted = shifted;
    int32_t m = manual.FromLocal(&shifted);
    int32_t h = host_->FromLocal(&host_shifted);
    ASSERT_EQ(h, m);
    if (m != -1) ExpectFields(host_shifted, shifted);
  }
}

}  // namespace
}  // namespace tarvelle::platform
