// A host process held by its pidfd and its open command file.
#include "platform/host_process_handle.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/eintr.h"
#include "platform/process_table.h"

namespace tarvelle::platform {
namespace {

// What the pidfd information request fills (its first published form),
// declared here for hosts whose headers are older than the request.
struct PidfdInfo {
  uint64_t mask;
  uint64_t cgroupid;
  uint32_t pid;
  uint32_t tgid;
  uint32_t ppid;
  uint32_t ruid;
  uint32_t rgid;
  uint32_t euid;
  uint32_t egid;
  uint32_t suid;
  uint32_t sgid;
  uint32_t fsuid;
  uint32_t fsgid;
  uint32_t spare0;
};
static_assert(sizeof(PidfdInfo) == 64);
constexpr unsigned long kPidfdGetInfo = _IOWR(0xFF, 11, PidfdInfo);
constexpr uint64_t kPidfdInfoCreds = 1u << 1;

int OpenPidfd(int32_t pid) {
  return static_cast<int>(syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0u));
}

bool RealUserOf(int pidfd, uint32_t* uid) {
  PidfdInfo info{};
  info.mask = kPidfdInfoCreds;
  if (RetryInterrupted([&] { return ioctl(pidfd, kPidfdGetInfo, &info); }) != 0 ||
      (info.mask & kPidfdInfoCreds) == 0) {
    return false;
  }
  *uid = info.ruid;
  return true;
}

void CloseFd(int* fd) {
  if (*fd >= 0) close(*fd);
  *fd = -1;
}

}  // namespace

HeldProcess::HeldProcess(HeldProcess&& other) noexcept
    : pidfd_(std::exchange(other.pidfd_, -1)), comm_(std::exchange(other.comm_, -1)) {}

HeldProcess& HeldProcess::operator=(HeldProcess&& other) noexcept {
  if (this != &other) {
    Close();
    pidfd_ = std::exchange(other.pidfd_, -1);
    comm_ = std::exchange(other.comm_, -1);
  }
  return *this;
}

bool HeldProcess::Supported() {
  static const bool supported = [] {
    const int fd = OpenPidfd(static_cast<int32_t>(getpid()));
    if (fd < 0) return false;
    uint32_t uid = 0;
    const bool ok = RealUserOf(fd, &uid) && uid == getuid();
    close(fd);
    return ok;
  }();
  return supported;
}

bool HeldProcess::Open(int32_t pid, const char* comm_path) {
  Close();
  // The pidfd first: the command file opened after it, while the process
  // still runs (RealUser tells), is that process's.
  pidfd_ = OpenPidfd(pid);
  if (pidfd_ < 0) return false;
  comm_ = RetryInterrupted([&] { return open(comm_path, O_RDONLY | O_CLOEXEC); });
  if (comm_ < 0) {
    Close();
    return false;
  }
  return true;
}

void HeldProcess::Close() {
  CloseFd(&pidfd_);
  CloseFd(&comm_);
}

bool HeldProcess::RealUser(uint32_t* uid) const { return pidfd_ >= 0 && RealUserOf(pidfd_, uid); }

bool HeldProcess::ReadCommand(std::string* command) const {
  if (comm_ < 0) return false;
  // The command and a line end, the same bytes /proc/PID/stat puts between
  // its parentheses, in one read: the kernel gives a file this small whole.
  char buf[kMaxCommand + 2];
  const ssize_t n = RetryInterrupted([&] { return pread(comm_, buf, sizeof buf, 0); });
  if (n <= 0) return false;
  size_t got = static_cast<size_t>(n);
  if (got < sizeof buf && buf[got - 1] == '\n') --got;
  command->assign(buf, std::min(got, kMaxCommand));
  return true;
}

}  // namespace tarvelle::platform
