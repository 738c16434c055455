// Opening host files that others may have put in place: never blocking on a
// FIFO or a device, and only ever a regular file.
#ifndef TARVELLE_PLATFORM_HOST_REGULAR_FILE_H_
#define TARVELLE_PLATFORM_HOST_REGULAR_FILE_H_

#include <sys/stat.h>

#include <cstdint>
#include <string>

#include "platform/status.h"

namespace tarvelle::platform {

// kAccessDenied naming name when st is not a regular file (a directory, a
// FIFO, a device, a socket); OK otherwise.
Status RefuseUnlessRegular(const struct stat& st, const std::string& name);

// The status of an open that failed with err: kAccessDenied for a symbolic
// link refused by no_follow and for a FIFO or device that an open without
// waiting cannot have; else the host's error.
Status OpenFailure(int err, bool no_follow, const std::string& name);

// Opens host_path with flags (O_RDONLY, O_WRONLY or O_RDWR and O_CREAT,
// O_APPEND, O_NOFOLLOW as wanted; mode 0644 for a new file) without waiting
// for a FIFO's other end or a device, and refuses, closing it, what is not a
// regular file; the descriptor it stores in *fd then blocks as usual.
// Messages name name. A symbolic link refused by O_NOFOLLOW gives
// kAccessDenied; a missing file kNotFound.
Status OpenRegularHostFile(const std::string& host_path, int flags, const std::string& name,
                           int* fd);

// Opens rel (components separated by "/", none "." or "..") below the host
// directory root with open's flags and mode, following no symbolic link in
// any component of rel; root itself may be one. Returns the descriptor, or
// -1 with errno: ELOOP when a component is a link, ENOTDIR when one is no
// directory. Uses openat2 where the kernel offers it (with try_openat2): one
// call where no component of root or rel is a link, else root and then rel
// below it; without openat2 it opens one component at a time.
int OpenBeneath(const std::string& root, const std::string& rel, int flags, mode_t mode,
                bool try_openat2 = true);

// Reads the whole regular file at host_path (links followed) into *out;
// kInvalidArgument naming it when it holds more than max_bytes.
Status ReadRegularHostFile(const std::string& host_path, uint64_t max_bytes, std::string* out);

// The refusal of a file larger than a reader takes.
Status TooLarge(const std::string& name, uint64_t max_bytes);

}  // namespace tarvelle::platform

#endif  // TARVELLE_PLATFORM_HOST_REGULAR_FILE_H_
