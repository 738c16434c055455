#include "platform/bounded_file.h"

#include <algorithm>
#include <utility>

#include "platform/host_regular_file.h"

namespace tarvelle::platform {
namespace {

class BoundedFile : public FileWrapper {
 public:
  BoundedFile(std::unique_ptr<File> file, std::string name, uint64_t max_bytes)
      : FileWrapper(std::move(file)), name_(std::move(name)), max_(max_bytes) {}

  Status Read(void* buf, size_t n, size_t* got) override {
    *got = 0;
    // The position is kept here after the first read and every seek, so a
    // read is one call to the file.
    if (!known_) {
      Status s = target()->Seek(0, Whence::kCurrent, &pos_);
      if (!s.ok()) return s;
      known_ = true;
    }
    Status s;
    if (pos_ >= max_) {
      // At the bound: the end of the file, or more than the format holds.
      char probe;
      s = target()->Read(&probe, 1, got);
      if (s.ok() && *got > 0) s = TooLarge(name_, max_);
      known_ = s.ok() && *got == 0;
      *got = 0;
      return s;
    }
    s = target()->Read(buf, static_cast<size_t>(std::min<uint64_t>(n, max_ - pos_)), got);
    pos_ += *got;
    return s;
  }
  Status Write(const void* buf, size_t n) override {
    known_ = false;  // unspecified after a failure
    return target()->Write(buf, n);
  }
  Status Seek(int64_t offset, Whence whence, uint64_t* pos) override {
    Status s = target()->Seek(offset, whence, &pos_);
    known_ = s.ok();
    if (s.ok() && pos != nullptr) *pos = pos_;
    return s;
  }

 private:
  std::string name_;
  uint64_t max_;
  uint64_t pos_ = 0;    // the file's position, while known_
  bool known_ = false;  // false until a read or seek asks the file
};

}  // namespace

OpenOptions NoFollowRead() {
  OpenOptions options = OpenOptions::Read();
  options.no_follow = true;
  return options;
}

Status OpenBounded(FileSystem* fs, const std::string& path, const OpenOptions& options,
                   uint64_t max_bytes, std::unique_ptr<File>* result) {
  result->reset();
  if (fs == nullptr) return Status::InvalidArgument("no file system");
  std::unique_ptr<File> file;
  Status s = fs->Open(path, options, &file);
  if (!s.ok()) return s;
  uint64_t length = 0;
  s = file->GetOpenLength(&length);
  if (s.ok() && length > max_bytes) s = TooLarge(path, max_bytes);
  if (!s.ok()) {
    file->Close();
    return s;
  }
  *result = std::make_unique<BoundedFile>(std::move(file), path, max_bytes);
  return Status::OK();
}

Status ReadBounded(FileSystem* fs, const std::string& path, const OpenOptions& options,
                   uint64_t max_bytes, std::string* out) {
  out->clear();
  std::unique_ptr<File> file;
  Status s = OpenBounded(fs, path, options, max_bytes, &file);
  if (!s.ok()) return s;
  uint64_t length = 0;
  if (file->GetLength(&length).ok()) out->reserve(static_cast<size_t>(length));
  char buf[16384];
  for (;;) {
    size_t got = 0;
    s = file->Read(buf, sizeof buf, &got);
    if (!s.ok() || got == 0) break;
    out->append(buf, got);
  }
  Status closed = file->Close();
  if (s.ok()) s = closed;
  if (!s.ok()) out->clear();
  return s;
}

}  // namespace tarvelle::platform
