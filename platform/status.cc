#include "platform/status.h"

#include <cerrno>
#include <cstring>

namespace tarvelle::platform {

Status Status::FromErrno(const std::string& context, int err) {
  std::string msg = context + ": " + std::strerror(err);
  switch (err) {
    case ENOENT:
    case ENOTDIR:
      return NotFound(msg);
    case EACCES:
    case EPERM:
    case EROFS:
    case EBUSY:
      return AccessDenied(msg);
    case EEXIST:
    case ENOTEMPTY:
      return AlreadyExists(msg);
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return DiskFull(msg);
    case EINVAL:
    case ENAMETOOLONG:
      return InvalidArgument(msg);
    case ENOMEM:
      return OutOfMemory(msg);
    default:
      return IOError(msg);
  }
}

std::string Status::ToString() const {
  const char* name = "OK";
  switch (code_) {
    case Code::kOk:
      return "OK";
    case Code::kNotFound:
      name = "not found";
      break;
    case Code::kAccessDenied:
      name = "access denied";
      break;
    case Code::kAlreadyExists:
      name = "already exists";
      break;
    case Code::kDiskFull:
      name = "disk full";
      break;
    case Code::kInvalidArgument:
      name = "invalid argument";
      break;
    case Code::kIOError:
      name = "I/O error";
      break;
    case Code::kOutOfMemory:
      name = "out of memory";
      break;
  }
  return std::string(name) + ": " + message_;
}

namespace {

// The message of a file system failure without the path it names, which the
// caller's message names already: "open F:\X: Permission denied" becomes
// "Permission denied", "cannot open a directory: F:\X" "cannot open a
// directory".
std::string WithoutPath(const std::string& message, const std::string& path) {
  const std::string tail = ": " + path;
  if (message.size() > tail.size() &&
      message.compare(message.size() - tail.size(), tail.size(), tail) == 0) {
    return message.substr(0, message.size() - tail.size());
  }
  size_t at = message.find(path + ": ");
  if (at != std::string::npos) return message.substr(at + path.size() + 2);
  return message;
}

}  // namespace

Status CouldNot(const char* verb, const std::string& path, const Status& s) {
  std::string what =
      std::string("could not ") + verb + " " + path + ": " +
      (s.IsNotFound() ? std::string("no such file") : WithoutPath(s.message(), path));
  switch (s.code()) {
    case Status::Code::kNotFound:
      return Status::NotFound(what);
    case Status::Code::kAccessDenied:
      return Status::AccessDenied(what);
    case Status::Code::kAlreadyExists:
      return Status::AlreadyExists(what);
    case Status::Code::kDiskFull:
      return Status::DiskFull(what);
    case Status::Code::kInvalidArgument:
      return Status::InvalidArgument(what);
    case Status::Code::kOutOfMemory:
      return Status::OutOfMemory(what);
    default:
      return Status::IOError(what);
  }
}

}  // namespace tarvelle::platform
