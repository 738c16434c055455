#include "platform/host_regular_file.h"
#include "platform/eintr.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

namespace tarvelle::platform {

Status RefuseUnlessRegular(const struct stat& st, const std::string& name) {
  if (S_ISREG(st.st_mode)) return Status::OK();
  if (S_ISDIR(st.st_mode)) return Status::AccessDenied("cannot open a directory: " + name);
  return Status::AccessDenied("not a regular file (a FIFO, device or socket): " + name);
}

Status OpenFailure(int err, bool no_follow, const std::string& name) {
  if (err == EISDIR) return Status::AccessDenied("cannot open a directory: " + name);
  if (err == ELOOP && no_follow) {
    return Status::AccessDenied("symbolic link on the way, not followed: " + name);
  }
  if (err == ENXIO || err == EWOULDBLOCK) {
    return Status::AccessDenied("not a regular file (a FIFO, device or socket): " + name);
  }
  return Status::FromErrno("open " + name, err);
}

Status OpenRegularHostFile(const std::string& host_path, int flags, const std::string& name,
                           int* fd) {
  *fd = -1;
  int f = RetryInterrupted(
      [&] { return ::open(host_path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644); });
  if (f < 0) return OpenFailure(errno, (flags & O_NOFOLLOW) != 0, name);
  struct stat st;
  Status s;
  if (::fstat(f, &st) != 0) {
    s = Status::FromErrno("status " + name, errno);
  } else {
    s = RefuseUnlessRegular(st, name);
  }
  if (s.ok() && ::fcntl(f, F_SETFL, ::fcntl(f, F_GETFL) & ~O_NONBLOCK) != 0) {
    s = Status::FromErrno("open " + name, errno);
  }
  if (!s.ok()) {
    ::close(f);
    return s;
  }
  *fd = f;
  return Status::OK();
}

int OpenBeneath(const std::string& root, const std::string& rel, int flags, mode_t mode,
                bool try_openat2) {
  struct open_how how = {};
  how.flags = static_cast<uint64_t>(flags | O_NOFOLLOW);
  how.mode = (flags & O_CREAT) != 0 ? mode : 0;
  int fd = -1;
  if (try_openat2) {
    // The whole path with no link anywhere, root included, in one call: what
    // that opens, the open below root opens too. A missing component is
    // missing either way; anything else (a link, in root too) takes the open
    // below root.
    const std::string whole = root.empty() || root.back() == '/' ? root + rel : root + "/" + rel;
    how.resolve = RESOLVE_NO_SYMLINKS;
    fd = RetryInterrupted([&] {
      return static_cast<int>(syscall(SYS_openat2, AT_FDCWD, whole.c_str(), &how, sizeof how));
    });
    if (fd >= 0 || errno == ENOENT) return fd;
  }
  int dir = open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return -1;
  how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_BENEATH;
  errno = ENOSYS;
  if (try_openat2) {
    fd = RetryInterrupted(
        [&] { return static_cast<int>(syscall(SYS_openat2, dir, rel.c_str(), &how, sizeof how)); });
  }
  if (fd >= 0 || (errno != ENOSYS && errno != EPERM && errno != E2BIG)) {
    int err = errno;
    close(dir);
    errno = err;
    return fd;
  }
  // Without openat2 (an old kernel, a filter that refuses it).
  size_t start = 0;
  for (size_t slash; (slash = rel.find('/', start)) != std::string::npos; start = slash + 1) {
    std::string name = rel.substr(start, slash - start);
    int next = openat(dir, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    int err = errno;
    bool is_directory = false;
    struct stat st;
    if (next >= 0 && fstat(next, &st) != 0) {
      err = errno;
    } else if (next >= 0) {
      is_directory = S_ISDIR(st.st_mode);
      if (!is_directory) err = S_ISLNK(st.st_mode) ? ELOOP : ENOTDIR;
    }
    close(dir);
    if (!is_directory) {
      if (next >= 0) close(next);
      errno = err;
      return -1;
    }
    dir = next;
  }
  fd = RetryInterrupted([&] { return openat(dir, rel.c_str() + start, flags | O_NOFOLLOW, mode); });
  int err = errno;
  close(dir);
  errno = err;
  return fd;
}

Status ReadRegularHostFile(const std::string& host_path, uint64_t max_bytes, std::string* out) {
  out->clear();
  int fd;
  Status s = OpenRegularHostFile(host_path, O_RDONLY, host_path, &fd);
  if (!s.ok()) return s;
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    s = Status::FromErrno("status " + host_path, errno);
  } else if (static_cast<uint64_t>(st.st_size) > max_bytes) {
    s = TooLarge(host_path, max_bytes);
  }
  char buf[65536];
  while (s.ok()) {
    ssize_t got = RetryInterrupted([&] { return ::read(fd, buf, sizeof buf); });
    if (got < 0) {
      s = Status::FromErrno("read " + host_path, errno);
    } else if (got == 0) {
      break;
    } else if (out->size() + static_cast<size_t>(got) > max_bytes) {
      s = TooLarge(host_path, max_bytes);  // it grew while read
    } else {
      out->append(buf, static_cast<size_t>(got));
    }
  }
  ::close(fd);
  if (!s.ok()) out->clear();
  return s;
}

Status TooLarge(const std::string& name, uint64_t max_bytes) {
  return Status::InvalidArgument(name + " is larger than " + std::to_string(max_bytes) +
                                 " bytes, more than its format can hold: not read");
}

}  // namespace tarvelle::platform
