// Last use, licences to reclaim and seats, on networks built by hand in the
// memory file system: records that ended 3, 40 and 400 days ago, a name with
// an agent and no record, a product with its own not-used period; a summary
// meter against its seats; the seats file, damaged or not.
#include "tools/usage_report.h"

#include <gtest/gtest.h>
#include <tarvelle/tarvelle.h>

#include <string>
#include <vector>

#include "collection/agent_collection.h"
#include "support/network_helpers.h"
#include "support/test_platform.h"
#include "tools/seats_file.h"

namespace tarvelle::testing {
namespace {

constexpr int32_t kDay = 86400;
constexpr int32_t kNow = 500 * kDay + 13 * 3600;  // 13:00 UTC

// A user agent below WINUSER with its records; node is its display name.
void AddUser(TestPlatform& tp, const std::string& name, const std::string& node,
             const std::string& records) {
  const std::string dir = std::string(FixtureNetwork::kUsers) + "\\" + name;
  WriteFileAt(tp, dir + "\\WSAGENT.INI",
              "[Control]\r\nInstallDir=" + std::string(FixtureNetwork::kUsers) +
                  "\r\nInstallName=Sales\r\nNodeName=" + node + "\r\nNetworkName=" + name + "\r\n");
  WriteFileAt(tp, dir + "\\WSAGENT.MET", U32(kNow - 500 * kDay) + records);
}

// A record of a day of slots that ended days ago, its newest slot used.
std::string EndedDaysAgo(const std::string& path, int days, int32_t state = 0) {
  return MeterRecord(path, 0x2F5A3C00, kNow - days * kDay, state, 0x01, 144);
}

class UsageReportTest : public ::testing::Test {
 protected:
  UsageReportTest() : tp("CF", kNow) {
    db.ProductDir = FixtureNetwork::kProductDir;
    db.ClientNetworkName = "NET1";
    AddProduct("Editor", "EDIT.EXE");
    // The books have a not-used period of their own: 60 days.
    CProduct* ledger = AddProduct("Ledger", "LEDGER.EXE");
    ledger->EventOverride = DWORD{1} << 3;
    ledger->EventMask = DWORD{1} << 3;
    ledger->UnusedDays = 60;
    AddUser(tp, "_ANN", "Ann",
            EndedDaysAgo("F:\\APPS\\EDIT.EXE", 3) + EndedDaysAgo("F:\\APPS\\LEDGER.EXE", 40));
    AddUser(tp, "_BEN", "Ben",
            EndedDaysAgo("F:\\APPS\\EDIT.EXE", 40) + EndedDaysAgo("F:\\APPS\\LEDGER.EXE", 400));
    // State 1: the first collection raises its not-used event and stamps it.
    AddUser(tp, "_CARL", "Carl", EndedDaysAgo("F:\\APPS\\EDIT.EXE", 400, 1));
    // An agent with no record of either product; its name is not ASCII.
    AddUser(tp, "_ZOE", "Zo\xEB", EndedDaysAgo("F:\\APPS\\GAME.EXE", 1));
  }
  CProduct* AddProduct(const char* description, const char* file_name) {
    CProduct* p = db.Products.Add(description);
    p->Description = description;
    p->FileName = file_name;
    return p;
  }
  tools::UsageReport Collect() {
    metering::CollectAgentData(db, metering::CollectMode::kFull, "WSAGENT\\WINUSER", db.UserNames);
    return tools::BuildUsageReport(db, kNow);
  }

  TestPlatform tp;
  CLicenseData db;
};

struct Row {
  std::string product;
  std::string key;
  std::string last_use;  // as the report writes it
};

std::vector<Row> Rows(const std::vector<tools::ReclaimRow>& rows) {
  std::vector<Row> out;
  for (const tools::ReclaimRow& r : rows) {
    out.push_back({r.product, r.name->key, tools::LastUseText(*r.name)});
  }
  return out;
}

void ExpectRows(const std::vector<Row>& want, const std::vector<Row>& got) {
  ASSERT_EQ(want.size(), got.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(want[i].product, got[i].product) << i;
    EXPECT_EQ(want[i].key, got[i].key) << i;
    EXPECT_EQ(want[i].last_use, got[i].last_use) << i;
  }
}

std::string DaysAgo(int days) { return tools::LocalTimeText(kNow - days * kDay); }

TEST_F(UsageReportTest, LastUseOfEveryNameAndNeverForAnAgentWithoutARecord) {
  tools::UsageReport report = Collect();
  ASSERT_EQ(2u, report.products.size());
  for (const tools::ProductUsage& p : report.products) {
    std::map<std::string, std::string> last;
    for (const tools::NameUsage& n : p.names) last[n.key] = tools::LastUseText(n);
    // Only the names with a meter of the product are its names; the rest
    // are its other names.
    for (const tools::NameUsage& n : p.others) {
      EXPECT_TRUE(n.never) << n.key;
      last[n.key] = tools::LastUseText(n);
    }
    if (p.description == "Editor") {
      EXPECT_EQ(7, p.unused_days);
      EXPECT_EQ((std::map<std::string, std::string>{{"_ANN", DaysAgo(3)},
                                                    {"_BEN", DaysAgo(40)},
                                                    {"_CARL", DaysAgo(400)},
                                                    {"_ZOE", "never"}}),
                last);
    } else {
      EXPECT_EQ(60, p.unused_days);
      EXPECT_EQ((std::map<std::string, std::string>{{"_ANN", DaysAgo(40)},
                                                    {"_BEN", DaysAgo(400)},
                                                    {"_CARL", "never"},
                                                    {"_ZOE", "never"}}),
                last);
    }
    for (const tools::NameUsage& n : p.others) {
      if (n.key == "_ZOE") {
        EXPECT_EQ("Zo\xC3\xAB", n.display);  // UTF-8
      }
    }
  }
  // The 400-day-old record was stamped after its use was read: the stamp
  // moved its end to today, and its used slot out of its day of slots.
  CMeterData* carl = nullptr;
  CProduct* editor = nullptr;
  ASSERT_TRUE(db.Products.Lookup("Editor", editor));
  ASSERT_TRUE(editor->Meters.Lookup("_CARL", carl));
  EXPECT_GT(carl->End, kNow);

  nlohmann::json j = tools::UsageReportToJson(report);
  int checked = 0;
  for (const auto& p : j["products"]) {
    for (const auto& n : p["other_names"]) {
      if (n["key"] == "_ZOE") {
        EXPECT_TRUE(n["last_use"].is_null() && n["never"] == true);
        ++checked;
      }
    }
    for (const auto& n : p["names"]) {
      if (p["description"] == "Editor" && n["key"] == "_BEN") {
        EXPECT_EQ(kNow - 40 * kDay, n["last_use"]);
        ++checked;
      }
    }
  }
  EXPECT_EQ(3, checked);
}

TEST_F(UsageReportTest, ReclaimTakesEachProductsPeriodOrTheDaysGiven) {
  tools::UsageReport report = Collect();
  // Editor: the database's 7 days; Ledger: its own 60. Oldest first.
  ExpectRows({{"Editor", "_ZOE", "never"},
              {"Editor", "_CARL", DaysAgo(400)},
              {"Editor", "_BEN", DaysAgo(40)},
              {"Ledger", "_CARL", "never"},
              {"Ledger", "_ZOE", "never"},
              {"Ledger", "_BEN", DaysAgo(400)}},
             Rows(tools::ReclaimRows(report, -1)));
  ExpectRows({{"Editor", "_ZOE", "never"},
              {"Editor", "_CARL", DaysAgo(400)},
              {"Ledger", "_CARL", "never"},
              {"Ledger", "_ZOE", "never"},
              {"Ledger", "_BEN", DaysAgo(400)}},
             Rows(tools::ReclaimRows(report, 100)));
  std::string csv = tools::ReclaimToCsv(tools::ReclaimRows(report, 2));
  EXPECT_NE(std::string::npos, csv.find("Editor,2,_ANN,Ann,user," + DaysAgo(3) + ",0.0\r\n"))
      << csv;
}

TEST_F(UsageReportTest, ProductFilterKeepsOneAndRefusesAnUnknownOne) {
  Collect();
  tools::ReportScope scope;
  scope.product = "Ledger";
  tools::UsageReport report = tools::BuildUsageReport(db, kNow, scope);
  ASSERT_EQ(1u, report.products.size());
  EXPECT_EQ("Ledger", report.products[0].description);
  scope.product = "Nothing";
  EXPECT_THROW(tools::BuildUsageReport(db, kNow, scope), std::runtime_error);
}

TEST_F(UsageReportTest, CsvAndChartCarryTheSeats) {
  Collect();
  tools::ReportScope scope;
  scope.seats = {{"Editor", 2}};
  tools::UsageReport report = tools::BuildUsageReport(db, kNow, scope);
  const std::string csv = tools::UsageReportToCsv(report);
  EXPECT_EQ(0u, csv.find("product,vendor,seats,peak,hours_above_seats,days_above_seats,"
                         "seats_never_needed,key,name,kind,hours,last_use\r\n"));
  EXPECT_NE(std::string::npos, csv.find("Editor,,2,0,0,0,2,_BEN,Ben,user,0.0," + DaysAgo(40)))
      << csv;
  EXPECT_NE(std::string::npos, csv.find("Ledger,,,0,,,,_ZOE,Zo\xC3\xAB,user,0.0,never")) << csv;
  const std::string svg = tools::UsageReportToSvg(report);
  size_t first = svg.find("class=\"seats\"");
  EXPECT_NE(std::string::npos, first);
  EXPECT_EQ(std::string::npos, svg.find("class=\"seats\"", first + 1)) << "one product has seats";
}

// A record with a day of fine slots and ninety daily ones: a use two hours
// before its end, then moved 40 days back by a stamp, which leaves only its
// daily slot. Its last use stays the same; a record without a set slot is
// "not since" its oldest second.
TEST(LastUseTest, AStampThatPushesAUseOutOfTheFineSlotsLeavesItsLastUse) {
  TestPlatform tp("CF", kNow);
  CMeterData record;
  const int32_t end = kNow - 50 * kDay;
  record.Init("F:\\APPS\\EDIT.EXE", 0, end - 90 * kDay, end, 144, 600, 90, kDay, 1);
  const metering::LastUse none = metering::RecordLastUse(record);
  EXPECT_TRUE(none.before);
  EXPECT_EQ(end - 90 * kDay, none.time);
  record[end - 7200] = 1;
  const metering::LastUse before = metering::RecordLastUse(record);
  EXPECT_FALSE(before.before);
  EXPECT_GE(before.time, end - 7200);
  record[end + 40 * kDay] = 0;
  const metering::LastUse after = metering::RecordLastUse(record);
  EXPECT_FALSE(after.before);
  EXPECT_EQ(before.time, after.time);
}

// Three days of hourly slots: names per hour as the summary meter counts.
TEST(SeatsTest, PeakAndHoursAboveTheSeatsOnASummaryMeter) {
  TestPlatform tp("CF", kNow);
  const int32_t end = 3 * kDay * 10;
  CMeterData summary;
  summary.Init("", 0, end - 3 * kDay, end, 72, 3600, 0, 0, 16);
  const int32_t day1 = end - 3 * kDay, day3 = end - kDay;
  summary[day1 + 9 * 3600] = 5;
  summary[day1 + 10 * 3600] = 6;
  summary[day1 + 11 * 3600] = 3;
  summary[day3 + 14 * 3600] = 5;
  struct Case {
    long seats;
    long hours_above, days_above, never_needed;
  } cases[] = {{4, 3, 2, 0}, {5, 1, 1, 0}, {6, 0, 0, 0}, {10, 0, 0, 4}, {0, 4, 2, 0}};
  for (const Case& c : cases) {
    tools::SeatUse use = tools::MeasureSeats(summary, end - 3 * kDay, end, c.seats);
    EXPECT_EQ(6, use.peak) << c.seats;
    EXPECT_EQ(c.hours_above, use.hours_above) << c.seats;
    EXPECT_EQ(c.days_above, use.days_above) << c.seats;
    EXPECT_EQ(c.never_needed, use.never_needed) << c.seats;
  }
}

TEST(SeatsTest, DamagedSeatsFilesAreRefusedAndNeverWrittenOver) {
  TestPlatform tp;
  const std::string dir = FixtureNetwork::kProductDir;
  MakeDirectories(tp, dir);
  ASSERT_TRUE(tools::SetSeats(dir, "Editor", 12).ok());
  ASSERT_TRUE(tools::SetSeats(dir, "Ledger", 3).ok());
  tools::SeatsTable seats;
  ASSERT_TRUE(tools::ReadSeats(dir, &seats).ok());
  EXPECT_EQ((tools::SeatsTable{{"Editor", 12}, {"Ledger", 3}}), seats);

  const std::string path = tools::SeatsFilePath(dir);
  for (const char* damaged : {"12 Editor\r\n", "x|Editor\r\n", "12|\r\n", "1|A\r\n2|A\r\n",
                              "99999999|Editor\r\n", "-1|Editor\r\n", "3|Ed\x01itor\r\n"}) {
    tp.WriteFile(path, damaged);
    platform::Status s = tools::ReadSeats(dir, &seats);
    EXPECT_FALSE(s.ok()) << damaged;
    EXPECT_NE(std::string::npos, s.message().find("TVSEATS.DAT is damaged (line ")) << s.message();
    EXPECT_FALSE(tools::SetSeats(dir, "Editor", 4).ok());
    EXPECT_EQ(damaged, tp.ReadFile(path));
  }
}

}  // namespace
}  // namespace tarvelle::testing
