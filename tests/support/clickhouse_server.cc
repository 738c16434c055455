#include "support/clickhouse_server.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include <httplib.h>

namespace tarvelle::testing {
namespace {

constexpr const char* kServer = "/usr/sbin/clickhouse-server";

std::string XmlText(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '&')
      out += "&amp;";
    else if (c == '<')
      out += "&lt;";
    else
      out += c;
  }
  return out;
}

}  // namespace

int FreeLoopbackPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0) {
    port = ntohs(a.sin_port);
  }
  ::close(fd);
  return port;
}

std::vector<std::unique_ptr<ClickHouseServer>> ClickHouseServer::Cluster(int count,
                                                                         std::string* why) {
  std::vector<std::unique_ptr<ClickHouseServer>> servers;
  if (::access(kServer, X_OK) != 0) {
    *why = std::string(kServer) + " is not installed (scripts/install-deps.sh installs it)";
    return {};
  }
  std::string shards;
  for (int i = 0; i < count; ++i) {
    std::unique_ptr<ClickHouseServer> s(new ClickHouseServer);
    char tmpl[] = "/tmp/tarvelle-clickhouse-XXXXXX";
    if (::mkdtemp(tmpl) == nullptr) {
      *why = "cannot make a temporary directory";
      return {};
    }
    s->dir_ = tmpl;
    s->http_port_ = FreeLoopbackPort();
    s->tcp_port_ = FreeLoopbackPort();
    shards += "<shard><replica><host>127.0.0.1</host><port>" + std::to_string(s->tcp_port_) +
              "</port><user>" + kUser + "</user><password>" + XmlText(kPassword) +
              "</password></replica></shard>";
    servers.push_back(std::move(s));
  }
  for (auto& s : servers) {
    const std::string& d = s->dir_;
    std::ofstream(d + "/config.xml")
        << "<?xml version=\"1.0\"?>\n<yandex>\n"
        << "<logger><level>warning</level><log>" << d << "/server.log</log><errorlog>" << d
        << "/error.log</errorlog><console>0</console></logger>\n"
        << "<listen_host>127.0.0.1</listen_host>\n"
        << "<http_port>" << s->http_port_ << "</http_port><tcp_port>" << s->tcp_port_
        << "</tcp_port>\n"
        << "<path>" << d << "/data/</path><tmp_path>" << d << "/tmp/</tmp_path>\n"
        << "<user_files_path>" << d << "/user_files/</user_files_path>\n"
        << "<format_schema_path>" << d << "/format_schemas/</format_schema_path>\n"
        << "<users_config>" << d << "/users.xml</users_config>\n"
        << "<default_profile>default</default_profile><default_database>default</"
           "default_database>\n"
        << "<mark_cache_size>5368709</mark_cache_size><mlock_executable>false</mlock_executable>\n"
        << "<max_concurrent_queries>50</max_concurrent_queries>\n"
        << "<remote_servers><" << kCluster << ">" << shards << "</" << kCluster
        << "></remote_servers>\n</yandex>\n";
    std::ofstream(d + "/users.xml")
        << "<?xml version=\"1.0\"?>\n<yandex>\n<profiles><default></default></profiles>\n"
        << "<users><" << kUser << "><password>" << XmlText(kPassword) << "</password>"
        << "<networks><ip>127.0.0.1</ip><ip>::1</ip></networks><profile>default</profile>"
        << "<quota>default</quota></" << kUser << "></users>\n"
        << "<quotas><default></default></quotas>\n</yandex>\n";
    if (!s->Start()) {
      std::ifstream log(d + "/error.log");
      std::string line, last;
      while (std::getline(log, line)) last = line;
      *why = "clickhouse-server did not start: " + last;
      return {};
    }
  }
  return servers;
}

bool ClickHouseServer::Start() {
  pid_ = ::fork();
  if (pid_ == 0) {
    int out = ::open((dir_ + "/stdout.log").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    ::dup2(out, 1);
    ::dup2(out, 2);
    ::chdir(dir_.c_str());
    const std::string config = "--config-file=" + dir_ + "/config.xml";
    ::execl(kServer, kServer, config.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  if (pid_ < 0) return false;
  httplib::Client c("127.0.0.1", http_port_);
  c.set_connection_timeout(1, 0);
  for (int i = 0; i < 600; ++i) {
    auto res = c.Get("/ping");
    if (res && res->status == 200) return true;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  Kill();
  return false;
}

void ClickHouseServer::Kill() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
}

ClickHouseServer::~ClickHouseServer() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    int status = 0;
    for (int i = 0; i < 100 && ::waitpid(pid_, &status, WNOHANG) == 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    Kill();
  }
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

std::string ClickHouseServer::Query(const std::string& sql) const {
  httplib::Client c("127.0.0.1", http_port_);
  c.set_basic_auth(kUser, kPassword);
  c.set_read_timeout(60, 0);
  auto res = c.Post("/", sql, "text/plain");
  if (!res) return "ERROR: no answer";
  if (res->status != 200) return "ERROR: " + res->body;
  return res->body;
}

}  // namespace tarvelle::testing
