#include "metering/meter_file_bytes.h"

#include <memory>
#include <new>

#include "metering/meter_file.h"
#include "platform/bounded_file.h"

namespace tarvelle::metering {

using platform::Status;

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
    // Out of memory, *bytes holds what was read before it could not grow.
    const auto out_of_memory = [&] { return Status::OutOfMemory("copying " + path); };
    size_t had = 0;
    try {
      return ReadMeterFileInto(
          disk,
          [&](size_t want) {
            had = bytes->size();
            bytes->resize(had + want);
            return bytes->data() + had;
          },
          [&](size_t got) { bytes->resize(had + got); });
    } catch (const std::bad_alloc&) {
      return out_of_memory();
    } catch (const std::length_error&) {
      return out_of_memory();
    }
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
