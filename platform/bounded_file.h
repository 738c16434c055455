// Reading files that others write with a bound that the reader's format sets,
// so that a huge or sparse file, or one that grows without end, never costs
// more than that bound:
//
//   std::unique_ptr<File> f;
//   Status s = OpenBounded(fs, path, OpenOptions::Read(), kMaxIniBytes, &f);
//   // s: kInvalidArgument naming path when the file is larger
//   ... f->Read(...) fails the same way once more than the bound arrived ...
#ifndef TARVELLE_PLATFORM_BOUNDED_FILE_H_
#define TARVELLE_PLATFORM_BOUNDED_FILE_H_

#include <cstdint>
#include <memory>
#include <string>

#include "platform/file_system.h"
#include "platform/status.h"

namespace tarvelle::platform {

// How a file whose name came from an agent or a directory search is opened
// for reading: never through a symbolic link below the drive's root.
OpenOptions NoFollowRead();

// Opens path with options and refuses (kInvalidArgument, the message naming
// path) a file longer than max_bytes before anything is read. The file it
// stores in *result fails a Read that finds bytes past max_bytes (the file
// grew since it was opened) in the same way; every other call goes to the
// file as it is.
Status OpenBounded(FileSystem* fs, const std::string& path, const OpenOptions& options,
                   uint64_t max_bytes, std::unique_ptr<File>* result);

// The whole content of path, at most max_bytes, in *out (empty on failure).
Status ReadBounded(FileSystem* fs, const std::string& path, const OpenOptions& options,
                   uint64_t max_bytes, std::string* out);

}  // namespace tarvelle::platform

#endif  // TARVELLE_PLATFORM_BOUNDED_FILE_H_
