// The pieces that the definition file's reader and writer share: CFile
// adapters over the platform's files, the name a message shows for a path,
// and the guard that turns running out of memory into a status.
#ifndef TARVELLE_DATABASE_DEFINITION_FILE_ADAPTERS_H_
#define TARVELLE_DATABASE_DEFINITION_FILE_ADAPTERS_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <new>
#include <string>

#include <tarvelle/exceptions.h>
#include <tarvelle/file.h>

#include "platform/file_system.h"
#include "platform/status.h"

namespace tarvelle::database {

using platform::File;
using platform::Status;

// The reader's and the writer's buffer.
inline constexpr size_t kDefinitionBufferBytes = 64 * 1024;

// The CFileException cause of a failed platform call.
int CauseOf(const Status& s);

// A CFile that is only read or only written, in order: it cannot seek or be
// cut, and whichever of Read and Write a subclass leaves is refused.
// Flushing and closing are the owner's business.
class StreamFile : public CFile {
 public:
  UINT Read(void*, UINT) override { throw CFileException(CFileException::accessDenied); }
  void Write(const void*, UINT) override { throw CFileException(CFileException::accessDenied); }
  LONG Seek(LONG, UINT) override { throw CFileException(CFileException::badSeek); }
  void SetLength(DWORD) override { throw CFileException(CFileException::accessDenied); }
  void Flush() override {}
  void Close() override {}
  void Abort() override {}
};

// A read-only CFile over a platform file, read once from start to end;
// errors are raised as CFileException. Every Read is one read of the file.
class PlatformFileReader : public StreamFile {
 public:
  PlatformFileReader(File* file, uint64_t length) : file_(file), length_(length) {}

  UINT Read(void* buffer, UINT count) override {
    size_t got = 0;
    Status s = file_->Read(buffer, count, &got);
    if (!s.ok()) {
      if (status_.ok()) status_ = s;
      throw CFileException(CauseOf(s));
    }
    position_ += got;
    return static_cast<UINT>(got);
  }
  // The first read error, also when a meter reader caught its exception.
  const Status& status() const { return status_; }
  DWORD GetPosition() const override { return Clamp(position_); }
  DWORD GetLength() const override { return Clamp(length_); }

 private:
  static DWORD Clamp(uint64_t v) {
    return static_cast<DWORD>(std::min<uint64_t>(v, std::numeric_limits<DWORD>::max()));
  }

  File* file_;
  uint64_t position_ = 0;  // bytes read so far
  uint64_t length_;        // the file's length when it was opened
  Status status_;          // the first read that failed
};

// A write-only CFile over a platform file; errors are raised as
// CFileException and kept in status().
class PlatformFileWriter : public StreamFile {
 public:
  explicit PlatformFileWriter(File* file) : file_(file) {}

  void Write(const void* data, UINT count) override {
    if (status_.ok()) status_ = file_->Write(data, count);
    if (!status_.ok()) throw CFileException(CauseOf(status_));
    position_ += count;
  }
  DWORD GetPosition() const override { return static_cast<DWORD>(position_); }
  DWORD GetLength() const override { return static_cast<DWORD>(position_); }

  const Status& status() const { return status_; }

 private:
  File* file_;
  uint64_t position_ = 0;
  Status status_;
};

// The absolute form of path for messages; path itself when it has none.
std::string Shown(platform::FileSystem* fs, const char* path);

// Runs body, which returns a Status; memory that runs out where body does
// not catch it (in the messages, say) makes the status kOutOfMemory.
template <typename Body>
Status Guarded(Body body) {
  try {
    return body();
  } catch (const CMemoryException&) {
  } catch (const std::bad_alloc&) {
  }
  return Status::OutOfMemory("out of memory");
}

}  // namespace tarvelle::database

#endif  // TARVELLE_DATABASE_DEFINITION_FILE_ADAPTERS_H_
