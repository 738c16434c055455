#include "tools/desktop_opener.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

extern char** environ;

namespace tarvelle::platform {
namespace {

std::string HtmlEscaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

bool Executable(const std::string& path) { return access(path.c_str(), X_OK) == 0; }

}  // namespace

std::string DesktopOpener() {
  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if ((display == nullptr || *display == '\0') && (wayland == nullptr || *wayland == '\0'))
    return "";
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string dir = dirs.substr(start, end - start);
    if (!dir.empty() && dir[0] == '/' && Executable(dir + "/xdg-open")) return dir + "/xdg-open";
    start = end + 1;
  }
  return "";
}

std::string ForwardingPageText(const std::string& address) {
  const std::string a = HtmlEscaped(address);
  return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">"
         "<meta name=\"referrer\" content=\"no-referrer\">"
         "<meta http-equiv=\"refresh\" content=\"0;url=" +
         a +
         "\">"
         "<title>Tarvelle administration</title></head>\n"
         "<body><p><a href=\"" +
         a + "\" rel=\"noreferrer\">Tarvelle administration</a></p></body></html>\n";
}

Status OpenPrivateDirectory(const std::string& directory, int* fd) {
  *fd = -1;
  if (directory.empty())
    return Status::InvalidArgument("no folder for the page that opens the browser");
  if (mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) {
    return Status::FromErrno("cannot create the folder " + directory, errno);
  }
  // The checks are made on what was opened, not on the name, which could
  // be changed in between.
  int d = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (d < 0) {
    const int err = errno;
    struct stat st;
    if ((err == ELOOP || err == ENOTDIR) && lstat(directory.c_str(), &st) == 0 &&
        S_ISLNK(st.st_mode)) {
      return Status::AccessDenied(directory + " is a symbolic link, not a folder: remove it");
    }
    if (err == ENOTDIR) return Status::AccessDenied(directory + " is not a folder: remove it");
    return Status::FromErrno("cannot open the folder " + directory, err);
  }
  struct stat st;
  std::string wrong;
  if (fstat(d, &st) != 0) {
    wrong = "cannot be examined";
  } else if (!S_ISDIR(st.st_mode)) {
    wrong = "is not a folder";
  } else if (st.st_uid != geteuid()) {
    wrong = "belongs to user " + std::to_string(st.st_uid) + ", not to you";
  } else if ((st.st_mode & 077) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    wrong =
        std::string("is open to other users (mode ") + mode + "); make it private with chmod 700";
  }
  if (!wrong.empty()) {
    close(d);
    return Status::AccessDenied("the folder " + directory + " " + wrong);
  }
  *fd = d;
  return Status::OK();
}

namespace {

// Pages that runs which were killed left behind: their process is gone.
void RemoveLeftPages(int dir_fd) {
  int fd = dup(dir_fd);
  DIR* dir = fd >= 0 ? fdopendir(fd) : nullptr;
  if (dir == nullptr) {
    if (fd >= 0) close(fd);
    return;
  }
  const std::string prefix = "admin-open-", suffix = ".html";
  std::vector<std::string> left;
  while (const dirent* e = readdir(dir)) {
    const std::string name = e->d_name;
    if (name.size() <= prefix.size() + suffix.size() ||
        name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
      continue;
    }
    const std::string number =
        name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    if (number.size() > 9 || number.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = static_cast<pid_t>(std::stol(number));
    if (pid > 0 && kill(pid, 0) != 0 && errno == ESRCH) left.push_back(name);
  }
  closedir(dir);
  for (const std::string& name : left) unlinkat(dir_fd, name.c_str(), 0);
}

}  // namespace

ForwardingPage::~ForwardingPage() {
  Remove();
  if (dir_fd_ >= 0) close(dir_fd_);
}

Status ForwardingPage::Write(const std::string& directory, const std::string& address) {
  Remove();
  if (dir_fd_ >= 0) close(dir_fd_);
  dir_fd_ = -1;
  int d = -1;
  Status s = OpenPrivateDirectory(directory, &d);
  if (!s.ok()) return s;
  dir_fd_ = d;
  RemoveLeftPages(dir_fd_);
  // A name of this run; a file left under it by an earlier process with the
  // same number (or a link) is removed itself, never followed.
  const std::string name = "admin-open-" + std::to_string(getpid()) + ".html";
  const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  int fd = openat(dir_fd_, name.c_str(), flags, 0600);
  if (fd < 0 && errno == EEXIST && unlinkat(dir_fd_, name.c_str(), 0) == 0) {
    fd = openat(dir_fd_, name.c_str(), flags, 0600);
  }
  if (fd < 0) return Status::FromErrno("cannot write the page " + directory + "/" + name, errno);
  name_ = name;
  path_ = directory + "/" + name;
  const std::string text = ForwardingPageText(address);
  bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  written = close(fd) == 0 && written;
  if (!written) {
    Remove();
    return Status::IOError("cannot write the page " + directory + "/" + name);
  }
  return Status::OK();
}

void ForwardingPage::Remove() {
  if (dir_fd_ >= 0 && !name_.empty()) unlinkat(dir_fd_, name_.c_str(), 0);
  name_.clear();
  path_.clear();
}

Status OpenInDesktop(const std::string& page) {
  const std::string opener = DesktopOpener();
  if (opener.empty()) return Status::NotFound("no desktop to open a browser on");
  const std::string target = "file://" + page;
  char* argv[] = {const_cast<char*>(opener.c_str()), const_cast<char*>(target.c_str()), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, opener.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return Status::FromErrno("cannot start " + opener, rc);
  // The opener usually hands over to the browser and ends; it is reaped
  // without holding up the console.
  std::thread([pid] {
    int status = 0;
    waitpid(pid, &status, 0);
  }).detach();
  return Status::OK();
}

}  // namespace tarvelle::platform
