// The host's process table over /proc.
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "platform/eintr.h"
#include "platform/host_process_handle.h"
#include "platform/process_table.h"

namespace tarvelle::platform {
namespace {

constexpr size_t kFileBuffer = 4096;  // /proc/PID/stat and the head of /proc/PID/status
constexpr std::string_view kDeleted = " (deleted)";

// Reads up to size bytes of a small file into buf; returns the count, or -1.
ssize_t ReadSmallFile(const char* path, char* buf, size_t size) {
  int fd = RetryInterrupted([&] { return open(path, O_RDONLY | O_CLOEXEC); });
  if (fd < 0) return -1;
  size_t got = 0;
  while (got < size) {
    ssize_t n = RetryInterrupted([&] { return read(fd, buf + got, size - got); });
    if (n < 0) {
      close(fd);
      return -1;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  close(fd);
  return static_cast<ssize_t>(got);
}

// The decimal number at the start of s (digits only); false without one.
bool ParseUnsigned(std::string_view s, unsigned long long* out) {
  if (s.empty() || s[0] < '0' || s[0] > '9') return false;
  unsigned long long v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') break;
    if (v > (ULLONG_MAX - 9) / 10) return false;
    v = v * 10 + static_cast<unsigned>(c - '0');
  }
  *out = v;
  return true;
}

int32_t ClampTime(long long t) {
  return static_cast<int32_t>(std::clamp<long long>(t, INT32_MIN, INT32_MAX));
}

// The value after "key" at the start of a line of text, up to the line end.
std::string_view FieldOfLine(std::string_view text, std::string_view key) {
  for (size_t pos = 0; pos < text.size();) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    if (line.substr(0, key.size()) == key) return line.substr(key.size());
    pos = end + 1;
  }
  return {};
}

// The user's name from the user database, or the id in decimal.
std::string NameOfUser(uid_t uid) {
  std::string name = std::to_string(uid);
  struct passwd pw;
  struct passwd* found = nullptr;
  char buf[4096];
  if (getpwuid_r(uid, &pw, buf, sizeof buf, &found) == 0 && found != nullptr &&
      found->pw_name != nullptr) {
    name = found->pw_name;
    if (name.size() > kMaxUserName) name.resize(kMaxUserName);
  }
  return name;
}

// "/proc/<pid>/<leaf>" in buf; pid holds at most ten digits, leaf is short.
const char* ProcPath(char (&buf)[64], const char* pid, const char* leaf) {
  constexpr std::string_view kProc = "/proc/";
  const size_t digits = strnlen(pid, 10);
  const size_t rest = strnlen(leaf, sizeof buf - kProc.size() - digits - 2);
  char* end = std::copy(kProc.begin(), kProc.end(), buf);
  end = std::copy(pid, pid + digits, end);
  *end++ = '/';
  end = std::copy(leaf, leaf + rest, end);
  *end = '\0';
  return buf;
}

// The executable of the process at /proc/<pid>, into *executable; empty
// when its link cannot be read.
void ReadExecutable(const char* pid, std::string* executable) {
  executable->clear();
  char path[64];
  char link[kMaxExecutable + 1];
  const ssize_t len = readlink(ProcPath(path, pid, "exe"), link, sizeof link);
  if (len <= 0) return;
  executable->assign(link, std::min(static_cast<size_t>(len), kMaxExecutable));
  // A program replaced or removed since the process started is shown with a
  // suffix that is no part of its name.
  std::string_view exe = *executable;
  struct stat st;
  if (exe.size() > kDeleted.size() && exe.substr(exe.size() - kDeleted.size()) == kDeleted &&
      lstat(executable->c_str(), &st) != 0) {
    executable->resize(exe.size() - kDeleted.size());
  }
}

class HostProcessTable : public ProcessTable {
 public:
  explicit HostProcessTable(size_t max_held) : max_held_(max_held) {
    long ticks = sysconf(_SC_CLK_TCK);
    ticks_ = ticks > 0 ? ticks : 100;
    char buf[kFileBuffer];
    ssize_t n = ReadSmallFile("/proc/stat", buf, sizeof buf);
    unsigned long long btime = 0;
    if (n > 0) {
      std::string_view v = FieldOfLine(std::string_view(buf, static_cast<size_t>(n)), "btime ");
      if (ParseUnsigned(v, &btime)) boot_time_ = static_cast<long long>(btime);
    }
    if (max_held_ == kHeldByLimit) {
      struct rlimit limit;
      max_held_ = getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
                      ? static_cast<size_t>(limit.rlim_cur / 8)
                      : kMostHeld;
      max_held_ = std::min(max_held_, kMostHeld);
    }
    if (!HeldProcess::Supported()) max_held_ = 0;
  }

  Status Snapshot(std::vector<ProcessInfo>* out) override {
    DIR* proc = opendir("/proc");
    if (proc == nullptr) {
      out->clear();
      return Status::FromErrno("open /proc", errno);
    }
    ++snapshot_;
    // Filled in over the entries already there, whose strings keep their
    // storage.
    size_t n = 0;
    while (struct dirent* e = readdir(proc)) {
      unsigned long long pid = 0;
      if (!ParseUnsigned(e->d_name, &pid) || pid > INT32_MAX ||
          std::strspn(e->d_name, "0123456789") != std::strlen(e->d_name)) {
        continue;
      }
      if (n == out->size()) out->emplace_back();
      ProcessInfo& info = (*out)[n];
      info.pid = static_cast<int32_t>(pid);
      if (Read(e->d_name, &info)) ++n;
    }
    closedir(proc);
    out->resize(n);
    // A process no longer listed has ended: its handles go.
    for (auto it = held_.begin(); it != held_.end();) {
      it = it->second.snapshot == snapshot_ ? std::next(it) : held_.erase(it);
    }
    return Status::OK();
  }

 private:
  // A process held across snapshots, with what never changes while it runs.
  struct Held {
    HeldProcess process;
    int32_t start_time = 0;
    bool kernel_thread = false;
    uint64_t snapshot = 0;  // the last snapshot that listed it
  };

  // Fills *info for /proc/<pid>; false when the process is gone.
  bool Read(const char* pid, ProcessInfo* info) {
    auto it = held_.find(info->pid);
    if (it != held_.end()) {
      if (ReadHeld(pid, &it->second, info)) return true;
      // It has ended; the pid may be another process's by now.
      held_.erase(it);
    }
    if (held_.size() < max_held_) {
      Held held;
      char path[64];
      if (held.process.Open(info->pid, ProcPath(path, pid, "comm"))) {
        uint32_t uid = 0;
        if (!ReadStat(pid, info, &held.kernel_thread)) return false;
        ReadExecutable(pid, &info->executable);
        if (held.process.RealUser(&uid)) {
          // It ran from before the first read to after the last: all is its
          // own.
          info->user = UserName(static_cast<uid_t>(uid));
          held.start_time = info->start_time;
          held.snapshot = snapshot_;
          held_.emplace(info->pid, std::move(held));
          return true;
        }
      }
    }
    return ReadWhole(pid, info);
  }

  // A held process: the start time as first read, the command and the user
  // through its handles, the executable by its pid, which an exec changes.
  // A kernel thread has none and never gets one: the kernel runs no program
  // in it and shows no link for it.
  bool ReadHeld(const char* pid, Held* held, ProcessInfo* info) {
    if (!held->process.ReadCommand(&info->command)) return false;
    if (held->kernel_thread) {
      info->executable.clear();
    } else {
      ReadExecutable(pid, &info->executable);
    }
    uint32_t uid = 0;
    // Running after the link was read: the pid was still its own.
    if (!held->process.RealUser(&uid)) return false;
    info->user = UserName(static_cast<uid_t>(uid));
    info->start_time = held->start_time;
    held->snapshot = snapshot_;
    return true;
  }

  // The command and the start time from /proc/<pid>/stat, and whether it is
  // a kernel thread.
  bool ReadStat(const char* pid, ProcessInfo* info, bool* kernel_thread) {
    char path[64];
    char buf[kFileBuffer];
    const ssize_t n = ReadSmallFile(ProcPath(path, pid, "stat"), buf, sizeof buf);
    if (n <= 0) return false;
    uint32_t flags = 0;
    uint64_t start_ticks = 0;
    if (!ParseProcessStat(std::string_view(buf, static_cast<size_t>(n)), &info->command, &flags,
                          &start_ticks)) {
      return false;
    }
    *kernel_thread = (flags & kKernelThreadFlag) != 0;
    info->start_time =
        ClampTime(boot_time_ + static_cast<long long>(start_ticks / static_cast<uint64_t>(ticks_)));
    return true;
  }

  // Everything from the files of /proc/<pid>, the user from its status.
  bool ReadWhole(const char* pid, ProcessInfo* info) {
    bool kernel_thread = false;
    if (!ReadStat(pid, info, &kernel_thread)) return false;
    char path[64];
    char buf[kFileBuffer];
    const ssize_t n = ReadSmallFile(ProcPath(path, pid, "status"), buf, sizeof buf);
    if (n <= 0) return false;
    std::string_view uid_field = FieldOfLine(std::string_view(buf, static_cast<size_t>(n)), "Uid:");
    size_t digits = uid_field.find_first_not_of(" \t");
    unsigned long long uid = 0;
    if (digits == std::string_view::npos || !ParseUnsigned(uid_field.substr(digits), &uid) ||
        uid > UINT32_MAX) {
      return false;
    }
    info->user = UserName(static_cast<uid_t>(uid));
    ReadExecutable(pid, &info->executable);
    return true;
  }

  const std::string& UserName(uid_t uid) {
    auto it = users_.find(uid);
    if (it != users_.end()) return it->second;
    return users_.emplace(uid, NameOfUser(uid)).first->second;
  }

  static constexpr size_t kMostHeld = 16384;

  long ticks_ = 100;
  long long boot_time_ = 0;
  size_t max_held_;
  uint64_t snapshot_ = 0;
  std::unordered_map<uid_t, std::string> users_;  // user names by id, looked up once
  std::unordered_map<int32_t, Held> held_;        // by pid
};

}  // namespace

std::unique_ptr<ProcessTable> NewHostProcessTable(size_t max_held) {
  return std::make_unique<HostProcessTable>(max_held);
}

std::string HostUserName() { return NameOfUser(getuid()); }

std::string HostComputerName() {
  char buf[256];
  if (gethostname(buf, sizeof buf) != 0) return {};
  buf[sizeof buf - 1] = '\0';
  std::string name = buf;
  return name.substr(0, name.find('.'));
}

}  // namespace tarvelle::platform
