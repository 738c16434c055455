// Appending to a file that other processes append to and read, so that no
// two appends interleave and no reader sees half of one:
//
//   uint64_t at = 0;
//   Status s = AppendAtLockedEnd(f.get(), [&](uint64_t end, std::string* bytes) {
//     *bytes = Record();                  // may read the file first
//     return Status::OK();
//   }, &at);
#ifndef TARVELLE_PLATFORM_LOCKED_APPEND_H_
#define TARVELLE_PLATFORM_LOCKED_APPEND_H_

#include <cstdint>
#include <functional>
#include <string>

#include "platform/file_system.h"
#include "platform/status.h"

namespace tarvelle::platform {

// Locks everything from the end of f (open for reading and writing) on,
// exclusively, takes the end again under the lock and stores it in *end;
// make(end, &bytes) gives what goes there (empty: nothing is written), and
// may read f. The bytes are written at the end and synced; when that fails,
// the file is cut back to the end so that no part of them stays. The lock is
// given back on every way out; f stays open. Returns the first failure.
Status AppendAtLockedEnd(File* f,
                         const std::function<Status(uint64_t end, std::string* bytes)>& make,
                         uint64_t* end);

}  // namespace tarvelle::platform

#endif  // TARVELLE_PLATFORM_LOCKED_APPEND_H_
