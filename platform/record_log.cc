#include "platform/record_log.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/eintr.h"
#include "platform/host_regular_file.h"

namespace tarvelle::platform {
namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Closes a descriptor when it goes out of scope.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

Status WriteAll(int fd, const char* data, size_t n, const std::string& path) {
  while (n > 0) {
    ssize_t done = RetryInterrupted([&] { return ::write(fd, data, n); });
    if (done < 0) return Status::FromErrno("write " + path, errno);
    data += done;
    n -= static_cast<size_t>(done);
  }
  return Status::OK();
}

}  // namespace

std::string EscapeRecord(std::string_view record) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(record.size());
  for (char c : record) {
    unsigned char u = static_cast<unsigned char>(c);
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (u < 0x20 || u == 0x7F) {
          out += "\\x";
          out += kHex[u >> 4];
          out += kHex[u & 15];
        } else {
          out += c;
        }
    }
  }
  return out;
}

std::string UnescapeRecord(std::string_view line) {
  std::string out;
  out.reserve(line.size());
  for (size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (c != '\\' || i + 1 >= line.size()) {
      out += c;
      continue;
    }
    char e = line[i + 1];
    switch (e) {
      case '\\':
        out += '\\';
        ++i;
        break;
      case 'n':
        out += '\n';
        ++i;
        break;
      case 'r':
        out += '\r';
        ++i;
        break;
      case 't':
        out += '\t';
        ++i;
        break;
      case 'x': {
        int hi = i + 2 < line.size() ? HexValue(line[i + 2]) : -1;
        int lo = i + 3 < line.size() ? HexValue(line[i + 3]) : -1;
        if (hi >= 0 && lo >= 0) {
          out += static_cast<char>(hi * 16 + lo);
          i += 3;
        } else {
          out += c;
        }
        break;
      }
      default:
        out += c;
    }
  }
  return out;
}

Status AppendRecord(const std::string& host_path, std::string_view record) {
  if (host_path.empty()) return Status::InvalidArgument("no log file");
  // Never through a symbolic link: a link planted as the log would let its
  // maker have the lines written wherever it points.
  int raw;
  Status opened =
      OpenRegularHostFile(host_path, O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW, host_path, &raw);
  if (!opened.ok()) return opened;
  Descriptor fd(raw);
  struct stat st;
  if (RetryInterrupted([&] { return ::flock(fd.get(), LOCK_EX); }) != 0) {
    return Status::FromErrno("lock " + host_path, errno);
  }
  std::string line;
  if (::fstat(fd.get(), &st) == 0 && st.st_size > 0) {
    char last = '\n';
    if (::pread(fd.get(), &last, 1, st.st_size - 1) == 1 && last != '\n') line += '\n';
  }
  line += EscapeRecord(record);
  line += '\n';
  Status s = WriteAll(fd.get(), line.data(), line.size(), host_path);
  if (s.ok() && ::fdatasync(fd.get()) != 0) s = Status::FromErrno("sync " + host_path, errno);
  ::flock(fd.get(), LOCK_UN);
  return s;
}

size_t TakeRecords(std::string* pending, bool* skipping, std::vector<std::string>* records) {
  size_t dropped = 0;
  size_t start = 0;
  for (;;) {
    size_t nl = pending->find('\n', start);
    if (nl == std::string::npos) break;
    if (*skipping) {
      *skipping = false;
      ++dropped;
    } else if (nl - start > kMaxRecordLine) {
      ++dropped;
    } else {
      size_t end = nl;
      if (end > start && (*pending)[end - 1] == '\r') --end;
      records->push_back(UnescapeRecord(std::string_view(*pending).substr(start, end - start)));
    }
    start = nl + 1;
  }
  pending->erase(0, start);
  if (*skipping) {
    pending->clear();
  } else if (pending->size() > kMaxRecordLine) {
    pending->clear();
    *skipping = true;
  }
  return dropped;
}

Status RecordLogReader::ReadNew(std::vector<std::string>* records, size_t max_bytes) {
  int raw;
  Status opened = OpenRegularHostFile(path_, O_RDONLY, path_, &raw);
  found_ = opened.ok();
  if (!opened.ok()) return opened.IsNotFound() ? Status::OK() : opened;
  Descriptor fd(raw);
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return Status::FromErrno("stat " + path_, errno);
  uint64_t size = static_cast<uint64_t>(st.st_size);
  uint64_t inode = static_cast<uint64_t>(st.st_ino);
  if (size < offset_ || (offset_ > 0 && inode != inode_)) {
    offset_ = 0;
    pending_.clear();
    skipping_ = false;
  }
  inode_ = inode;
  if (max_bytes == 0) max_bytes = 1;
  std::string chunk;
  char buf[65536];
  while (offset_ < size && chunk.size() < max_bytes) {
    size_t want = std::min(sizeof buf, max_bytes - chunk.size());
    ssize_t got =
        RetryInterrupted([&] { return ::pread(fd.get(), buf, want, static_cast<off_t>(offset_)); });
    if (got < 0) return Status::FromErrno("read " + path_, errno);
    if (got == 0) break;
    chunk.append(buf, static_cast<size_t>(got));
    offset_ += static_cast<uint64_t>(got);
  }
  pending_ += chunk;
  skipped_ += TakeRecords(&pending_, &skipping_, records);
  return Status::OK();
}

}  // namespace tarvelle::platform
