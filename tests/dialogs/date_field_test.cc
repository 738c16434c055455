// Date fields: the short date format from WIN.INI, the parser and the
// formatter, on the host's clock under a time zone without and one with
// daylight saving time.
#include "dialogs/date_field.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "support/test_platform.h"

namespace tarvelle::dialogs {
namespace {

using platform::Clock;
using platform::LocalTime;
using platform::Platform;

// Sets TZ for the host's clock while it lives.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* tz) {
    const char* old = std::getenv("TZ");
    had_ = old != nullptr;
    if (had_) old_ = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~ScopedTimeZone() {
    if (had_) {
      setenv("TZ", old_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  bool had_ = false;
  std::string old_;
};

// A clock that has no local time for any time.
class NoLocalTimeClock : public Clock {
 public:
  int32_t Now() override { return 0; }
  bool ToLocal(int32_t, LocalTime*) override { return false; }
  int32_t FromLocal(LocalTime*) override { return -1; }
};

// Central European time, with summer time from the last Sunday of March to
// the last Sunday of October, in every year.
constexpr char kCentralEurope[] = "CET-1CEST,M3.5.0,M10.5.0/3";

class DateFieldTest : public ::testing::TestWithParam<const char*> {
 protected:
  DateFieldTest() : tz_(GetParam()) {
    platform_ = tp_.context.platform();
    platform_.clock = Clock::Host();
  }

  // The local time of year, month (1 to 12), day and time of day.
  int32_t Local(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
    LocalTime lt;
    lt.year = year - 1900;
    lt.month = month - 1;
    lt.day = day;
    lt.hour = hour;
    lt.minute = minute;
    lt.second = second;
    lt.is_dst = -1;
    return Clock::Host()->FromLocal(&lt);
  }

  std::string Format(int32_t t, const char* format) {
    char out[kDateTextSize];
    FormatDateInFormat(t, format, platform_, out, sizeof out);
    return out;
  }

  ScopedTimeZone tz_;
  testing::TestPlatform tp_;
  Platform platform_;
};

TEST_P(DateFieldTest, ParsesToLocalMidnight) {
  struct Case {
    const char* format;
    const char* text;
    int year, month, day;  // year 0: the parse fails
  };
  const Case cases[] = {
      {"M/D/YY", "7/14/95", 1995, 7, 14},
      {"M/D/YY", "7-14-1995", 1995, 7, 14},  // any separator, four-digit year
      {"dd.MM.yy", "14.7.95", 1995, 7, 14},
      {"m/d/yy", "7/14/95", 1995, 7, 14},         // letters in either case
      {"YYYY-MM-DD", "95-07-14", 1995, 7, 14},    // a run of letters takes one number
      {"M/D/YY", " 007/014/0095 ", 1995, 7, 14},  // leading zeros
      {"M/D/YY", "7/14/95/12", 1995, 7, 14},      // numbers past the third are ignored
      {"M/D/YY", "1/2/00", 2000, 1, 2},
      {"M/D/YY", "1/2/30", 2030, 1, 2},
      {"M/D/YY", "1/2/2030", 2030, 1, 2},
      {"M/D/YY", "1/2/70", 1970, 1, 2},
      {"M/D/YY", "1/2/1970", 1970, 1, 2},
      {"M/D/YY", "3/26/95", 1995, 3, 26},    // the day summer time starts
      {"M/D/YY", "10/29/95", 1995, 10, 29},  // the day it ends
      {"M/D/YY", "2/30/95", 1995, 3, 2},     // out-of-range days carry over
      {"D M Y", "14 7 95", 2015, 2, 14},     // a space does not move to the next number
      {"M/D/YY", "1/2/31", 0, 0, 0},         // a two-digit year above 30
      {"M/D/YY", "1/2/69", 0, 0, 0},
      {"M/D/YY", "1/2/2031", 0, 0, 0},  // a four-digit year above 2030
      {"M/D/YY", "7/14", 0, 0, 0},      // only two numbers
      {"M/D/YY", "", 0, 0, 0},
      {"M/D/YY", "7/14\n/95", 0, 0, 0},  // the text ends at a line feed
      {"M/D/YY", "7/14\r/95", 0, 0, 0},  // or a carriage return
      {"M/D", "7/14/95", 0, 0, 0},       // no year in the format
      {"", "7/14/95", 0, 0, 0},
      {"M/D/Y/Y", "7/14/95/96", 0, 0, 0},  // a letter past the third number
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.format) + " \"" + c.text + "\"");
    int32_t t = 0;
    int ok = ParseDateInFormat(c.text, c.format, platform_, &t);
    if (c.year == 0) {
      EXPECT_EQ(ok, 0);
      EXPECT_EQ(t, -1);
      continue;
    }
    ASSERT_EQ(ok, 1);
    EXPECT_EQ(t, Local(c.year, c.month, c.day));
    LocalTime lt;
    ASSERT_TRUE(Clock::Host()->ToLocal(t, &lt));
    EXPECT_EQ(lt.hour * 3600 + lt.minute * 60 + lt.second, 0);
  }
}

TEST_P(DateFieldTest, KeepsTheBaseTimeOfDayAcrossSummerTime) {
  // A winter base time gives the same wall-clock time on a summer day.
  int32_t t = Local(1995, 1, 10, 10, 30, 15);
  ASSERT_EQ(ParseDateInFormat("7/14/95", "M/D/YY", platform_, &t), 1);
  EXPECT_EQ(t, Local(1995, 7, 14, 10, 30, 15));
  LocalTime lt;
  ASSERT_TRUE(Clock::Host()->ToLocal(t, &lt));
  EXPECT_EQ(lt.hour, 10);
  EXPECT_EQ(lt.minute, 30);
  EXPECT_EQ(lt.second, 15);
  EXPECT_EQ(lt.is_dst, std::string(GetParam()) == kCentralEurope ? 1 : 0);
}

TEST_P(DateFieldTest, FormatsTwoDigitFields) {
  struct Case {
    const char* format;
    int year, month, day;
    const char* text;
  };
  const Case cases[] = {
      {"M/D/YY", 1995, 7, 14, "07/14/95"},
      {"YYYY-MM-DD", 1995, 7, 14, "95-07-14"},
      {"dd.MM.yy", 1995, 7, 14, "14.07.95"},
      {"d/m/y", 2005, 1, 2, "02/01/05"},
      {"M/D/YY", 2030, 12, 31, "12/31/30"},
      {"M/D/YY", 1970, 1, 1, "01/01/70"},
      {"D-M-Y x", 1995, 7, 14, "14-07-95 X"},  // other characters, upper-cased
      {"", 1995, 7, 14, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    EXPECT_EQ(Format(Local(c.year, c.month, c.day), c.format), c.text);
  }
  // The time of day does not show.
  EXPECT_EQ(Format(Local(1995, 7, 14, 23, 59, 59), "M/D/YY"), "07/14/95");
}

TEST_P(DateFieldTest, EveryDayReadsBackFromItsText) {
  for (const char* format : {"M/D/YY", "dd.MM.yyyy"}) {
    SCOPED_TRACE(format);
    int failures = 0;
    for (int32_t midnight = Local(1970, 1, 2); midnight <= Local(2030, 12, 31) && failures < 5;) {
      std::string text = Format(midnight, format);
      int32_t t = 0;
      if (ParseDateInFormat(text, format, platform_, &t) != 1 || t != midnight) {
        ADD_FAILURE() << text << " -> " << t << ", wanted " << midnight;
        ++failures;
      }
      LocalTime lt;
      ASSERT_TRUE(Clock::Host()->ToLocal(midnight, &lt));
      midnight = Local(lt.year + 1900, lt.month + 1, lt.day + 1);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(TimeZones, DateFieldTest, ::testing::Values("UTC0", kCentralEurope));

TEST(DateField, FormatIsCutToTheBuffer) {
  testing::TestPlatform tp;
  Platform p = tp.context.platform();  // local time is UTC
  std::string format;
  for (int i = 0; i < 20; ++i) format += "D/";
  char out[kDateTextSize + 8];
  std::memset(out, '#', sizeof out);
  FormatDateInFormat(0, format, p, out, kDateTextSize);
  EXPECT_EQ(std::string(out), std::string("01/01/01/01/01/01/01/01"));  // 23 characters
  EXPECT_EQ(out[kDateTextSize], '#');
  FormatDateInFormat(0, "M/D/YY", p, out, 1);
  EXPECT_EQ(out[0], '\0');
  out[0] = '#';
  FormatDateInFormat(0, "M/D/YY", p, out, 0);
  EXPECT_EQ(out[0], '#');
}

TEST(DateField, TimesWithoutLocalTime) {
  testing::TestPlatform tp;
  NoLocalTimeClock clock;
  Platform p = tp.context.platform();
  p.clock = &clock;
  char out[kDateTextSize] = "old";
  FormatDateInFormat(0, "M/D/YY", p, out, sizeof out);
  EXPECT_STREQ(out, "");
  int32_t t = 0;
  EXPECT_EQ(ParseDateInFormat("7/14/95", "M/D/YY", p, &t), 0);
  EXPECT_EQ(t, -1);
}

TEST(DateField, ShortDateFormatFromWinIni) {
  struct Case {
    const char* win_ini;  // nullptr: no file
    const char* format;
  };
  const std::string long_format(100, '/');
  const Case cases[] = {
      {nullptr, "M/D/YY"},
      {"[windows]\r\nload=\r\n", "M/D/YY"},
      {"[Intl]\r\niCountry=1\r\n", "M/D/YY"},
      {"[intl]\r\nsShortDate=dd.MM.yy\r\n", "dd.MM.yy"},
      {"[Intl]\r\nsShortDate = 'yyyy-MM-dd'\r\n", "yyyy-MM-dd"},
      {"[Intl]\r\nsShortDate=\r\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.win_ini != nullptr ? c.win_ini : "no WIN.INI");
    testing::TestPlatform tp;
    ASSERT_TRUE(tp.mem_fs.MakeDirectory("C:\\WINDOWS").ok());
    if (c.win_ini != nullptr) tp.WriteFile("C:\\WINDOWS\\WIN.INI", c.win_ini);
    EXPECT_EQ(ReadShortDateFormat(tp.context.platform()), c.format);
  }

  // At most 63 characters, from the Windows directory the profile names.
  testing::TestPlatform tp;
  tp.profile.windows_directory = "F:\\WIN31\\";
  ASSERT_TRUE(tp.mem_fs.MakeDirectory("F:\\WIN31").ok());
  tp.WriteFile("F:\\WIN31\\WIN.INI", "[Intl]\nsShortDate=" + long_format + "\n");
  EXPECT_EQ(ReadShortDateFormat(tp.context.platform()), long_format.substr(0, 63));

  // A file that cannot be read gives the default.
  tp.WriteFile("F:\\WIN31\\WIN.INI", "[Intl]\nsShortDate=dd.MM.yy\n");
  tp.faults.FailNth(platform::FaultKind::kRead, 1);
  EXPECT_EQ(ReadShortDateFormat(tp.context.platform()), "M/D/YY");
}

TEST(DateField, ParseAndFormatReadWinIniAtEveryCall) {
  testing::TestPlatform tp;  // local time is UTC
  ASSERT_TRUE(tp.mem_fs.MakeDirectory("C:\\WINDOWS").ok());
  int32_t t = 0;
  ASSERT_EQ(ParseDate("7/14/95", &t), 1);
  EXPECT_EQ(t, 805680000);  // 1995-07-14 00:00 UTC
  char out[kDateTextSize];
  FormatDate(t, out, sizeof out);
  EXPECT_STREQ(out, "07/14/95");

  tp.WriteFile("C:\\WINDOWS\\WIN.INI", "[Intl]\r\nsShortDate=dd.MM.yyyy\r\n");
  t = 0;
  ASSERT_EQ(ParseDate("14.7.1995", &t), 1);
  EXPECT_EQ(t, 805680000);
  FormatDate(t, out, sizeof out);
  EXPECT_STREQ(out, "14.07.95");
  t = 0;
  ASSERT_EQ(ParseDate("7/14/95", &t), 1);  // the 7th of month 14: February 1996
  EXPECT_EQ(t, 823651200);
  EXPECT_EQ(ParseDate(nullptr, &t), 0);
}

}  // namespace
}  // namespace tarvelle::dialogs
