#include "metering/meter_file.h"

#include <tarvelle/huge_mem_file.h>

#include <climits>
#include <cstring>
#include <memory>
#include <vector>

#include "metering/meter_data_internal.h"
#include "metering/meter_file_bytes.h"
#include "platform/library_context.h"
#include "platform/little_endian.h"

namespace tarvelle::metering {
namespace {

using platform::Access;
using platform::File;
using platform::FileSystem;
using platform::OpenOptions;
using platform::Share;
using platform::Status;
using platform::Whence;


FileSystem* CurrentFileSystem() {
  return platform::LibraryContext::Current().platform().file_system;
}

LONG GetLong(const BYTE* p) { return static_cast<LONG>(platform::LoadLe32(p)); }

bool Seekable(DWORD offset) { return offset <= static_cast<DWORD>(LONG_MAX); }

// Reads n bytes at offset into buf; stores in *got how many there were.
Status ReadAt(File* f, uint64_t offset, void* buf, size_t n, size_t* got) {
  *got = 0;
  Status s = f->Seek(static_cast<int64_t>(offset), Whence::kBegin, nullptr);
  while (s.ok() && *got < n) {
    size_t step = 0;
    s = f->Read(static_cast<BYTE*>(buf) + *got, n - *got, &step);
    if (s.ok() && step == 0) break;
    *got += step;
  }
  return s;
}

// Loads the record at offset of file into meter and stores in *end where it
// ends: a record of the meter's own shape straight from the bytes, any other
// the general way. False, with meter as CMeterData::Load leaves it, when
// none starts there or it does not load.
bool LoadRecordAt(CMemFile& file, DWORD offset, CMeterData& meter, DWORD* end) {
  const DWORD length = file.GetLength();
  if (offset >= length || !Seekable(offset)) return false;
  bool refused = false;
  if (size_t used = LoadRecordInPlace(meter, file.GetData() + offset, length - offset, &refused)) {
    *end = offset + static_cast<DWORD>(used);
    return true;
  }
  if (refused) return false;
  file.Seek(static_cast<LONG>(offset), CFile::begin);
  if (!LoadMeter(meter, file, false)) return false;
  *end = file.GetPosition();
  return true;
}

Status WriteAt(File* f, uint64_t offset, const void* buf, size_t n) {
  Status s = f->Seek(static_cast<int64_t>(offset), Whence::kBegin, nullptr);
  if (s.ok()) s = f->Write(buf, n);
  if (s.ok()) s = f->Sync();
  return s;
}

}  // namespace

MeterFileReader::MeterFileReader(CMemFile& file) : file_(file) {
  if (file.GetLength() >= kMeterStampBytes) {
    has_stamp_ = true;
    stamp_ = GetLong(file.GetData());
  } else {
    done_ = true;
  }
}

bool MeterFileReader::Next(CMeterData& meter) {
  if (done_) return false;
  done_ = true;
  try {
    DWORD end = 0;
    if (!LoadRecordAt(file_, next_, meter, &end)) return false;
    span_ = MeterRecordSpan{next_, end - next_};
    next_ = end;
    done_ = false;
    return true;
  } catch (const CException&) {
    return false;
  }
}

BOOL ReloadRecord(CMemFile& file, const MeterRecordSpan& span, CMeterData& meter) {
  try {
    DWORD end = 0;
    if (!LoadRecordAt(file, span.offset, meter, &end)) return 0;
    return end - span.offset == span.size ? 1 : 0;
  } catch (const CException&) {
    return 0;
  }
}

Status LoadMeterFile(const std::string& path, CMemFile* file) {
  return ReadLockedMeterFile(CurrentFileSystem(), path, [&](File* disk) {
    // Read straight into the memory file, over its old content, which is cut
    // to what was read at the end.
    DWORD copied = 0;
    // A file empty at the open is probed into a byte of its own, so that an
    // empty copy takes no buffer.
    BYTE probe = 0;
    bool probing = false;
    Status s;
    try {
      file->SeekToBegin();
      s = ReadMeterFileInto(
          disk,
          [&](size_t want) {
            probing = copied == 0 && want == 1;
            return probing ? &probe : file->PrepareWrite(static_cast<UINT>(want));
          },
          [&](size_t got) {
            if (got == 0) return;
            if (probing) {
              file->Write(&probe, 1);
            } else {
              file->CommitWrite(static_cast<UINT>(got));
            }
            copied += static_cast<DWORD>(got);
          });
    } catch (const CMemoryException&) {
      s = Status::OutOfMemory("copying " + path);
    } catch (const CException&) {
      s = Status::IOError("copying " + path);
    }
    file->SetLength(copied);
    file->SeekToBegin();
    return s;
  });
}

RewriteResult RewriteInPlace(const std::string& path, uint64_t offset, const void* expected,
                             const void* replacement, size_t size, Status* status) {
  Status local;
  Status* out = status != nullptr ? status : &local;
  auto failed = [out](Status s) {
    *out = std::move(s);
    return RewriteResult::kFailed;
  };
  if (size == 0 || offset > static_cast<uint64_t>(INT64_MAX) - size) {
    return failed(Status::InvalidArgument("record range of " + path));
  }
  FileSystem* fs = CurrentFileSystem();
  if (fs == nullptr) return failed(Status::InvalidArgument("no file system"));
  std::unique_ptr<File> disk;
  // Neither created nor truncated: the file is the agent's, and everything
  // but the record stays as the agent left it.
  OpenOptions options{Access::kReadWrite, Share::kDenyNone, false, false, true};
  Status s = fs->Open(path, options, &disk);
  if (!s.ok()) return failed(s);
  s = disk->Lock(offset, size, true);
  if (!s.ok()) return failed(s);

  std::vector<BYTE> on_disk(size);
  size_t got = 0;
  s = ReadAt(disk.get(), offset, on_disk.data(), size, &got);
  if (!s.ok()) return failed(s);
  if (got != size || std::memcmp(on_disk.data(), expected, size) != 0) {
    *out = Status::AccessDenied("record changed on disk, left alone: " + path);
    return RewriteResult::kChanged;
  }
  s = WriteAt(disk.get(), offset, replacement, size);
  if (!s.ok()) {
    WriteAt(disk.get(), offset, expected, size);  // as far as the file lets
    return failed(s);
  }
  disk->Unlock(offset, size);
  s = disk->Close();
  if (!s.ok()) return failed(s);
  *out = Status::OK();
  return RewriteResult::kWritten;
}

RewriteResult StoreRecord(CMemFile& file, const MeterRecordSpan& span, CMeterData& meter,
                          const std::string& path, Status* status) {
  Status local;
  Status* out = status != nullptr ? status : &local;
  try {
    const DWORD length = file.GetLength();
    if (span.size == 0 || span.offset > length || span.size > length - span.offset ||
        !Seekable(span.offset)) {
      *out = Status::InvalidArgument("no such record in the copy of " + path);
      return RewriteResult::kFailed;
    }
    CHugeMemFile record;
    if (!meter.Save(record)) {
      *out = Status::IOError("cannot save the record for " + path);
      return RewriteResult::kFailed;
    }
    if (record.GetLength() != span.size) {
      *out = Status::InvalidArgument("record would change size in " + path);
      return RewriteResult::kFailed;
    }
    std::vector<BYTE> old(file.GetData() + span.offset, file.GetData() + span.offset + span.size);
    file.Seek(static_cast<LONG>(span.offset), CFile::begin);
    file.Write(record.GetData(), span.size);
    return RewriteInPlace(path, span.offset, old.data(), record.GetData(), span.size, out);
  } catch (const std::exception&) {
    *out = Status::OutOfMemory("storing a record of " + path);
    return RewriteResult::kFailed;
  }
}

}  // namespace tarvelle::metering
