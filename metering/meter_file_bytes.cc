#include "metering/meter_file_bytes.h"

#include <algorithm>
#include <memory>
#include <new>

#include "metering/meter_file.h"
#include "platform/bounded_file.h"

namespace tarvelle::metering {

using platform::Status;

namespace {
constexpr size_t kFirstChunk = 16384;  // the least chunk past the length the open found
}  // namespace

Status ReadLockedMeterFile(platform::FileSystem* fs, const std::string& path,
                           const std::function<Status(platform::File*)>& read) {
  if (fs == nullptr) return Status::InvalidArgument("no file system");
  std::unique_ptr<platform::File> disk;
  Status s = platform::OpenBounded(fs, path, platform::NoFollowRead(), kMaxMeterFileBytes, &disk);
  if (!s.ok()) return s;
  s = disk->Lock(0, 0, false);
  if (!s.ok()) return s;
  s = read(disk.get());
  disk->Unlock(0, 0);
  disk->Close();
  return s;
}

Status ReadMeterFileBytes(platform::FileSystem* fs, const std::string& path, std::string* bytes) {
  bytes->clear();
  return ReadLockedMeterFile(fs, path, [&](platform::File* disk) {
    // The first read asks for one byte more than the open found, as
    // LoadMeterFile's does; the next finds the end, or what was appended
    // since, in chunks that double.
    uint64_t length = 0;
    if (!disk->GetOpenLength(&length).ok()) length = 0;
    Status s;
    try {
      size_t chunk = static_cast<size_t>(std::min<uint64_t>(length, kMaxMeterFileBytes)) + 1;
      for (;;) {
        const size_t had = bytes->size();
        bytes->resize(had + chunk);
        size_t got = 0;
        s = disk->Read(bytes->data() + had, chunk, &got);
        bytes->resize(had + got);
        if (!s.ok() || got == 0) break;
        chunk = got < chunk ? 1 : std::max(kFirstChunk, bytes->size());
      }
    } catch (const std::bad_alloc&) {
      s = Status::OutOfMemory("copying " + path);
    } catch (const std::length_error&) {
      s = Status::OutOfMemory("copying " + path);
    }
    return s;
  });
}

Status CopyMeterFileBytes(const std::string& bytes, const std::string& path, CMemFile* file) {
  Status s;
  try {
    file->SetLength(0);
    file->SeekToBegin();
    if (!bytes.empty()) file->Write(bytes.data(), static_cast<UINT>(bytes.size()));
  } catch (const CMemoryException&) {
    s = Status::OutOfMemory("copying " + path);
  } catch (const CException&) {
    s = Status::IOError("copying " + path);
  }
  file->SeekToBegin();
  return s;
}

}  // namespace tarvelle::metering
