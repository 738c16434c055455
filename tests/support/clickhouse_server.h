// A ClickHouse server of its own for a test: clickhouse-server started on
// 127.0.0.1 on free ports, with its configuration and data in a temporary
// directory, stopped (and the directory removed) at the end. Servers made
// for one cluster know each other as the shards of the cluster "sites".
//
//   auto servers = ClickHouseServer::Cluster(2);   // empty when it cannot start
//   servers[0]->url();                              // "http://127.0.0.1:40123/"
#ifndef TARVELLE_TESTS_SUPPORT_CLICKHOUSE_SERVER_H_
#define TARVELLE_TESTS_SUPPORT_CLICKHOUSE_SERVER_H_

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

namespace tarvelle::testing {

class ClickHouseServer {
 public:
  static constexpr const char* kUser = "metering";
  static constexpr const char* kPassword = "pa$$ w\\ord";
  static constexpr const char* kCluster = "sites";

  // count servers, each a shard of kCluster; empty (with the reason in
  // *why) when clickhouse-server is missing or does not start.
  static std::vector<std::unique_ptr<ClickHouseServer>> Cluster(int count, std::string* why);
  ~ClickHouseServer();

  std::string url() const { return "http://127.0.0.1:" + std::to_string(http_port_) + "/"; }
  int http_port() const { return http_port_; }
  int tcp_port() const { return tcp_port_; }
  // Runs a query as kUser; the answer's body, or "ERROR: ..." on failure.
  std::string Query(const std::string& sql) const;
  // Kills the server at once (SIGKILL), as a crash would.
  void Kill();
  // Starts it again on the same ports and data. False when it did not come up.
  bool Start();

 private:
  ClickHouseServer() = default;
  std::string dir_;
  int http_port_ = 0;
  int tcp_port_ = 0;
  pid_t pid_ = -1;
};

// A free TCP port of 127.0.0.1 (nothing listens on it when this returns).
int FreeLoopbackPort();

}  // namespace tarvelle::testing

#endif  // TARVELLE_TESTS_SUPPORT_CLICKHOUSE_SERVER_H_
