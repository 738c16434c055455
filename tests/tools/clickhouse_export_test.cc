// tarvelle export and report --clickhouse against a real clickhouse-server of
// the test's own: the report from ClickHouse equals the local one, a repeated
// export replaces, the event log is deduplicated, and every fault ends with
// one line, status 1 and the local files as they were.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "platform/record_log.h"
#include "support/clickhouse_report_fields.h"
#include "support/clickhouse_server.h"
#include "support/command_helpers.h"
#include "support/time_limit.h"

namespace tarvelle::testing {
namespace {

struct ToolRun {
  int status = -1;
  std::string out;
  std::string err;
};

class ClickHouseExportTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string why;
    auto servers = ClickHouseServer::Cluster(1, &why);
    if (!servers.empty()) server_ = std::move(servers[0]);
    why_ = why;
  }
  static void TearDownTestSuite() { server_.reset(); }

  void SetUp() override {
    if (!server_) GTEST_SKIP() << "no ClickHouse server: " << why_;
    char tmpl[] = "/tmp/tarvelle-export-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(tmpl));
    dir_ = tmpl;
    static int tests = 0;
    database_ = "t" + std::to_string(++tests);
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  // A demonstration network in dir_/name whose [ClickHouse] section names
  // url (the test's server when empty) and a password file of mode 0600.
  std::string MakeSite(const std::string& name, const std::string& url = "",
                       const std::string& password = ClickHouseServer::kPassword,
                       const std::string& extra = "") {
    const std::string site = dir_ + "/" + name;
    int status = 0;
    std::string out =
        RunCommand("env -u TARVELLE_MACHINE " + std::string(TARVELLE_CLI) + " demo '" + site +
                       "' --users 12 --set-up-only "
                       "--agent-seconds 0 2>&1",
                   &status);
    EXPECT_EQ(0, status) << out;
    std::ofstream(site + "/clickhouse.pw") << password << "\n";
    chmod((site + "/clickhouse.pw").c_str(), 0600);
    std::ofstream(site + "/machine.ini", std::ios::app)
        << "\n[ClickHouse]\nUrl=" << (url.empty() ? server_->url() : url)
        << "\nDatabase=" << database_ << "\nUser=" << ClickHouseServer::kUser
        << "\nPasswordFile=clickhouse.pw\nTimeout=3\n"
        << extra;
    return site;
  }

  static ToolRun Tool(const std::string& site, const std::string& args) {
    ToolRun r;
    const std::string err = site + "/stderr.txt";
    r.out = RunCommand("TARVELLE_MACHINE='" + site + "/machine.ini' " + std::string(TARVELLE_CLI) +
                           " " + args + " 2>'" + err + "'",
                       &r.status);
    r.err = ReadAll(err);
    std::remove(err.c_str());
    return r;
  }

  // Rows of each table once the replacing merges are done.
  std::map<std::string, std::string> Counts() const {
    std::map<std::string, std::string> counts;
    for (const char* t :
         {"products", "names", "name_hours", "name_days", "product_hours", "running", "events"}) {
      counts[t] = server_->Query("SELECT count() FROM " + database_ + "." + t + " FINAL");
    }
    return counts;
  }

  static std::unique_ptr<ClickHouseServer> server_;
  static std::string why_;
  std::string dir_;
  std::string database_;
  TimeLimit limit_{std::chrono::seconds(240),
                   ::testing::UnitTest::GetInstance()->current_test_info()->name()};
};

std::unique_ptr<ClickHouseServer> ClickHouseExportTest::server_;
std::string ClickHouseExportTest::why_;

// Every file below dir with its content.
std::map<std::string, std::string> Files(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
    if (e.is_regular_file()) files[e.path().string()] = ReadAll(e.path().string());
  }
  return files;
}

TEST_F(ClickHouseExportTest, ReportFromClickHouseEqualsTheLocalReportAndAnExportAgainReplaces) {
  const std::string site = MakeSite("a");
  ToolRun exported = Tool(site, "export");
  ASSERT_EQ(0, exported.status) << exported.err;
  EXPECT_NE(std::string::npos, exported.out.find("Exported site DEMONET to " + server_->url()));
  EXPECT_EQ(std::string::npos, exported.out.find(ClickHouseServer::kPassword));

  ToolRun local = Tool(site, "report --json --chart '" + site + "/local.svg'");
  ToolRun remote = Tool(site, "report --clickhouse --json --chart '" + site + "/remote.svg'");
  ASSERT_EQ(0, remote.status) << remote.err;
  EXPECT_EQ(ClickHouseFields(nlohmann::json::parse(local.out)),
            ClickHouseFields(nlohmann::json::parse(remote.out)));
  EXPECT_EQ(ReadAll(site + "/local.svg"), ReadAll(site + "/remote.svg"));
  // The table of products (to the per-product parts, which show last uses).
  const auto table = [](const std::string& out) {
    return out.substr(0, out.find("\n\n", out.find("\n\n") + 2));
  };
  const std::string local_table = table(Tool(site, "report").out);
  EXPECT_NE(std::string::npos, local_table.find("Seats"));
  EXPECT_EQ(local_table, table(Tool(site, "report --clickhouse --site DEMONET").out));
  // --product and --days narrow both alike.
  const std::string narrow = " --json --days 3 --product Ledger";
  const nlohmann::json local_narrow = nlohmann::json::parse(Tool(site, "report" + narrow).out);
  ASSERT_EQ(1u, local_narrow["products"].size());
  EXPECT_EQ(
      ClickHouseFields(local_narrow),
      ClickHouseFields(nlohmann::json::parse(Tool(site, "report --clickhouse" + narrow).out)));
  const std::map<std::string, std::string> once = Counts();
  EXPECT_NE("0\n", once.at("name_hours"));
  EXPECT_NE("0\n", once.at("running"));

  // A second export replaces every row of the first; the running users are
  // a snapshot per export, and the report reads the newest.
  ASSERT_EQ(0, Tool(site, "export").status);
  std::map<std::string, std::string> twice = Counts();
  EXPECT_EQ(std::to_string(2 * std::stoi(once.at("running"))) + "\n", twice.at("running"));
  twice["running"] = once.at("running");
  EXPECT_EQ(once, twice);
  EXPECT_EQ(ClickHouseFields(nlohmann::json::parse(Tool(site, "report --json").out)),
            ClickHouseFields(nlohmann::json::parse(Tool(site, "report --clickhouse --json").out)));
}

TEST_F(ClickHouseExportTest, TheSameEventLogExportedTwiceAddsNothing) {
  const std::string site = MakeSite("a");
  // Two identical records are two events; texts come from code page 1252.
  const std::vector<std::string> records = {"01008|65A00000||Editor(Sales)|PC-7|ANN|",
                                            "01008|65A00000||Editor(Sales)|PC-7|ANN|",
                                            "01009|65A00010||Caf\xe9\t\"x\"|PC\\7|B'OB|rest\nmore"};
  for (const std::string& r : records) {
    ASSERT_TRUE(platform::AppendRecord(site + "/events.log", r).ok());
  }
  ASSERT_EQ(0, Tool(site, "export").status);
  ASSERT_EQ(0, Tool(site, "export").status);
  // The collection logs events too: every record of the log is there once.
  std::vector<std::string> logged;
  platform::RecordLogReader reader(site + "/events.log");
  ASSERT_TRUE(reader.ReadNew(&logged).ok());
  ASSERT_GT(logged.size(), records.size());
  EXPECT_EQ(std::to_string(logged.size()) + "\n",
            server_->Query("SELECT count() FROM " + database_ + ".events FINAL"));
  EXPECT_EQ("0\t\xc3\xa9\\t\"x\"\tPC\\\\7\tB\\'OB\n",
            server_->Query("SELECT occurrence, substring(product, 4), computer, user FROM " +
                           database_ + ".events FINAL WHERE code = 1009"));
  EXPECT_EQ("0\n1\n", server_->Query("SELECT occurrence FROM " + database_ +
                                     ".events FINAL WHERE code = 1008 ORDER BY occurrence"));
}

// An agent whose meter file cannot be read fails the export as it fails the
// report: after the rest of the site is written, with the agent named.
TEST_F(ClickHouseExportTest, AnAgentThatCouldNotBeReadFailsTheExportAfterItIsWritten) {
  const std::string site = MakeSite("a");
  const std::string ann = site + "/F/TARVELLE/WSAGENT/WINUSER/_ANN/WSAGENT.MET";
  ASSERT_EQ(0, unlink(ann.c_str()));
  ASSERT_EQ(0, mkfifo(ann.c_str(), 0644));
  ToolRun r = Tool(site, "export");
  EXPECT_EQ(1, WEXITSTATUS(r.status)) << r.err;
  EXPECT_NE(std::string::npos, r.out.find("Exported site DEMONET")) << r.out;
  EXPECT_NE(std::string::npos, r.err.find("WINUSER\\_ANN\\WSAGENT.MET: ")) << r.err;
  EXPECT_NE(std::string::npos, r.err.find("tarvelle: the data of 1 agent could not be read"))
      << r.err;
  EXPECT_EQ("1\n", server_->Query("SELECT count() FROM " + database_ + ".exports"));
  ToolRun remote = Tool(site, "report --clickhouse --json");
  ASSERT_EQ(0, remote.status) << remote.err;
  EXPECT_NE(std::string::npos, remote.out.find("Mail Client"));
}

// A port where the kernel takes connections that nobody ever answers.
struct SilentServer {
  SilentServer() {
    fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(fd, 16);
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
  }
  ~SilentServer() { close(fd); }
  int fd = -1;
  int port = 0;
};

TEST_F(ClickHouseExportTest, FaultsEndWithOneLineStatusOneAndTheLocalFilesAsTheyWere) {
  SilentServer silent;
  const std::string nobody = "http://127.0.0.1:" + std::to_string(FreeLoopbackPort()) + "/";
  const std::string quiet = "http://127.0.0.1:" + std::to_string(silent.port) + "/";
  // A table of the schema's name with other columns.
  server_->Query("CREATE DATABASE IF NOT EXISTS " + database_);
  server_->Query("CREATE TABLE " + database_ +
                 ".names (site String, name String) ENGINE = MergeTree ORDER BY site");
  struct Case {
    const char* name;
    std::string url;
    std::string password;
    std::string expected;  // in the line, after the server's URL
  };
  const Case cases[] = {
      {"no server", nobody, ClickHouseServer::kPassword, "cannot connect"},
      {"no answer", quiet, ClickHouseServer::kPassword, "no answer"},
      {"wrong password", server_->url(), "not it", "Wrong password"},
      {"another shape", server_->url(), ClickHouseServer::kPassword,
       database_ + ".names: has the columns (site String, name String) where"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string site = MakeSite(c.name, c.url, c.password);
    const auto before = Files(site);
    for (const char* command : {"export", "report --clickhouse --json"}) {
      ToolRun r = Tool(site, command);
      EXPECT_EQ(1, WEXITSTATUS(r.status)) << command;
      EXPECT_EQ(0, r.err.rfind("tarvelle: ClickHouse at " + c.url + ", table ", 0)) << r.err;
      EXPECT_NE(std::string::npos, r.err.find(c.expected)) << r.err;
      EXPECT_EQ(r.err.size() - 1, r.err.find('\n')) << r.err;
      EXPECT_EQ(std::string::npos, (r.out + r.err).find(ClickHouseServer::kPassword));
      EXPECT_EQ(std::string::npos, (r.out + r.err).find(c.password));
    }
    EXPECT_EQ(before, Files(site));
  }

  // A password file others may read is refused before any connection.
  const std::string site = MakeSite("open password", server_->url());
  chmod((site + "/clickhouse.pw").c_str(), 0644);
  ToolRun r = Tool(site, "export");
  EXPECT_EQ(1, WEXITSTATUS(r.status));
  EXPECT_EQ("tarvelle: ClickHouse password file " + site +
                "/clickhouse.pw: others may read or write it; chmod 600 it\n",
            r.err);
  // And a password in the URL is never taken nor repeated.
  r = Tool(site, "export --clickhouse http://metering:secret@127.0.0.1:1/");
  EXPECT_EQ(1, WEXITSTATUS(r.status));
  EXPECT_EQ(std::string::npos, r.err.find("secret")) << r.err;
}

// Forwards the export's requests to the server and kills the server when
// the export begins on the table named, as a crash in the middle would.
class KillingProxy {
 public:
  KillingProxy(ClickHouseServer& server, std::string table) {
    http_.Post("/", [&server, table](const httplib::Request& req, httplib::Response& res) {
      const std::string query = req.get_param_value("query");
      if (query.find("INSERT INTO") != std::string::npos &&
          query.find("." + table + " ") != std::string::npos) {
        server.Kill();
      }
      httplib::Client c("127.0.0.1", server.http_port());
      httplib::Headers headers = {{"Authorization", req.get_header_value("Authorization")}};
      std::string target = "/";
      if (!query.empty()) {
        target += "?query=";
        for (unsigned char ch : query) {
          char hex[4];
          std::snprintf(hex, sizeof hex, "%%%02X", ch);
          target += std::isalnum(ch) ? std::string(1, static_cast<char>(ch)) : std::string(hex);
        }
      }
      auto answer = c.Post(target.c_str(), headers, req.body, "text/plain");
      if (!answer) {
        res.status = 503;
        res.set_content("the server is gone", "text/plain");
        return;
      }
      res.status = answer->status;
      res.set_content(answer->body, "text/plain");
    });
    port_ = http_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { http_.listen_after_bind(); });
  }
  ~KillingProxy() {
    http_.stop();
    thread_.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

 private:
  httplib::Server http_;
  int port_ = 0;
  std::thread thread_;
};

TEST_F(ClickHouseExportTest, AnExportCutByACrashIsCompletedByTheNext) {
  const std::map<std::string, std::string> clean = [&] {
    // As many collections as the cut site has, so as many events.
    const std::string site = MakeSite("clean");
    EXPECT_EQ(0, Tool(site, "report").status);
    EXPECT_EQ(0, Tool(site, "export").status);
    return Counts();
  }();
  database_ += "_cut";
  const std::string site = MakeSite("cut");
  {
    KillingProxy proxy(*server_, "name_days");
    ToolRun cut = Tool(site, "export --clickhouse " + proxy.url());
    EXPECT_EQ(1, WEXITSTATUS(cut.status));
    EXPECT_NE(std::string::npos, cut.err.find("table " + database_ + ".name_days: ")) << cut.err;
  }
  ASSERT_TRUE(server_->Start());
  // Part of the export arrived; the site has no complete export yet.
  EXPECT_NE("0\n", server_->Query("SELECT count() FROM " + database_ + ".names"));
  EXPECT_EQ("0\n", server_->Query("SELECT count() FROM " + database_ + ".exports"));
  ToolRun again = Tool(site, "export");
  ASSERT_EQ(0, again.status) << again.err;
  EXPECT_EQ(clean, Counts());
  EXPECT_EQ(ClickHouseFields(nlohmann::json::parse(Tool(site, "report --json").out)),
            ClickHouseFields(nlohmann::json::parse(Tool(site, "report --clickhouse --json").out)));
}

}  // namespace
}  // namespace tarvelle::testing
