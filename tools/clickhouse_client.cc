#include "tools/clickhouse_client.h"

#include <cctype>
#include <utility>

#include <httplib.h>

namespace tarvelle::tools {
namespace {

bool IsIdentifier(std::string_view name) {
  if (name.empty() || name.size() > 64) return false;
  for (char c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
  }
  return !std::isdigit(static_cast<unsigned char>(name[0]));
}

// The first line of a server's message, without trailing blanks, at most
// 300 bytes: errors stay on one line.
std::string OneLine(std::string_view text) {
  size_t end = text.find_first_of("\r\n");
  std::string line(text.substr(0, end == std::string_view::npos ? text.size() : end));
  while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
  if (line.size() > 300) line = line.substr(0, 297) + "...";
  return line.empty() ? "an empty answer" : line;
}

std::string UrlEncode(std::string_view text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char ch : text) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

}  // namespace

std::string TsvEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string TsvUnescape(std::string_view field) {
  std::string out;
  out.reserve(field.size());
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] != '\\' || i + 1 == field.size()) {
      out += field[i];
      continue;
    }
    char c = field[++i];
    switch (c) {
      case 't':
        out += '\t';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case '0':
        out += '\0';
        break;
      case 'b':
        out += '\b';
        break;
      case 'f':
        out += '\f';
        break;
      case 'a':
        out += '\a';
        break;
      case 'v':
        out += '\v';
        break;
      default:
        out += c;  // \\ \' and any other escaped byte stand for themselves
    }
  }
  return out;
}

std::vector<std::vector<std::string>> ParseTsv(std::string_view text) {
  std::vector<std::vector<std::string>> rows;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    std::vector<std::string> fields;
    size_t start = 0;
    while (true) {
      size_t tab = line.find('\t', start);
      fields.push_back(TsvUnescape(line.substr(
          start, tab == std::string_view::npos ? std::string_view::npos : tab - start)));
      if (tab == std::string_view::npos) break;
      start = tab + 1;
    }
    rows.push_back(std::move(fields));
    pos = end + 1;
  }
  return rows;
}

std::string SqlQuote(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\\' || c == '\'') out += '\\';
    if (c == '\0') {
      out += "\\0";
      continue;
    }
    out += c;
  }
  return out + "'";
}

ClickHouseClient::ClickHouseClient(ClickHouseTarget target) : target_(std::move(target)) {
  const std::string& url = target_.url;
  auto bad = [&](const std::string& why) {
    // A URL with credentials in it is not repeated.
    std::string shown = url.find('@') == std::string::npos ? url : "the URL";
    return ClickHouseError("ClickHouse URL " + shown + ": " + why);
  };
  const std::string scheme = "http://";
  if (url.compare(0, scheme.size(), scheme) != 0) {
    throw bad(url.compare(0, 8, "https://") == 0
                  ? "https is not supported; use http on a trusted network"
                  : "it must start with http://");
  }
  std::string rest = url.substr(scheme.size());
  std::string authority = rest.substr(0, rest.find_first_of("/?#"));
  std::string path = rest.substr(authority.size());
  if (authority.find('@') != std::string::npos) {
    throw bad(
        "give the user in [ClickHouse] User and the password in PasswordFile, not in the URL");
  }
  if (!path.empty() && path != "/") throw bad("it must name no path");
  std::string port;
  if (!authority.empty() && authority[0] == '[') {
    size_t close = authority.find(']');
    if (close == std::string::npos) throw bad("an IPv6 address must end with ]");
    host_ = authority.substr(1, close - 1);
    if (close + 1 < authority.size()) {
      if (authority[close + 1] != ':') throw bad("a port must follow ':'");
      port = authority.substr(close + 2);
    }
  } else {
    size_t colon = authority.find(':');
    host_ = authority.substr(0, colon);
    if (colon != std::string::npos) port = authority.substr(colon + 1);
  }
  if (host_.empty()) throw bad("it names no host");
  if (!port.empty()) {
    if (port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos ||
        std::stoi(port) < 1 || std::stoi(port) > 65535) {
      throw bad("the port must be a number from 1 to 65535");
    }
    port_ = std::stoi(port);
  }
  if (!IsIdentifier(target_.database)) {
    throw bad("the database name must be letters, digits and _ (" + target_.database + ")");
  }
  if (!target_.cluster.empty() && !IsIdentifier(target_.cluster)) {
    throw bad("the cluster name must be letters, digits and _ (" + target_.cluster + ")");
  }
  if (target_.timeout_seconds < 1) target_.timeout_seconds = 1;
  http_ = std::make_unique<httplib::Client>(host_, port_);
  http_->set_connection_timeout(target_.timeout_seconds, 0);
  http_->set_read_timeout(target_.timeout_seconds, 0);
  http_->set_write_timeout(target_.timeout_seconds, 0);
  http_->set_keep_alive(true);
  if (!target_.user.empty() || !target_.password.empty()) {
    http_->set_basic_auth(target_.user.empty() ? "default" : target_.user, target_.password);
  }
}

ClickHouseClient::~ClickHouseClient() = default;

std::string ClickHouseClient::Qualified(std::string_view table) const {
  return target_.database + "." + std::string(table);
}

std::string ClickHouseClient::Post(const std::string& path_and_query, const std::string& body,
                                   std::string_view table) {
  auto fail = [&](const std::string& why) {
    return ClickHouseError(
        "ClickHouse at " + target_.url +
        (table.empty() ? ", database " + target_.database : ", table " + Qualified(table)) + ": " +
        why);
  };
  httplib::Result res = http_->Post(path_and_query.c_str(), body, "text/plain; charset=UTF-8");
  if (!res) {
    httplib::Error e = res.error();
    std::string why = e == httplib::Error::Connection ? "cannot connect (refused or unreachable)"
                      : e == httplib::Error::Read     ? "no answer (timed out or connection lost)"
                      : e == httplib::Error::Write    ? "connection lost while sending"
                                                      : httplib::to_string(e);
    throw fail(why);
  }
  if (res->status != 200) {
    throw fail("HTTP " + std::to_string(res->status) + ": " + OneLine(res->body));
  }
  return std::move(res->body);
}

std::string ClickHouseClient::Query(const std::string& sql, std::string_view table) {
  return Post("/", sql, table);
}

std::vector<std::vector<std::string>> ClickHouseClient::Select(const std::string& sql,
                                                               std::string_view table) {
  return ParseTsv(Query(sql + " FORMAT TabSeparated", table));
}

void ClickHouseClient::Insert(std::string_view table, const std::string& columns,
                              const std::string& rows) {
  if (rows.empty()) return;
  std::string query = "INSERT INTO " + Qualified(table) + " (" + columns + ") FORMAT TabSeparated";
  Post("/?query=" + UrlEncode(query), rows, table);
}

}  // namespace tarvelle::tools
