#include <tarvelle/huge_mem_file.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>

#include "platform/library_context.h"

namespace {

constexpr UINT kChunk = 4096;  // bytes moved per read and write

using tarvelle::platform::File;
using tarvelle::platform::FileSystem;
using tarvelle::platform::LibraryContext;
using tarvelle::platform::Status;

FileSystem* CurrentFileSystem() { return LibraryContext::Current().platform().file_system; }

}  // namespace

CHugeMemFile::CHugeMemFile(UINT grow_bytes) : CMemFile(grow_bytes) {}

CHugeMemFile::~CHugeMemFile() { Close(); }

// The storage is a global memory block of the platform, so that a memory file
// may grow past 64 KB and be shared by every user of a database instance.
BYTE* CHugeMemFile::Alloc(DWORD bytes) {
  return static_cast<BYTE*>(LibraryContext::Current().platform().memory->Allocate(bytes));
}

BYTE* CHugeMemFile::Realloc(BYTE* block, DWORD old_bytes, DWORD new_bytes) {
  if (block == nullptr) return nullptr;
  return static_cast<BYTE*>(
      LibraryContext::Current().platform().memory->Reallocate(block, old_bytes, new_bytes));
}

void CHugeMemFile::Free(BYTE* block) { LibraryContext::Current().platform().memory->Free(block); }

void CHugeMemFile::Write(const void* buffer, UINT count) {
  const uint64_t end = uint64_t{position_} + count;
  if (count > 0 && end > buffer_size_ && end <= std::numeric_limits<DWORD>::max()) {
    const uint64_t doubled = std::min<uint64_t>(uint64_t{buffer_size_} * 2,
                                                std::numeric_limits<DWORD>::max() - grow_bytes_);
    if (doubled > end) {
      try {
        GrowFile(static_cast<DWORD>(doubled));
      } catch (const CMemoryException&) {
        // No room for the doubled buffer: the write below grows it to fit.
      }
    }
  }
  CMemFile::Write(buffer, count);
}

BOOL CHugeMemFile::LoadFromFile(LPCSTR path) {
  if (grow_bytes_ == 0) grow_bytes_ = 1024;
  if (path == nullptr || *path == '\0') return 0;
  CFile disk;
  if (!disk.Open(path, CFile::modeRead | CFile::shareDenyNone)) return 0;
  auto chunk = std::make_unique<BYTE[]>(kChunk);
  BOOL result = 1;
  try {
    SetLength(0);
    Seek(0, begin);
    for (;;) {
      UINT got = disk.Read(chunk.get(), kChunk);
      if (got == 0) break;
      Write(chunk.get(), got);
    }
    disk.Close();
  } catch (const CFileException&) {
    result = 0;
    disk.Abort();
  }
  Seek(0, begin);
  return result;
}

BOOL CHugeMemFile::SaveToFile(LPCSTR path) {
  if (path == nullptr || *path == '\0') return 0;
  auto chunk = std::make_unique<BYTE[]>(kChunk);
  Seek(0, begin);
  // Written through an atomic replace: a failure at any step leaves the old
  // file whole instead of a cut one.
  Status s = tarvelle::platform::ReplaceFile(CurrentFileSystem(), path, [&](File* out) {
    for (;;) {
      UINT got = Read(chunk.get(), kChunk);
      if (got == 0) return Status::OK();
      Status w = out->Write(chunk.get(), got);
      if (!w.ok()) return w;
    }
  });
  Seek(0, end);
  return s.ok() ? 1 : 0;
}
