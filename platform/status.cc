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
    case Code::kOk: return "OK";
    case Code::kNotFound: name = "not found"; break;
    case Code::kAccessDenied: name = "access denied"; break;
    case Code::kAlreadyExists: name = "already exists"; break;
    case Code::kDiskFull: name = "disk full"; break;
    case Code::kInvalidArgument: name = "invalid argument"; break;
    case Code::kIOError: name = "I/O error"; break;
    case Code::kOutOfMemory: name = "out of memory"; break;
  }
  return std::string(name) + ": " + message_;
}

}  // namespace tarvelle::platform
