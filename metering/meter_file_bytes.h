// A meter file's bytes read apart from the memory copy they end up in, so
// that the read can run on a thread of its own (it touches nothing but the
// file system it is given and the buffer), and their copy into the memory
// file on the thread that collects.
//
//   std::string bytes;
//   Status s = ReadMeterFileBytes(fs, path, &bytes);    // any thread
//   if (s.ok()) s = CopyMeterFileBytes(bytes, path, &mem);  // the collecting one
//
// Together they give what LoadMeterFile(path, &mem) gives: the same bytes
// under the same shared lock, the same failures with the same messages.
#ifndef TARVELLE_METERING_METER_FILE_BYTES_H_
#define TARVELLE_METERING_METER_FILE_BYTES_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include <tarvelle/file.h>

#include "metering/meter_file.h"
#include "platform/file_system.h"
#include "platform/status.h"

namespace tarvelle::metering {

// Reads disk from its position to its end: room(n) gives where the next n
// bytes go, keep(got) keeps the got bytes read there (0 at the end or on a
// failure). The first read asks for one byte more than the open found, so
// that a file of that length ends in it; the next finds the end or, when the
// file grew since the open, the rest in chunks. The failure of a read, or OK.
template <class Room, class Keep>
platform::Status ReadMeterFileInto(platform::File* disk, Room room, Keep keep) {
  constexpr size_t kChunk = 65536;
  uint64_t length = 0;
  if (!disk->GetOpenLength(&length).ok()) length = 0;  // only the first read's size
  size_t want = static_cast<size_t>(std::min<uint64_t>(length, kMaxMeterFileBytes)) + 1;
  for (;;) {
    size_t got = 0;
    platform::Status s = disk->Read(room(want), want, &got);
    keep(got);
    if (!s.ok() || got == 0) return s;
    want = got < want ? 1 : kChunk;
  }
}

// Opens the meter file at path through fs as a file from outside (bounded,
// no link followed, only a regular file), holds a shared lock of the whole
// file while read reads it, then unlocks and closes it: no agent appends or
// rewrites meanwhile, so the bytes never end in half a record being written.
// read's Status, or why the file could not be opened or locked.
platform::Status ReadLockedMeterFile(platform::FileSystem* fs, const std::string& path,
                                     const std::function<platform::Status(platform::File*)>& read);

// The content of the meter file at path in *bytes, read through fs under a
// shared lock of the whole file; the failures of LoadMeterFile. *bytes then
// holds what was read so far.
platform::Status ReadMeterFileBytes(platform::FileSystem* fs, const std::string& path,
                                    std::string* bytes);

// Replaces the content of *file with bytes, the meter file at path, and seeks
// to the start; kOutOfMemory naming the file when memory runs out.
platform::Status CopyMeterFileBytes(const std::string& bytes, const std::string& path,
                                    CMemFile* file);

}  // namespace tarvelle::metering

#endif  // TARVELLE_METERING_METER_FILE_BYTES_H_
