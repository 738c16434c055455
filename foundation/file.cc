// CFile over the platform's file system, CMemFile over a growable block, and
// the exceptions they raise.
#include <cstdlib>
#include <cstring>
#include <limits>

#include <tarvelle/file.h>

#include "platform/library_context.h"

using tarvelle::platform::Access;
using tarvelle::platform::File;
using tarvelle::platform::LibraryContext;
using tarvelle::platform::OpenOptions;
using tarvelle::platform::Share;
using tarvelle::platform::Status;
using tarvelle::platform::Whence;

const char* CException::what() const noexcept { return "exception"; }
const char* CMemoryException::what() const noexcept { return "out of memory"; }
const char* CFileException::what() const noexcept {
  switch (m_cause) {
    case fileNotFound:
      return "file not found";
    case badPath:
      return "bad path";
    case accessDenied:
      return "access denied";
    case sharingViolation:
      return "sharing violation";
    case invalidFile:
      return "file not open";
    case badSeek:
      return "seek before the start of the file";
    case diskFull:
      return "disk full";
    case endOfFile:
      return "unexpected end of file";
    case hardIO:
      return "I/O error";
    default:
      return "file error";
  }
}

namespace {

int CauseOf(const Status& s) {
  switch (s.code()) {
    case Status::Code::kOk:
      return CFileException::none;
    case Status::Code::kNotFound:
      return CFileException::fileNotFound;
    case Status::Code::kAccessDenied:
      return CFileException::accessDenied;
    case Status::Code::kAlreadyExists:
      return CFileException::accessDenied;
    case Status::Code::kDiskFull:
      return CFileException::diskFull;
    case Status::Code::kInvalidArgument:
      return CFileException::badPath;
    case Status::Code::kIOError:
      return CFileException::hardIO;
    case Status::Code::kOutOfMemory:
      return CFileException::generic;
  }
  return CFileException::generic;
}

void ThrowIfFailed(const Status& s) {
  if (!s.ok()) throw CFileException(CauseOf(s));
}

}  // namespace

struct CFile::Impl {
  std::unique_ptr<File> file;
};

CFile::CFile() = default;

CFile::~CFile() { CFile::Abort(); }

BOOL CFile::Open(LPCSTR path, UINT flags, CFileException* error) {
  Abort();
  if (path == nullptr || *path == '\0') {
    if (error) error->m_cause = CFileException::badPath;
    return 0;
  }
  OpenOptions options;
  switch (flags & 0x3) {
    case modeWrite:
      options.access = Access::kWrite;
      break;
    case modeReadWrite:
      options.access = Access::kReadWrite;
      break;
    default:
      options.access = Access::kRead;
      break;
  }
  switch (flags & 0x70) {
    case shareExclusive:
      options.share = Share::kExclusive;
      break;
    case shareDenyWrite:
      options.share = Share::kDenyWrite;
      break;
    case shareDenyRead:
      options.share = Share::kDenyRead;
      break;
    case shareDenyNone:
      options.share = Share::kDenyNone;
      break;
    default:
      options.share = Share::kCompat;
      break;
  }
  options.create = (flags & modeCreate) != 0;
  options.truncate = options.create && (flags & modeNoTruncate) == 0;
  auto impl = std::make_unique<Impl>();
  Status s = LibraryContext::Current().platform().file_system->Open(path, options, &impl->file);
  if (!s.ok()) {
    if (error) error->m_cause = CauseOf(s);
    return 0;
  }
  impl_ = std::move(impl);
  return 1;
}

UINT CFile::Read(void* buffer, UINT count) {
  if (!impl_) throw CFileException(CFileException::invalidFile);
  size_t got = 0;
  ThrowIfFailed(impl_->file->Read(buffer, count, &got));
  return static_cast<UINT>(got);
}

void CFile::Write(const void* buffer, UINT count) {
  if (!impl_) throw CFileException(CFileException::invalidFile);
  ThrowIfFailed(impl_->file->Write(buffer, count));
}

LONG CFile::Seek(LONG offset, UINT from) {
  if (!impl_) throw CFileException(CFileException::invalidFile);
  Whence whence = from == current ? Whence::kCurrent : from == end ? Whence::kEnd : Whence::kBegin;
  uint64_t pos = 0;
  Status s = impl_->file->Seek(offset, whence, &pos);
  if (s.code() == Status::Code::kInvalidArgument) throw CFileException(CFileException::badSeek);
  ThrowIfFailed(s);
  if (pos > static_cast<uint64_t>(std::numeric_limits<LONG>::max())) {
    throw CFileException(CFileException::badSeek);
  }
  return static_cast<LONG>(pos);
}

DWORD CFile::GetPosition() const {
  if (!impl_) throw CFileException(CFileException::invalidFile);
  uint64_t pos = 0;
  ThrowIfFailed(impl_->file->Seek(0, Whence::kCurrent, &pos));
  return static_cast<DWORD>(pos);
}

void CFile::SetLength(DWORD length) {
  if (!impl_) throw CFileException(CFileException::invalidFile);
  ThrowIfFailed(impl_->file->SetLength(length));
}

DWORD CFile::GetLength() const {
  if (!impl_) throw CFileException(CFileException::invalidFile);
  uint64_t length = 0;
  ThrowIfFailed(impl_->file->GetLength(&length));
  return static_cast<DWORD>(length);
}

void CFile::Flush() {
  if (!impl_) throw CFileException(CFileException::invalidFile);
  ThrowIfFailed(impl_->file->Sync());
}

void CFile::Close() {
  if (!impl_) return;
  std::unique_ptr<Impl> impl = std::move(impl_);
  ThrowIfFailed(impl->file->Close());
}

void CFile::Abort() {
  if (!impl_) return;
  std::unique_ptr<Impl> impl = std::move(impl_);
  impl->file->Close();
}

CMemFile::CMemFile(UINT grow_bytes) : grow_bytes_(grow_bytes ? grow_bytes : 1024) {}

CMemFile::~CMemFile() {
  // Runs after a derived class's destructor: the derived class frees its own
  // storage; what is left here came from this class's allocator.
  if (buffer_ != nullptr) CMemFile::Free(buffer_);
  buffer_ = nullptr;
}

BOOL CMemFile::Open(LPCSTR, UINT, CFileException* error) {
  if (error) error->m_cause = CFileException::generic;
  return 0;
}

UINT CMemFile::Read(void* buffer, UINT count) {
  if (count == 0 || position_ >= file_size_) return 0;
  DWORD n = file_size_ - position_;
  if (n > count) n = count;
  std::memcpy(buffer, buffer_ + position_, n);
  position_ += n;
  return n;
}

void CMemFile::Write(const void* buffer, UINT count) {
  if (count == 0) return;
  uint64_t end = static_cast<uint64_t>(position_) + count;
  if (end > std::numeric_limits<DWORD>::max()) throw CFileException(CFileException::diskFull);
  if (end > buffer_size_) GrowFile(static_cast<DWORD>(end));
  std::memcpy(buffer_ + position_, buffer, count);
  position_ = static_cast<DWORD>(end);
  if (position_ > file_size_) file_size_ = position_;
}

BYTE* CMemFile::PrepareWrite(UINT count) {
  const uint64_t end = static_cast<uint64_t>(position_) + count;
  if (end > std::numeric_limits<DWORD>::max()) throw CFileException(CFileException::diskFull);
  if (end > buffer_size_) GrowFile(static_cast<DWORD>(end));
  return buffer_ != nullptr ? buffer_ + position_ : nullptr;
}

void CMemFile::CommitWrite(UINT count) {
  const uint64_t end = static_cast<uint64_t>(position_) + count;
  if (end > buffer_size_) throw CFileException(CFileException::generic);
  position_ = static_cast<DWORD>(end);
  if (position_ > file_size_) file_size_ = position_;
}

LONG CMemFile::Seek(LONG offset, UINT from) {
  int64_t base = from == current ? position_ : from == end ? file_size_ : 0;
  int64_t pos = base + offset;
  if (pos < 0 || pos > std::numeric_limits<LONG>::max()) {
    throw CFileException(CFileException::badSeek);
  }
  position_ = static_cast<DWORD>(pos);
  return static_cast<LONG>(pos);
}

void CMemFile::SetLength(DWORD length) {
  if (length > buffer_size_) GrowFile(length);
  if (length < file_size_ && buffer_ != nullptr) {
    std::memset(buffer_ + length, 0, file_size_ - length);
  }
  if (position_ > length) position_ = length;
  file_size_ = length;
}

void CMemFile::Close() {
  if (buffer_ != nullptr) Free(buffer_);
  buffer_ = nullptr;
  buffer_size_ = file_size_ = position_ = 0;
}

// A plain memory file lives on the C heap; CHugeMemFile moves its storage
// into global memory blocks.
BYTE* CMemFile::Alloc(DWORD bytes) { return static_cast<BYTE*>(std::calloc(bytes ? bytes : 1, 1)); }

BYTE* CMemFile::Realloc(BYTE* block, DWORD old_bytes, DWORD new_bytes) {
  BYTE* grown = static_cast<BYTE*>(std::realloc(block, new_bytes ? new_bytes : 1));
  if (grown != nullptr && new_bytes > old_bytes)
    std::memset(grown + old_bytes, 0, new_bytes - old_bytes);
  return grown;
}

void CMemFile::Free(BYTE* block) { std::free(block); }

void CMemFile::GrowFile(DWORD new_length) {
  if (new_length <= buffer_size_) return;
  uint64_t size = buffer_size_;
  while (size < new_length) size += grow_bytes_;
  if (size > std::numeric_limits<DWORD>::max()) throw CMemoryException();
  BYTE* grown = buffer_ == nullptr ? Alloc(static_cast<DWORD>(size))
                                   : Realloc(buffer_, buffer_size_, static_cast<DWORD>(size));
  if (grown == nullptr) throw CMemoryException();
  buffer_ = grown;
  buffer_size_ = static_cast<DWORD>(size);
}
