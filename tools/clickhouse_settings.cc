#include "tools/clickhouse_settings.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/ini_file.h"
#include "platform/library_context.h"
#include "platform/machine_profile.h"

namespace tarvelle::tools {
namespace {

constexpr size_t kMaxTextBytes = 1 << 20;

// Reads a host file of at most kMaxTextBytes without waiting on what is not
// a regular file, and unless follow without following a link. Returns false
// with errno set.
bool ReadSmallFile(const std::string& path, bool follow, struct stat* st, std::string* text) {
  int fd = ::open(path.c_str(), O_RDONLY | (follow ? 0 : O_NOFOLLOW) | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ::fstat(fd, st) == 0;
  if (ok && (!S_ISREG(st->st_mode) || static_cast<size_t>(st->st_size) > kMaxTextBytes)) {
    errno = S_ISREG(st->st_mode) ? EFBIG : EINVAL;
    ok = false;
  }
  char buf[4096];
  while (ok) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    text->append(buf, static_cast<size_t>(n));
    if (text->size() > kMaxTextBytes) {
      errno = EFBIG;
      ok = false;
    }
  }
  int saved = errno;
  ::close(fd);
  errno = saved;
  return ok;
}

std::string Relative(const std::string& path, const std::string& source) {
  if (path.empty() || path[0] == '/' || source.empty()) return path;
  size_t slash = source.rfind('/');
  return slash == std::string::npos ? path : source.substr(0, slash + 1) + path;
}

}  // namespace

std::string ReadPasswordFile(const std::string& host_path) {
  struct stat st {};
  std::string text;
  if (!ReadSmallFile(host_path, false, &st, &text)) {
    int e = errno;
    throw ClickHouseError("ClickHouse password file " + host_path + ": " +
                          (e == ELOOP    ? "is a symbolic link"
                           : e == EINVAL ? "is not a regular file"
                                         : std::strerror(e)));
  }
  if (st.st_uid != ::geteuid()) {
    throw ClickHouseError("ClickHouse password file " + host_path +
                          ": belongs to another user; it must be this user's own");
  }
  if ((st.st_mode & 077) != 0) {
    throw ClickHouseError("ClickHouse password file " + host_path +
                          ": others may read or write it; chmod 600 it");
  }
  size_t end = text.find_first_of("\r\n");
  return end == std::string::npos ? text : text.substr(0, end);
}

ClickHouseTarget ReadClickHouseTarget(const std::string& url_override) {
  const platform::MachineProfile* profile = platform::LibraryContext::Current().platform().profile;
  const std::string source = profile != nullptr ? profile->source : "";
  platform::IniFile ini;
  if (!source.empty()) {
    struct stat st {};
    std::string text;
    // The profile is read as the library reads it, through a link too.
    if (!ReadSmallFile(source, true, &st, &text)) {
      throw ClickHouseError("cannot read the machine profile " + source + ": " +
                            std::strerror(errno));
    }
    ini = platform::IniFile::Parse(text);
  }
  ClickHouseTarget t;
  t.url = url_override.empty() ? ini.GetString("ClickHouse", "Url", "") : url_override;
  if (t.url.empty()) {
    throw ClickHouseError(
        "no ClickHouse server: give --clickhouse URL or Url in the [ClickHouse] "
        "section of the machine profile" +
        (source.empty() ? std::string() : " " + source));
  }
  t.database = ini.GetString("ClickHouse", "Database", "tarvelle");
  t.user = ini.GetString("ClickHouse", "User", "");
  t.cluster = ini.GetString("ClickHouse", "Cluster", "");
  t.timeout_seconds = ini.GetInt("ClickHouse", "Timeout", 30);
  std::string password_file = ini.GetString("ClickHouse", "PasswordFile", "");
  if (!password_file.empty()) t.password = ReadPasswordFile(Relative(password_file, source));
  return t;
}

}  // namespace tarvelle::tools
