// Reading event records back for display.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "events/event_log.h"
#include "platform/record_log.h"
#include "support/file_system_helpers.h"

namespace tarvelle::runtime {
namespace {

TEST(ParseEventRecordTest, DescribedCodes) {
  EventLogEntry e;
  ASSERT_TRUE(ParseEventRecord("01008|2F000000||Editor(Sales)|PC-7|Ann Smith|more|data", &e));
  EXPECT_EQ(e.code, 1008);
  EXPECT_EQ(e.time, 0x2F000000u);
  EXPECT_TRUE(e.described);
  EXPECT_EQ(e.severity, 3);
  EXPECT_EQ(e.source, "Licensing");
  EXPECT_EQ(e.category, "Execution");
  EXPECT_EQ(e.description, "Editor(Sales):Application started");
  EXPECT_EQ(e.computer, "PC-7");
  EXPECT_EQ(e.user, "Ann Smith");
  EXPECT_EQ(e.rest, "more|data");
  EXPECT_EQ(e.record, "01008|2F000000||Editor(Sales)|PC-7|Ann Smith|more|data");

  ASSERT_TRUE(ParseEventRecord("01003|f4240||Editor|PC|U|", &e));
  EXPECT_EQ(e.time, 1000000u);
  EXPECT_EQ(e.severity, 2);
  EXPECT_EQ(e.category, "Usage");
  EXPECT_EQ(e.description, "Editor:Usage underflow");
  EXPECT_EQ(e.rest, "");

  // Names longer than the fixed fields are shown as far as they go.
  std::string long_name(80, 'N');
  ASSERT_TRUE(ParseEventRecord("01009|1||P|" + long_name + "|U|", &e));
  EXPECT_EQ(e.computer, std::string(64, 'N'));
}

TEST(ParseEventRecordTest, OtherCodesKeepTheirFields) {
  EventLogEntry e;
  ASSERT_TRUE(ParseEventRecord("01120|1||Editor|PC|U|x", &e));
  EXPECT_FALSE(e.described);
  EXPECT_EQ(e.severity, 0);
  EXPECT_EQ(e.source, "");
  EXPECT_EQ(e.description, "Event 01120: Editor");
  EXPECT_EQ(e.computer, "PC");
  EXPECT_EQ(e.user, "U");
  EXPECT_EQ(e.rest, "x");
  ASSERT_TRUE(ParseEventRecord("01003|1||", &e));  // fields cut short
  EXPECT_EQ(e.description, ":Usage underflow");
}

TEST(ParseEventRecordTest, RejectsWhatIsNoRecord) {
  const char* bad[] = {
      "",
      "01008",
      "01008|2F000000",  // no third field
      "x1008|2F000000||P|C|U|",
      "123456|1||P|C|U|",         // code of six digits
      "65536|1||P|C|U|",          // beyond 16 bits
      "01008||||",                // no time
      "01008|123456789||P|C|U|",  // time of nine digits
      "01008|2G||P|C|U|",
      "|2F000000||P|C|U|",
  };
  for (const char* s : bad) {
    EventLogEntry e;
    EXPECT_FALSE(ParseEventRecord(s, &e)) << s;
  }
}

// The follower that tarvelle events --follow and the console share: each
// look gives what was completed since the last one; SkipToEnd drops what is
// there already; lines that are no event records are counted, not given.
TEST(EventLogFollowerTest, GivesEachCompletedRecordOnce) {
  testing::TempDir dir;
  const std::string log = dir.Host("events.log");
  EventLogFollower follower(log);
  std::vector<EventLogEntry> entries;
  ASSERT_TRUE(follower.Follow(&entries).ok());  // no log yet
  EXPECT_TRUE(entries.empty());

  dir.WriteHost(
      "events.log",
      "01008|2F000000||Editor(Sales)|PC-7|ANN|\nno record\n01003|1||Paint|PC-8|BOB|\n01009|2|");
  size_t bad = 0;
  ASSERT_TRUE(follower.Follow(&entries, &bad).ok());
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].description, "Editor(Sales):Application started");
  EXPECT_EQ(entries[1].computer, "PC-8");
  EXPECT_EQ(bad, 1u);
  entries.clear();
  // The unfinished line is ended before the next record is appended.
  ASSERT_TRUE(platform::AppendRecord(log, "01003|3||Calc|PC-9|CAROL|").ok());
  ASSERT_TRUE(follower.Follow(&entries).ok());
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[1].user, "CAROL");

  EventLogFollower late(log);
  ASSERT_TRUE(late.SkipToEnd().ok());
  ASSERT_TRUE(platform::AppendRecord(log, "01008|3||Late|PC-1|DAN|").ok());
  entries.clear();
  ASSERT_TRUE(late.Follow(&entries).ok());
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].user, "DAN");
}

}  // namespace
}  // namespace tarvelle::runtime
