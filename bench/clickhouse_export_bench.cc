// The export to ClickHouse and the report from it, against a
// clickhouse-server of the benchmark's own on 127.0.0.1 (skipped when none
// starts).
//
// BM_ExportNetwork: the rows of the 2,000-agent x 20-record network
// (collected once beforehand) made and inserted by the export, against
// clickhouse-client inserting the same rows from files, timed in turn in the
// same run. Counters: export_ns, client_ns, rows and ratio = export / client.
//
// BM_ReportAllSites: report --all-sites over 20 sites of that network (its
// rows exported under 20 site names) against the local report of one site
// (BuildUsageReport on the collected database), in the same run. Counters:
// all_sites_ns, local_ns, ratio_per_site = all_sites / 20 / local.
#include <benchmark/benchmark.h>

#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "bench/bench_network.h"
#include "tests/support/clickhouse_server.h"
#include "tools/clickhouse_report.h"
#include "tools/clickhouse_schema.h"
#include "tools/usage_report.h"
#include "tools/usage_rows.h"

namespace {

using namespace tarvelle::bench;
using tarvelle::testing::ClickHouseServer;
namespace tools = tarvelle::tools;

struct Bench {
  Bench() : net(2000, 20, 300) {
    std::string why;
    auto servers = ClickHouseServer::Cluster(1, &why);
    if (servers.empty()) return;
    server = std::move(servers[0]);
    dir = "/tmp/tarvelle-bench-" + std::to_string(server->http_port());
    std::string mk = "mkdir -p " + dir;
    if (std::system(mk.c_str()) != 0) return;
    // clickhouse-client reads its user and password from a file, not the
    // command line.
    std::ofstream(dir + "/client.xml")
        << "<config><user>" << ClickHouseServer::kUser << "</user><password>"
        << ClickHouseServer::kPassword << "</password></config>\n";
  }
  ~Bench() {
    std::string rm = "rm -rf " + dir;
    if (!dir.empty() && std::system(rm.c_str()) != 0) std::perror("rm");
  }
  tools::ClickHouseClient Client(const std::string& database) {
    tools::ClickHouseTarget t;
    t.url = server->url();
    t.database = database;
    t.user = ClickHouseServer::kUser;
    t.password = ClickHouseServer::kPassword;
    t.timeout_seconds = 300;
    return tools::ClickHouseClient(t);
  }
  Network net;
  std::unique_ptr<ClickHouseServer> server;
  std::string dir;
};

tools::TableRows Rows(Network& net, const std::string& site, uint64_t version) {
  tarvelle::platform::ScopedLibraryContext use(&net.platform().context);
  int users = 0, computers = 0;
  tools::ExportStamp stamp{site, version, kNow};
  tools::TableRows rows = tools::UsageRows(net.db(), stamp, &users, &computers);
  rows["exports"] = {tools::ExportRow(stamp, users, computers)};
  return rows;
}

void BM_ExportNetwork(benchmark::State& state) {
  Bench b;
  if (!b.server) return state.SkipWithError("no clickhouse-server");
  double exported = 0, client = 0;
  size_t rows_total = 0;
  uint64_t version = 0;
  for (auto _ : state) {
    ++version;
    tools::ClickHouseClient ours = b.Client("ours");
    tools::EnsureClickHouseTables(ours, true);
    auto t0 = Clock::now();
    tools::TableRows rows = Rows(b.net, "NET1", version);
    rows_total = tools::InsertTableRows(ours, rows);
    auto t1 = Clock::now();
    // The same rows from files through clickhouse-client, into tables of
    // the same shape.
    tools::ClickHouseClient theirs = b.Client("theirs");
    tools::EnsureClickHouseTables(theirs, true);
    std::string command;
    for (const auto& [table, lines] : rows) {
      if (lines.empty()) continue;
      const std::string file = b.dir + "/" + table + ".tsv";
      std::ofstream out(file, std::ios::binary);
      for (const std::string& line : lines) out << line;
      command += "clickhouse-client --config-file=" + b.dir + "/client.xml --port " +
                 std::to_string(b.server->tcp_port()) + " --query 'INSERT INTO theirs." + table +
                 " (" + tools::ClickHouseTableNamed(table).ColumnList() +
                 ") FORMAT TabSeparated' < " + file + " && ";
    }
    command += "true";
    auto t2 = Clock::now();
    if (std::system(command.c_str()) != 0) return state.SkipWithError("clickhouse-client failed");
    auto t3 = Clock::now();
    state.SetIterationTime(Seconds(t0, t1));
    exported += Seconds(t0, t1);
    client += Seconds(t2, t3);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["export_ns"] = benchmark::Counter(exported * 1e9 / n);
  state.counters["client_ns"] = benchmark::Counter(client * 1e9 / n);
  state.counters["rows"] = benchmark::Counter(static_cast<double>(rows_total));
  state.counters["ratio"] = benchmark::Counter(exported / client);
}
BENCHMARK(BM_ExportNetwork)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_ReportAllSites(benchmark::State& state) {
  constexpr int kSites = 20;
  Bench b;
  if (!b.server) return state.SkipWithError("no clickhouse-server");
  tools::ClickHouseClient client = b.Client("sites");
  tools::EnsureClickHouseTables(client, true);
  for (int s = 0; s < kSites; ++s) {
    tools::InsertTableRows(client, Rows(b.net, "SITE" + std::to_string(s), 1));
  }
  double all = 0, local = 0;
  size_t products = 0;
  for (auto _ : state) {
    tarvelle::platform::ScopedLibraryContext use(&b.net.platform().context);
    auto t0 = Clock::now();
    tools::UsageReport everyone = tools::ReadClickHouseReport(client, {}, kNow);
    auto t1 = Clock::now();
    tools::UsageReport one = tools::BuildUsageReport(b.net.db(), kNow);
    auto t2 = Clock::now();
    products = everyone.products.size() + one.products.size();
    state.SetIterationTime(Seconds(t0, t1));
    all += Seconds(t0, t1);
    local += Seconds(t1, t2);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["all_sites_ns"] = benchmark::Counter(all * 1e9 / n);
  state.counters["local_ns"] = benchmark::Counter(local * 1e9 / n);
  state.counters["ratio_per_site"] = benchmark::Counter(all / kSites / local);
  state.counters["products"] = benchmark::Counter(static_cast<double>(products));
}
BENCHMARK(BM_ReportAllSites)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
