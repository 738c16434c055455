// The host file system: DOS paths resolved onto host directories, POSIX calls
// underneath. The only file of the library that calls the host's file
// functions.
#include "platform/host_file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <ctime>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/dos_path.h"
#include "platform/eintr.h"
#include "platform/host_regular_file.h"

namespace tarvelle::platform {
namespace {

// The opens of host files in this process, for the sharing modes.
class ShareTable {
 public:
  using Key = std::pair<dev_t, ino_t>;

  static ShareTable& Get() {
    static ShareTable* table = new ShareTable;  // outlives every file
    return *table;
  }

  std::mutex& mu() { return mu_; }

  // With mu() held: whether the table allows a new open of key.
  bool Allows(const Key& key, Access access, Share share) const {
    auto it = opens_.find(key);
    if (it == opens_.end()) return true;
    for (const Record& r : it->second) {
      if (!SharingAllows(access, share, r.access, r.share)) return false;
    }
    return true;
  }
  // With mu() held: records an open and returns its id.
  uint64_t Add(const Key& key, Access access, Share share) {
    uint64_t id = next_id_++;
    opens_[key].push_back({id, access, share});
    return id;
  }
  void Remove(const Key& key, uint64_t id) {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = opens_.find(key);
    if (it == opens_.end()) return;
    auto& records = it->second;
    for (auto r = records.begin(); r != records.end(); ++r) {
      if (r->id == id) {
        records.erase(r);
        break;
      }
    }
    if (records.empty()) opens_.erase(it);
  }

 private:
  struct Record {
    uint64_t id;    // the open's number
    Access access;  // what it may do
    Share share;    // what it lets others do
  };
  std::mutex mu_;
  std::map<Key, std::vector<Record>> opens_;
  uint64_t next_id_ = 1;
};

std::string Join(const std::string& dir, const std::string& name) {
  if (!dir.empty() && dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

int32_t ClampTime(time_t t) {
  if (t > INT32_MAX) return INT32_MAX;
  if (t < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(t);
}

bool HasWriteBits(const struct stat& st) {
  return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
}

// DOS attributes of a host entry: read-only when it cannot be written,
// hidden when its name begins with ".".
uint8_t AttributesOf(const std::string& host_path, const std::string& name, const struct stat& st) {
  uint8_t a = 0;
  if (S_ISDIR(st.st_mode)) {
    a = kAttrDirectory;
  } else {
    a = kAttrArchive;
    if (!HasWriteBits(st) || access(host_path.c_str(), W_OK) != 0) a |= kAttrReadOnly;
  }
  if (!name.empty() && name[0] == '.') a |= kAttrHidden;
  return a;
}

class HostFile : public File {
 public:
  HostFile(int fd, ShareTable::Key key, uint64_t id, Access access, std::string name,
           uint64_t open_length)
      : fd_(fd),
        key_(key),
        id_(id),
        access_(access),
        name_(std::move(name)),
        open_length_(open_length) {}
  ~HostFile() override { Close(); }

  Status Read(void* buf, size_t n, size_t* got) override {
    *got = 0;
    Status s = Check(access_ != Access::kWrite);
    if (!s.ok()) return s;
    ssize_t r = RetryInterrupted([&] { return pread(fd_, buf, n, static_cast<off_t>(position_)); });
    if (r < 0) return Status::FromErrno("read " + name_, errno);
    *got = static_cast<size_t>(r);
    position_ += *got;
    return Status::OK();
  }

  Status Write(const void* buf, size_t n) override {
    Status s = Check(access_ != Access::kRead);
    if (!s.ok()) return s;
    const char* p = static_cast<const char*>(buf);
    while (n > 0) {
      ssize_t w =
          RetryInterrupted([&] { return pwrite(fd_, p, n, static_cast<off_t>(position_)); });
      if (w < 0) return Status::FromErrno("write " + name_, errno);
      p += w;
      n -= static_cast<size_t>(w);
      position_ += static_cast<uint64_t>(w);
    }
    return Status::OK();
  }

  Status Seek(int64_t offset, Whence whence, uint64_t* pos) override {
    Status s = Check(true);
    if (!s.ok()) return s;
    int64_t base = 0;
    if (whence == Whence::kCurrent) base = static_cast<int64_t>(position_);
    if (whence == Whence::kEnd) {
      uint64_t length = 0;
      s = GetLength(&length);
      if (!s.ok()) return s;
      base = static_cast<int64_t>(length);
    }
    int64_t target;
    if (__builtin_add_overflow(base, offset, &target) || target < 0) {
      return Status::InvalidArgument("seek before the start of " + name_);
    }
    position_ = static_cast<uint64_t>(target);
    if (pos) *pos = position_;
    return Status::OK();
  }

  Status SetLength(uint64_t length) override {
    Status s = Check(access_ != Access::kRead);
    if (!s.ok()) return s;
    if (length > static_cast<uint64_t>(INT64_MAX)) return Status::InvalidArgument("length");
    if (ftruncate(fd_, static_cast<off_t>(length)) != 0) {
      return Status::FromErrno("set length " + name_, errno);
    }
    return Status::OK();
  }

  Status GetLength(uint64_t* length) override {
    Status s = Check(true);
    if (!s.ok()) return s;
    struct stat st;
    if (fstat(fd_, &st) != 0) return Status::FromErrno("status " + name_, errno);
    *length = static_cast<uint64_t>(st.st_size);
    return Status::OK();
  }

  Status GetOpenLength(uint64_t* length) override {
    Status s = Check(true);
    if (!s.ok()) return s;
    *length = open_length_;
    return Status::OK();
  }

  Status Sync() override {
    Status s = Check(true);
    if (!s.ok()) return s;
    if (fsync(fd_) != 0) return Status::FromErrno("sync " + name_, errno);
    return Status::OK();
  }

  Status Lock(uint64_t offset, uint64_t length, bool exclusive) override {
    Status s = Check(exclusive ? access_ != Access::kRead : access_ != Access::kWrite);
    if (!s.ok()) return s;
    return SetLock(offset, length, exclusive ? F_WRLCK : F_RDLCK);
  }

  Status Unlock(uint64_t offset, uint64_t length) override {
    Status s = Check(true);
    if (!s.ok()) return s;
    return SetLock(offset, length, F_UNLCK);
  }

  Status Close() override {
    if (fd_ < 0) return Status::OK();
    int r = close(fd_);
    int err = errno;
    fd_ = -1;
    ShareTable::Get().Remove(key_, id_);
    if (r != 0 && err != EINTR) return Status::FromErrno("close " + name_, err);
    return Status::OK();
  }

 private:
  Status Check(bool access_allows) const {
    if (fd_ < 0) return Status::InvalidArgument("file is closed: " + name_);
    if (!access_allows) return Status::AccessDenied("not open for that access: " + name_);
    return Status::OK();
  }

  // Open file description locks: they belong to this open, so that two opens
  // of one process exclude each other as two processes do, and they go with
  // the descriptor's close. A conflict is retried every 10 ms for a second.
  Status SetLock(uint64_t offset, uint64_t length, short type) {
    constexpr int kAttempts = 100;
    constexpr long kPauseNanos = 10 * 1000 * 1000;
    if (offset > static_cast<uint64_t>(INT64_MAX) ||
        length > static_cast<uint64_t>(INT64_MAX) - offset) {
      return Status::InvalidArgument("lock range of " + name_);
    }
    struct flock fl = {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(offset);
    fl.l_len = static_cast<off_t>(length);
    fl.l_pid = 0;
    for (int attempt = 0;; ++attempt) {
      if (RetryInterrupted([&] { return fcntl(fd_, F_OFD_SETLK, &fl); }) == 0) return Status::OK();
      int err = errno;
      if (err != EAGAIN && err != EACCES) return Status::FromErrno("lock " + name_, err);
      if (attempt + 1 == kAttempts) return Status::AccessDenied("locked by another open: " + name_);
      struct timespec pause = {0, kPauseNanos};
      nanosleep(&pause, nullptr);
    }
  }

  int fd_;
  ShareTable::Key key_;  // the file's entry in the share table
  uint64_t id_;
  Access access_;
  std::string name_;  // the DOS path, for messages
  uint64_t open_length_;  // the length the open's status found
  uint64_t position_ = 0;
};

class HostFileSystem : public FileSystem {
 public:
  explicit HostFileSystem(const MachineProfile& profile) {
    for (const auto& [letter, dir] : profile.drives) {
      DosPath root;
      if (ParseDosPath(std::string(1, letter) + ":\\", {}, &root).ok()) {
        roots_[root.RootString()] = dir;
      }
    }
    for (const auto& [share, dir] : profile.shares) {
      DosPath root;
      if (ParseDosPath(share, {}, &root).ok() && root.is_unc() && root.is_root()) {
        roots_[root.share] = dir;
      }
    }
    if (!ParseDosPath(profile.current_directory, {}, &current_).ok()) {
      ParseDosPath("C:\\", {}, &current_);
    }
  }

  // Resolving reads only what the constructor set; the share table has its
  // lock; each open file is its own.
  bool ReadsFromManyThreads() const override { return true; }

  Status Open(const std::string& path, const OpenOptions& options,
              std::unique_ptr<File>* result) override {
    result->reset();
    DosPath dos;
    std::string host;
    std::string root;
    Status s = Resolve(path, false, &dos, &host, &root, /*as_given=*/true);
    if (!s.ok()) return s;
    if (options.truncate && options.access == Access::kRead) {
      return Status::InvalidArgument("truncate needs write access: " + path);
    }
    // Never waits for the other end of a FIFO or for a device: what is not
    // a regular file is refused below, before anything is read or written.
    int flags = O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    switch (options.access) {
      case Access::kRead:
        flags |= O_RDONLY;
        break;
      case Access::kWrite:
        flags |= O_WRONLY;
        break;
      case Access::kReadWrite:
        flags |= O_RDWR;
        break;
    }
    std::string name = dos.ToString();
    const bool no_follow = options.no_follow && !dos.is_root();
    const auto open_host = [&](const std::string& at, int with) {
      if (no_follow) {
        return OpenBeneath(root, at.substr(root.size() + (root.back() == '/' ? 0 : 1)), with, 0666);
      }
      return RetryInterrupted([&] { return open(at.c_str(), with, 0666); });
    };
    // The names as given first: where that path opens, resolution finds it
    // too. Only when it does not (a name differs in case, or is missing and
    // may be created) is every component matched against its directory.
    const int create = options.create ? O_CREAT : 0;
    int fd = open_host(host, dos.components.empty() ? flags | create : flags);
    if (fd < 0 && !dos.components.empty()) {
      s = Resolve(path, false, &dos, &host, &root);
      if (!s.ok()) return s;
      fd = open_host(host, flags | create);
    }
    if (fd < 0) return OpenFailure(errno, options.no_follow, name);
    struct stat st;
    Status refusal;
    if (fstat(fd, &st) != 0) {
      refusal = Status::FromErrno("status " + name, errno);
    } else if (!S_ISREG(st.st_mode)) {
      refusal = RefuseUnlessRegular(st, name);
    } else if (options.access != Access::kRead && !HasWriteBits(st)) {
      refusal = Status::AccessDenied("read-only file: " + name);
    }
    // Blocking again: F_SETFL changes only O_NONBLOCK of the flags opened
    // with. O_NONBLOCK does nothing to the reads of a regular file, so one
    // opened only for reading keeps it, a system call fewer per file.
    const bool set_blocking =
        refusal.ok() && !(S_ISREG(st.st_mode) && options.access == Access::kRead);
    const int blocking_error =
        set_blocking && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0 ? errno : 0;
    ShareTable::Key key{st.st_dev, st.st_ino};
    uint64_t id = 0;
    if (refusal.ok()) {
      // Only the table's check and entry, and a truncation it allows, hold its
      // lock: opens of other files need not wait for these system calls.
      ShareTable& table = ShareTable::Get();
      std::lock_guard<std::mutex> lock(table.mu());
      if (!table.Allows(key, options.access, options.share)) {
        refusal = Status::AccessDenied("sharing violation: " + name);
      } else if (blocking_error != 0) {
        refusal = Status::FromErrno("open " + name, blocking_error);
      } else if (options.truncate && ftruncate(fd, 0) != 0) {
        refusal = Status::FromErrno("truncate " + name, errno);
      } else {
        id = table.Add(key, options.access, options.share);
      }
    }
    if (!refusal.ok()) {
      close(fd);
      return refusal;
    }
    const uint64_t length = options.truncate ? 0 : static_cast<uint64_t>(st.st_size);
    *result = std::make_unique<HostFile>(fd, key, id, options.access, name, length);
    return Status::OK();
  }

  Status GetStatus(const std::string& path, FileStatus* status) override {
    DosPath dos;
    std::string host;
    Status s = Resolve(path, false, &dos, &host, nullptr, /*as_given=*/true);
    if (!s.ok()) return s;
    struct stat st;
    bool found = lstat(host.c_str(), &st) == 0;
    if (!found && !dos.components.empty()) {
      Resolve(path, false, &dos, &host);
      found = lstat(host.c_str(), &st) == 0;
    }
    // What is no link is its own status; a link's is its target's.
    bool link = found && S_ISLNK(st.st_mode);
    if ((!found || link) && stat(host.c_str(), &st) != 0) {
      return Status::FromErrno("status " + dos.ToString(), errno);
    }
    status->link = link;
    status->size = S_ISDIR(st.st_mode) ? 0 : static_cast<uint64_t>(st.st_size);
    status->mtime = ClampTime(st.st_mtim.tv_sec);
    status->attributes =
        dos.is_root() ? uint8_t{kAttrDirectory} : AttributesOf(host, HostName(host), st);
    return Status::OK();
  }

  Status SetModificationTime(const std::string& path, int32_t mtime) override {
    DosPath dos;
    std::string host;
    Status s = Resolve(path, false, &dos, &host);
    if (!s.ok()) return s;
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = mtime;
    times[1].tv_nsec = 0;
    if (utimensat(AT_FDCWD, host.c_str(), times, 0) != 0) {
      return Status::FromErrno("set time " + dos.ToString(), errno);
    }
    return Status::OK();
  }

  Status List(const std::string& pattern, uint8_t attributes,
              std::vector<DirEntry>* entries) override {
    entries->clear();
    DosPath dos;
    std::string host;
    Status s = Resolve(pattern, true, &dos, &host, nullptr, /*as_given=*/true);
    if (!s.ok()) return s;
    if (dos.is_root()) return Status::InvalidArgument("no name to search for: " + pattern);
    const auto directory_of = [](const std::string& h) {
      std::string dir = h.substr(0, h.rfind('/'));
      return dir.empty() ? std::string("/") : dir;
    };
    std::string dir = directory_of(host);
    DIR* d = opendir(dir.c_str());
    if (d == nullptr && dos.components.size() > 1) {
      Resolve(pattern, true, &dos, &host);
      dir = directory_of(host);
      d = opendir(dir.c_str());
    }
    if (d == nullptr) return Status::FromErrno("search " + dos.Parent().ToString(), errno);
    while (struct dirent* e = readdir(d)) {
      std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      if (!DosMatch(dos.Name(), name)) continue;
      std::string full = Join(dir, name);
      struct stat st;
      if (stat(full.c_str(), &st) != 0) continue;  // vanished, or a broken link
      uint8_t a = AttributesOf(full, name, st);
      if ((a & (kAttrDirectory | kAttrHidden | kAttrSystem) & ~attributes) != 0) continue;
      entries->push_back(DirEntry{DosUpper(name), a,
                                  S_ISDIR(st.st_mode) ? 0 : static_cast<uint64_t>(st.st_size),
                                  ClampTime(st.st_mtim.tv_sec)});
    }
    closedir(d);
    return Status::OK();
  }

  Status Delete(const std::string& path) override {
    DosPath dos;
    std::string host;
    Status s = Resolve(path, false, &dos, &host);
    if (!s.ok()) return s;
    std::string name = dos.ToString();
    struct stat st;
    // A symbolic link goes itself, whatever it points to (or not).
    bool link = !dos.is_root() && lstat(host.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
    if (!link && stat(host.c_str(), &st) != 0) return Status::FromErrno("delete " + name, errno);
    if (link) {
      if (unlink(host.c_str()) != 0) return Status::FromErrno("delete " + name, errno);
      return Status::OK();
    }
    if (dos.is_root() || S_ISDIR(st.st_mode)) {
      return Status::AccessDenied("cannot delete a directory: " + name);
    }
    if (!HasWriteBits(st)) return Status::AccessDenied("read-only file: " + name);
    if (unlink(host.c_str()) != 0) return Status::FromErrno("delete " + name, errno);
    return Status::OK();
  }

  Status MakeDirectory(const std::string& path) override {
    DosPath dos;
    std::string host;
    Status s = Resolve(path, false, &dos, &host);
    if (!s.ok()) return s;
    if (dos.is_root()) return Status::AlreadyExists("exists: " + dos.ToString());
    if (mkdir(host.c_str(), 0777) != 0) {
      return Status::FromErrno("make directory " + dos.ToString(), errno);
    }
    return Status::OK();
  }

  Status RemoveDirectory(const std::string& path) override {
    DosPath dos;
    std::string host;
    Status s = Resolve(path, false, &dos, &host);
    if (!s.ok()) return s;
    std::string name = dos.ToString();
    if (dos.is_root()) return Status::AccessDenied("cannot remove a root: " + name);
    if (rmdir(host.c_str()) != 0) {
      if (errno == ENOTEMPTY || errno == EEXIST) {
        return Status::AccessDenied("directory not empty: " + name);
      }
      return Status::FromErrno("remove directory " + name, errno);
    }
    return Status::OK();
  }

  Status Rename(const std::string& from, const std::string& to) override {
    DosPath dos_from, dos_to;
    std::string host_from, host_to;
    Status s = Resolve(from, false, &dos_from, &host_from);
    if (s.ok()) s = Resolve(to, false, &dos_to, &host_to);
    if (!s.ok()) return s;
    if (dos_from.is_root() || dos_to.is_root()) return Status::AccessDenied("cannot rename a root");
    if (rename(host_from.c_str(), host_to.c_str()) != 0) {
      std::string what = "rename " + dos_from.ToString() + " to " + dos_to.ToString();
      if (errno == EISDIR || errno == ENOTEMPTY || errno == EEXIST) {
        return Status::AccessDenied(what);
      }
      return Status::FromErrno(what, errno);
    }
    return Status::OK();
  }

  Status SyncDirectory(const std::string& path) override {
    DosPath dos;
    std::string host;
    Status s = Resolve(path, false, &dos, &host);
    if (!s.ok()) return s;
    std::string name = dos.ToString();
    int fd = open(host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return Status::FromErrno("sync directory " + name, errno);
    int r = fsync(fd);
    int err = errno;
    close(fd);
    if (r != 0) return Status::FromErrno("sync directory " + name, err);
    return Status::OK();
  }

  Status Absolute(const std::string& path, std::string* absolute) override {
    DosPath dos;
    Status s = ParseDosPath(path, current_.ToString(), &dos);
    if (!s.ok()) return s;
    *absolute = dos.ToString();
    return Status::OK();
  }

 private:
  static std::string HostName(const std::string& host) {
    size_t slash = host.rfind('/');
    return slash == std::string::npos ? host : host.substr(slash + 1);
  }

  // The host name in dir for the DOS name: the exact name when it exists,
  // else the first (in byte order) that equals it without regard to case,
  // else the name as given with *exists false.
  static std::string MatchName(const std::string& dir, const std::string& name, bool* exists) {
    struct stat st;
    if (lstat(Join(dir, name).c_str(), &st) == 0) return name;
    std::string best;
    if (DIR* d = opendir(dir.c_str())) {
      while (struct dirent* e = readdir(d)) {
        if (DosNamesEqual(e->d_name, name) && (best.empty() || best > e->d_name)) {
          best = e->d_name;
        }
      }
      closedir(d);
    }
    *exists = !best.empty();
    return *exists ? best : name;
  }

  // Parses path (wildcards allowed only in its last component, and only
  // when pattern is true) and finds its host path. A missing component and
  // those after it are taken as given; with as_given, every component is.
  // That path is the one found whenever it exists on the host: each of its
  // names then exists exactly, and the exact name is preferred.
  // With root, also stores there the host directory of the drive or share.
  Status Resolve(const std::string& path, bool pattern, DosPath* dos, std::string* host,
                 std::string* root_dir = nullptr, bool as_given = false) const {
    Status s = ParseDosPath(path, current_.ToString(), dos);
    if (!s.ok()) return s;
    for (size_t i = 0; i < dos->components.size(); ++i) {
      bool allowed = pattern && i + 1 == dos->components.size();
      if (!allowed && HasWildcards(dos->components[i])) {
        return Status::InvalidArgument("wildcard in " + path);
      }
    }
    auto root = roots_.find(dos->RootString());
    if (root == roots_.end()) {
      return Status::NotFound("no such drive or share: " + dos->RootString());
    }
    std::string result = root->second.empty() ? "." : root->second;
    while (result.size() > 1 && result.back() == '/') result.pop_back();
    if (root_dir != nullptr) *root_dir = result;
    size_t resolved = dos->components.size();  // components matched against the host
    if (pattern && resolved > 0) --resolved;
    bool exists = !as_given;
    for (size_t i = 0; i < dos->components.size(); ++i) {
      const std::string& c = dos->components[i];
      result = Join(result, exists && i < resolved ? MatchName(result, c, &exists) : c);
    }
    *host = std::move(result);
    return Status::OK();
  }

  std::map<std::string, std::string> roots_;  // "C:\" or "\\SERVER\SHARE" -> host directory
  DosPath current_;

 public:
  Status CreateNew(const std::string& path, std::unique_ptr<File>* result) override {
    result->reset();
    DosPath dos;
    std::string host;
    Status s = Resolve(path, false, &dos, &host);
    if (!s.ok()) return s;
    std::string name = dos.ToString();
    if (dos.is_root()) return Status::AlreadyExists("exists: " + name);
    ShareTable& table = ShareTable::Get();
    std::lock_guard<std::mutex> lock(table.mu());
    int fd = RetryInterrupted([&] {
      return open(host.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    });
    if (fd < 0) {
      if (errno == EEXIST) return Status::AlreadyExists("exists: " + name);
      return Status::FromErrno("create " + name, errno);
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
      int err = errno;
      close(fd);
      unlink(host.c_str());
      return Status::FromErrno("status " + name, err);
    }
    ShareTable::Key key{st.st_dev, st.st_ino};
    uint64_t id = table.Add(key, Access::kWrite, Share::kExclusive);
    *result = std::make_unique<HostFile>(fd, key, id, Access::kWrite, name,
                                         static_cast<uint64_t>(st.st_size));
    return Status::OK();
  }

  Status GetOwner(const std::string& path, FileOwner* owner) override {
    DosPath dos;
    std::string host;
    Status s = Resolve(path, false, &dos, &host);
    if (!s.ok()) return s;
    struct stat st;
    if (stat(host.c_str(), &st) != 0) return Status::FromErrno("status " + dos.ToString(), errno);
    owner->known = true;
    owner->mode = static_cast<uint32_t>(st.st_mode & 07777);
    owner->uid = static_cast<uint32_t>(st.st_uid);
    owner->gid = static_cast<uint32_t>(st.st_gid);
    return Status::OK();
  }

  Status SetOwner(const std::string& path, const FileOwner& owner) override {
    if (!owner.known) return Status::OK();
    DosPath dos;
    std::string host;
    Status s = Resolve(path, false, &dos, &host);
    if (!s.ok()) return s;
    std::string name = dos.ToString();
    int fd = open(host.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      if (errno == ELOOP) return Status::AccessDenied("symbolic link: " + name);
      return Status::FromErrno("open " + name, errno);
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
      int err = errno;
      close(fd);
      return Status::FromErrno("status " + name, err);
    }
    if (!S_ISREG(st.st_mode)) {
      close(fd);
      return Status::AccessDenied("not a regular file: " + name);
    }
    // The owner first: a change of owner clears the set-id bits that the
    // mode then sets. Only a privileged process may give a file away, and
    // only a member of the group may hand it to the group: a refusal leaves
    // the file to its creator.
    uid_t uid = static_cast<uid_t>(owner.uid);
    gid_t gid = static_cast<gid_t>(owner.gid);
    if ((st.st_uid != uid || st.st_gid != gid) && fchown(fd, uid, gid) != 0 && st.st_gid != gid) {
      fchown(fd, static_cast<uid_t>(-1), gid);
    }
    int r = fchmod(fd, static_cast<mode_t>(owner.mode & 07777));
    int err = errno;
    close(fd);
    if (r != 0) return Status::FromErrno("set mode " + name, err);
    return Status::OK();
  }
};

}  // namespace

std::unique_ptr<FileSystem> NewHostFileSystem(const MachineProfile& profile) {
  return std::make_unique<HostFileSystem>(profile);
}

}  // namespace tarvelle::platform
