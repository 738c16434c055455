// Texts that TabSeparated must escape, and code page bytes above 0x7F, go
// through the export and back into the report unchanged (in UTF-8).
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include <tarvelle/license_data.h>

#include "support/clickhouse_report_fields.h"
#include "support/clickhouse_server.h"
#include "support/test_platform.h"
#include "support/time_limit.h"
#include "tools/clickhouse_report.h"
#include "tools/clickhouse_schema.h"
#include "tools/usage_report.h"
#include "tools/usage_rows.h"

namespace tarvelle::testing {
namespace {

TEST(ClickHouseTextsTest, NamesThatNeedEscapingComeBackAsTheyWere) {
  TimeLimit limit(std::chrono::seconds(120), "the texts test");
  std::string why;
  auto servers = ClickHouseServer::Cluster(1, &why);
  if (servers.empty()) GTEST_SKIP() << "no ClickHouse server: " << why;

  const int32_t now = 1700000000;
  TestPlatform tp("CF", now);  // code page 1252
  const int32_t end = tools::UsageReportEnd(now), start = end - 30 * 86400;
  const std::vector<std::string> texts = {"tab\there", "line\nfeed\r",     "back\\slash\\",
                                          "quote'\"`", "caf\xe9 \x80\xff", "#group\tone"};
  CLicenseData db;
  for (size_t i = 0; i < texts.size(); ++i) {
    const std::string& t = texts[i];
    CProduct* p = db.Products.Add(("P" + std::to_string(i) + " " + t).c_str());
    p->Description = "P" + std::to_string(i) + " " + t;
    p->Vendor = t;
    p->Owner = t;
    p->FileName = "C:\\APPS\\" + t + ".EXE";
    p->Meter.Init("", 0, start, end, 720, 3600, 0, 0, 16);
    p->Meter[start + static_cast<int32_t>(i) * 7200] = static_cast<LONG>(i + 1);
    p->InUse.Add(("PC" + t + "|" + t).c_str());
    for (size_t j = 0; j <= i; ++j) {
      const std::string& name = texts[j];
      if (name[0] != '#') db.UserNames.Add(name.c_str())->DisplayName = "shown " + name;
      CMeterData* m = p->Meters.Add(name.c_str());
      m->Init("X.EXE", 0, start, end, 4320, 600, 0, 0, 1);
      for (int k = 0; k <= static_cast<int>(j); ++k) (*m)[end - 3 * 86400 + k * 600] = 1;
      m->BuildUsage(86400, 600);
      m->Compress(6);
    }
  }
  db.Groups.Add("#group\tone")->Name = "group\tone";

  tools::ClickHouseTarget target;
  target.url = servers[0]->url();
  target.user = ClickHouseServer::kUser;
  target.password = ClickHouseServer::kPassword;
  tools::ClickHouseClient client(target);
  tools::EnsureClickHouseTables(client, true);
  tools::ExportStamp stamp{"site\t'\\\xc3\xa9", 1, now};
  int users = 0, computers = 0;
  tools::TableRows rows = tools::UsageRows(db, stamp, &users, &computers);
  rows["exports"] = {tools::ExportRow(stamp, users, computers)};
  tools::InsertTableRows(client, rows);

  const nlohmann::json local = tools::UsageReportToJson(tools::BuildUsageReport(db, now));
  EXPECT_EQ(ClickHouseFields(local), ClickHouseFields(tools::UsageReportToJson(
                                         tools::ReadClickHouseReport(client, {stamp.site}, now))));
  // The code page's bytes arrived as UTF-8.
  EXPECT_EQ(
      "636166C3A920E282ACC3BF\n",
      servers[0]->Query("SELECT hex(vendor) FROM tarvelle.products WHERE product LIKE 'P4 %'"));
  EXPECT_NE(std::string::npos, local.dump().find("caf\xc3\xa9"));
  EXPECT_GT(local["products"][0]["hours"].get<double>(), 0.0);
  EXPECT_GT(local["products"][0]["peak"].get<long>(), 0);
}

}  // namespace
}  // namespace tarvelle::testing
