// A client of a ClickHouse server over its HTTP interface: queries that
// answer TabSeparated text and inserts of TabSeparated rows. Every failure
// (refused, timed out, an error answered) throws ClickHouseError with one
// line that names the server and the table; the password travels only in
// the Authorization header and is never part of a message.
#ifndef TARVELLE_TOOLS_CLICKHOUSE_CLIENT_H_
#define TARVELLE_TOOLS_CLICKHOUSE_CLIENT_H_

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace httplib {
class Client;
}

namespace tarvelle::tools {

class ClickHouseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Where and how to reach the server.
struct ClickHouseTarget {
  std::string url;  // "http://host:port/"; no user or password in it
  std::string database = "tarvelle";
  std::string user;      // empty: the server's default user
  std::string password;  // read from the PasswordFile, never from a command line
  std::string cluster;   // the server's remote_servers cluster; empty: one server
  int timeout_seconds = 30;
};

// TabSeparated escaping of one field (backslash, tab, line feed, carriage
// return, NUL), and its inverse for the fields of an answer.
std::string TsvEscape(std::string_view text);
std::string TsvUnescape(std::string_view field);
// An answer's lines split into unescaped fields.
std::vector<std::vector<std::string>> ParseTsv(std::string_view text);
// A string literal of ClickHouse SQL.
std::string SqlQuote(std::string_view text);

class ClickHouseClient {
 public:
  // Checks the URL (http, a host, an optional port; no credentials in it)
  // and the database's and cluster's names. Throws ClickHouseError.
  explicit ClickHouseClient(ClickHouseTarget target);
  ~ClickHouseClient();
  ClickHouseClient(const ClickHouseClient&) = delete;
  ClickHouseClient& operator=(const ClickHouseClient&) = delete;

  const ClickHouseTarget& target() const { return target_; }
  // "database.table".
  std::string Qualified(std::string_view table) const;

  // Runs sql; table names the table an error is reported against. Returns
  // the answer's body.
  std::string Query(const std::string& sql, std::string_view table);
  // Runs sql and parses its TabSeparated answer.
  std::vector<std::vector<std::string>> Select(const std::string& sql, std::string_view table);
  // Inserts rows (TabSeparated lines, each ending with a line feed) into
  // database.table with the given column list.
  void Insert(std::string_view table, const std::string& columns, const std::string& rows);

 private:
  std::string Post(const std::string& path_and_query, const std::string& body,
                   std::string_view table);

  ClickHouseTarget target_;
  std::string host_;
  int port_ = 8123;
  std::unique_ptr<httplib::Client> http_;
};

}  // namespace tarvelle::tools

#endif  // TARVELLE_TOOLS_CLICKHOUSE_CLIENT_H_
