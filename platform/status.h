// Result of a platform operation: OK, or an error code with a message.
//
//   Status s = fs->Delete("C:\\DATA\\OLD.DAT");
//   if (!s.ok()) return s;
#ifndef TARVELLE_PLATFORM_STATUS_H_
#define TARVELLE_PLATFORM_STATUS_H_

#include <string>
#include <utility>

namespace tarvelle::platform {

class Status {
 public:
  enum class Code {
    kOk,
    kNotFound,         // no such file, directory, drive, key
    kAccessDenied,     // permissions, or a sharing mode of another open
    kAlreadyExists,    // create of a name that exists where that is an error
    kDiskFull,         // no space left to write
    kInvalidArgument,  // malformed path or argument
    kIOError,          // any other failure of the host
    kOutOfMemory,      // an allocation failed
  };

  Status() = default;
  static Status OK() { return Status(); }
  static Status NotFound(std::string msg) { return Status(Code::kNotFound, std::move(msg)); }
  static Status AccessDenied(std::string msg) {
    return Status(Code::kAccessDenied, std::move(msg));
  }
  static Status AlreadyExists(std::string msg) {
    return Status(Code::kAlreadyExists, std::move(msg));
  }
  static Status DiskFull(std::string msg) { return Status(Code::kDiskFull, std::move(msg)); }
  static Status InvalidArgument(std::string msg) {
    return Status(Code::kInvalidArgument, std::move(msg));
  }
  static Status IOError(std::string msg) { return Status(Code::kIOError, std::move(msg)); }
  static Status OutOfMemory(std::string msg) { return Status(Code::kOutOfMemory, std::move(msg)); }
  // Maps an errno value to a status; context names the object, as "open C:\\X".
  static Status FromErrno(const std::string& context, int err);

  bool ok() const { return code_ == Code::kOk; }
  Code code() const { return code_; }
  bool IsNotFound() const { return code_ == Code::kNotFound; }
  bool IsDiskFull() const { return code_ == Code::kDiskFull; }
  const std::string& message() const { return message_; }
  // "OK", or the code's name and the message.
  std::string ToString() const;

 private:
  Status(Code code, std::string msg) : code_(code), message_(std::move(msg)) {}
  Code code_ = Code::kOk;
  std::string message_;
};

// s, of the same code, with its message made "could not <verb> <path>: <what
// s said>" and the path that s named already dropped from what it said
// ("no such file" for kNotFound):
//
//   CouldNot("read", "C:\\WINDOWS\\TARVELL.INI", open_status)
//   // "could not read C:\WINDOWS\TARVELL.INI: not a regular file (a FIFO, device or socket)"
Status CouldNot(const char* verb, const std::string& path, const Status& s);

}  // namespace tarvelle::platform

#endif  // TARVELLE_PLATFORM_STATUS_H_
