// Two clickhouse-servers as the two shards of one cluster: two sites, each
// exported by its own collection server to its own shard, and one report of
// every site read through the Distributed tables.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "support/clickhouse_report_fields.h"
#include "support/clickhouse_server.h"
#include "support/command_helpers.h"
#include "support/time_limit.h"

namespace tarvelle::testing {
namespace {

using nlohmann::json;

class ClickHouseClusterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    servers_ = ClickHouseServer::Cluster(2, &why);
    if (servers_.empty()) GTEST_SKIP() << "no ClickHouse servers: " << why;
    char tmpl[] = "/tmp/tarvelle-cluster-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(tmpl));
    dir_ = tmpl;
  }
  void TearDown() override {
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
  }

  // A demonstration network whose export goes to shard.
  std::string MakeSite(const std::string& name, int users, int seed,
                       const ClickHouseServer& shard) {
    const std::string site = dir_ + "/" + name;
    int status = 0;
    std::string out =
        RunCommand("env -u TARVELLE_MACHINE " + std::string(TARVELLE_CLI) + " demo '" + site +
                       "' --users " + std::to_string(users) + " --seed " + std::to_string(seed) +
                       " --set-up-only --agent-seconds 0 2>&1",
                   &status);
    EXPECT_EQ(0, status) << out;
    std::ofstream(site + "/pw") << ClickHouseServer::kPassword << "\n";
    chmod((site + "/pw").c_str(), 0600);
    std::ofstream(site + "/machine.ini", std::ios::app)
        << "\n[ClickHouse]\nUrl=" << shard.url() << "\nUser=" << ClickHouseServer::kUser
        << "\nPasswordFile=pw\nCluster=" << ClickHouseServer::kCluster << "\n";
    return site;
  }

  static std::string Tool(const std::string& site, const std::string& args, int* status) {
    return RunCommand("TARVELLE_MACHINE='" + site + "/machine.ini' " + std::string(TARVELLE_CLI) +
                          " " + args + " 2>&1",
                      status);
  }

  std::vector<std::unique_ptr<ClickHouseServer>> servers_;
  std::string dir_;
  TimeLimit limit_{std::chrono::seconds(240), "the cluster test"};
};

// The local reports of the sites as one: products of one key together,
// names and running users told apart by site, hours, hourly names and the
// seats owned added, the seats' use measured again on the sums.
json Together(const std::map<std::string, json>& reports) {
  json all = {{"users", 0}, {"computers", 0}};
  std::map<std::string, json> products;
  for (const auto& [site, r] : reports) {
    all["days"] = r["days"];
    all["start"] = r["start"];
    all["end"] = r["end"];
    all["users"] = all["users"].get<int>() + r["users"].get<int>();
    all["computers"] = all["computers"].get<int>() + r["computers"].get<int>();
    for (json p : r["products"]) {
      json& t = products[p["description"]];
      if (t.is_null()) {
        t = p;
        t["names"] = json::array();
        t["running"] = json::array();
        t["hours"] = 0.0;
        t["hourly"] = std::vector<long>(p["hourly"].size(), 0);
        t["seats"] = nullptr;
      }
      if (!p["seats"].is_null()) {
        const long before = t["seats"].is_null() ? 0 : t["seats"]["owned"].get<long>();
        t["seats"] = {{"owned", before + p["seats"]["owned"].get<long>()}};
      }
      for (json n : p["names"]) {
        n["key"] = site + ":" + n["key"].get<std::string>();
        t["names"].push_back(n);
      }
      for (const json& k : p["running"]) t["running"].push_back(site + ":" + k.get<std::string>());
      t["hours"] = t["hours"].get<double>() + p["hours"].get<double>();
      for (size_t h = 0; h < p["hourly"].size(); ++h) {
        t["hourly"][h] = t["hourly"][h].get<long>() + p["hourly"][h].get<long>();
      }
    }
  }
  for (auto& [description, t] : products) {
    std::vector<long> hourly = t["hourly"];
    t["peak"] = hourly.empty() ? 0 : *std::max_element(hourly.begin(), hourly.end());
    for (size_t d = 0; d < t["daily_peak"].size(); ++d) {
      t["daily_peak"][d] = *std::max_element(hourly.begin() + 24 * d, hourly.begin() + 24 * d + 24);
    }
    if (!t["seats"].is_null()) {
      const long owned = t["seats"]["owned"], peak = t["peak"];
      long hours_above = 0, days_above = 0;
      for (size_t d = 0; d * 24 < hourly.size(); ++d) {
        const long above = std::count_if(hourly.begin() + 24 * d, hourly.begin() + 24 * d + 24,
                                         [&](long names) { return names > owned; });
        hours_above += above;
        days_above += above > 0;
      }
      t["seats"] = {{"owned", owned},
                    {"hours_above", hours_above},
                    {"days_above", days_above},
                    {"never_needed", std::max(0L, owned - peak)}};
    }
    std::vector<std::string> running = t["running"];
    std::sort(running.begin(), running.end());
    t["running"] = running;
  }
  all["products"] = products;
  return all;
}

// The report with products by description and names by key, so that two
// reports compare without regard to the order of equal hours.
json Keyed(json report) {
  std::map<std::string, json> products;
  for (json p : report["products"]) {
    std::map<std::string, json> names;
    for (const json& n : p["names"]) names[n["key"]] = n;
    p["names"] = names;
    products[p["description"]] = p;
  }
  report["products"] = products;
  return report;
}

TEST_F(ClickHouseClusterTest, EachSiteGoesToItsShardAndAllSitesReadTogether) {
  const std::string a = MakeSite("a", 12, 7, *servers_[0]);
  const std::string b = MakeSite("b", 16, 8, *servers_[1]);
  int status = 0;
  std::string out = Tool(a, "export --site NORTH", &status);
  ASSERT_EQ(0, status) << out;
  out = Tool(b, "export --site SOUTH", &status);
  ASSERT_EQ(0, status) << out;

  // Each shard holds its own site's rows only.
  EXPECT_EQ("NORTH\n", servers_[0]->Query("SELECT DISTINCT site FROM tarvelle.name_hours"));
  EXPECT_EQ("SOUTH\n", servers_[1]->Query("SELECT DISTINCT site FROM tarvelle.name_hours"));

  const json north = ClickHouseFields(json::parse(Tool(a, "report --json", &status)));
  const json south = ClickHouseFields(json::parse(Tool(b, "report --json", &status)));
  // One site through the Distributed tables, from the other site's shard.
  EXPECT_EQ(south, ClickHouseFields(
                       json::parse(Tool(a, "report --clickhouse --site SOUTH --json", &status))));
  EXPECT_EQ(north, ClickHouseFields(
                       json::parse(Tool(b, "report --clickhouse --site NORTH --json", &status))));

  json all = Keyed(
      ClickHouseFields(json::parse(Tool(b, "report --clickhouse --all-sites --json", &status))));
  ASSERT_EQ(0, status);
  json expected = Keyed(Together({{"NORTH", north}, {"SOUTH", south}}));
  // Hours are added in another order: equal up to rounding.
  for (auto& [description, p] : expected["products"].items()) {
    ASSERT_TRUE(all["products"].contains(description)) << description;
    EXPECT_NEAR(p["hours"].get<double>(), all["products"][description]["hours"].get<double>(),
                1e-9);
    p["hours"] = all["products"][description]["hours"];
  }
  EXPECT_EQ(expected, all);
}

}  // namespace
}  // namespace tarvelle::testing
