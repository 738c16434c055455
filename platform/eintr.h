// System calls that a signal may interrupt, called again until they are not:
//
//   int fd = RetryInterrupted([&] { return ::open(path, O_RDONLY | O_CLOEXEC); });
//   if (fd < 0) return Status::FromErrno("open " + name, errno);
//
// Only the platform's host code makes system calls.
#ifndef TARVELLE_PLATFORM_EINTR_H_
#define TARVELLE_PLATFORM_EINTR_H_

#include <cerrno>

namespace tarvelle::platform {

// The result of call(), called again while it returns a negative value with
// errno EINTR; errno is that of the last call.
template <typename Call>
auto RetryInterrupted(Call call) -> decltype(call()) {
  decltype(call()) r;
  do {
    r = call();
  } while (r < 0 && errno == EINTR);
  return r;
}

}  // namespace tarvelle::platform

#endif  // TARVELLE_PLATFORM_EINTR_H_
