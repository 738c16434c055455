#include "platform/testing/fault_file_system.h"

#include <algorithm>

namespace tarvelle::platform {

class FaultInjectionFileSystem::FaultFile : public File {
 public:
  FaultFile(FaultInjectionFileSystem* fs, std::unique_ptr<File> target)
      : fs_(fs), target_(std::move(target)) {}

  Status Read(void* buf, size_t n, size_t* got) override {
    *got = 0;
    Status s;
    if (fs_->Inject(FaultKind::kRead, "read", &s)) return s;
    return target_->Read(buf, fs_->ReadLimit(n), got);
  }

  Status Write(const void* buf, size_t n) override {
    Status s;
    if (fs_->Inject(FaultKind::kWrite, "write", &s)) return s;
    uint64_t fits = fs_->Reserve(n);
    if (fits > 0 || n == 0) {
      s = target_->Write(buf, static_cast<size_t>(fits));
      if (!s.ok()) return s;
    }
    if (fits < n) return Status::DiskFull("injected: disk full");
    return Status::OK();
  }

  Status Seek(int64_t offset, Whence whence, uint64_t* pos) override {
    Status s;
    if (fs_->Inject(FaultKind::kSeek, "seek", &s)) return s;
    return target_->Seek(offset, whence, pos);
  }

  Status SetLength(uint64_t length) override {
    Status s;
    if (fs_->Inject(FaultKind::kSetLength, "set length", &s)) return s;
    uint64_t old_length;
    s = target_->GetLength(&old_length);
    if (!s.ok()) return s;
    if (length > old_length) {
      std::lock_guard<std::mutex> lock(fs_->mu_);
      if (fs_->disk_limited_) {
        if (length - old_length > fs_->disk_left_) return Status::DiskFull("injected: disk full");
        fs_->disk_left_ -= length - old_length;
      }
    }
    return target_->SetLength(length);
  }

  Status GetLength(uint64_t* length) override {
    Status s;
    if (fs_->Inject(FaultKind::kStatus, "length", &s)) return s;
    return target_->GetLength(length);
  }

  Status Sync() override {
    Status s;
    if (fs_->Inject(FaultKind::kSync, "sync", &s)) return s;
    return target_->Sync();
  }

  // Locks pass through unasked; a test makes one fail with a conflicting lock
  // of another open.
  Status Lock(uint64_t offset, uint64_t length, bool exclusive) override {
    return target_->Lock(offset, length, exclusive);
  }
  Status Unlock(uint64_t offset, uint64_t length) override {
    return target_->Unlock(offset, length);
  }

  // A failed close still releases the file, as the host's does.
  Status Close() override {
    if (closed_) return Status::OK();
    closed_ = true;
    Status s;
    bool fail = fs_->Inject(FaultKind::kClose, "close", &s);
    Status c = target_->Close();
    return fail ? s : c;
  }

 private:
  FaultInjectionFileSystem* fs_;
  std::unique_ptr<File> target_;
  bool closed_ = false;
};

FaultInjectionFileSystem::FaultInjectionFileSystem(FileSystem* target, FaultInjector* faults)
    : FileSystemWrapper(target), faults_(faults) {}

bool FaultInjectionFileSystem::Inject(FaultKind kind, const char* what, Status* s) {
  std::lock_guard<std::mutex> lock(mu_);
  if (!faults_->ShouldFail(kind)) return false;
  *s = Status::IOError(std::string("injected fault: ") + what);
  return true;
}

uint64_t FaultInjectionFileSystem::Reserve(uint64_t n) {
  std::lock_guard<std::mutex> lock(mu_);
  if (!disk_limited_) return n;
  uint64_t fits = std::min(n, disk_left_);
  disk_left_ -= fits;
  return fits;
}

size_t FaultInjectionFileSystem::ReadLimit(size_t n) {
  std::lock_guard<std::mutex> lock(mu_);
  return short_reads_ == 0 ? n : std::min(n, short_reads_);
}

void FaultInjectionFileSystem::SetShortReads(size_t max) {
  std::lock_guard<std::mutex> lock(mu_);
  short_reads_ = max;
}

void FaultInjectionFileSystem::SetDiskFull(uint64_t bytes_left) {
  std::lock_guard<std::mutex> lock(mu_);
  disk_limited_ = true;
  disk_left_ = bytes_left;
}

void FaultInjectionFileSystem::ClearDiskFull() {
  std::lock_guard<std::mutex> lock(mu_);
  disk_limited_ = false;
}

Status FaultInjectionFileSystem::Open(const std::string& path, const OpenOptions& options,
                                      std::unique_ptr<File>* result) {
  result->reset();
  Status s;
  if (Inject(FaultKind::kOpen, "open", &s)) return s;
  std::unique_ptr<File> file;
  s = target()->Open(path, options, &file);
  if (!s.ok()) return s;
  *result = std::make_unique<FaultFile>(this, std::move(file));
  return Status::OK();
}

Status FaultInjectionFileSystem::GetStatus(const std::string& path, FileStatus* status) {
  Status s;
  if (Inject(FaultKind::kStatus, "status", &s)) return s;
  return target()->GetStatus(path, status);
}

Status FaultInjectionFileSystem::SetModificationTime(const std::string& path, int32_t mtime) {
  Status s;
  if (Inject(FaultKind::kStatus, "set time", &s)) return s;
  return target()->SetModificationTime(path, mtime);
}

Status FaultInjectionFileSystem::List(const std::string& pattern, uint8_t attributes,
                                      std::vector<DirEntry>* entries) {
  Status s;
  if (Inject(FaultKind::kList, "list", &s)) {
    entries->clear();
    return s;
  }
  return target()->List(pattern, attributes, entries);
}

Status FaultInjectionFileSystem::Delete(const std::string& path) {
  Status s;
  if (Inject(FaultKind::kDelete, "delete", &s)) return s;
  return target()->Delete(path);
}

Status FaultInjectionFileSystem::MakeDirectory(const std::string& path) {
  Status s;
  if (Inject(FaultKind::kMakeDirectory, "make directory", &s)) return s;
  return target()->MakeDirectory(path);
}

Status FaultInjectionFileSystem::RemoveDirectory(const std::string& path) {
  Status s;
  if (Inject(FaultKind::kDelete, "remove directory", &s)) return s;
  return target()->RemoveDirectory(path);
}

Status FaultInjectionFileSystem::Rename(const std::string& from, const std::string& to) {
  Status s;
  if (Inject(FaultKind::kRename, "rename", &s)) return s;
  return target()->Rename(from, to);
}

Status FaultInjectionFileSystem::SyncDirectory(const std::string& path) {
  Status s;
  if (Inject(FaultKind::kSync, "sync directory", &s)) return s;
  return target()->SyncDirectory(path);
}

Status FaultInjectionFileSystem::CreateNew(const std::string& path, std::unique_ptr<File>* result) {
  result->reset();
  Status s;
  if (Inject(FaultKind::kOpen, "create", &s)) return s;
  std::unique_ptr<File> file;
  s = target()->CreateNew(path, &file);
  if (!s.ok()) return s;
  *result = std::make_unique<FaultFile>(this, std::move(file));
  return Status::OK();
}

Status FaultInjectionFileSystem::GetOwner(const std::string& path, FileOwner* owner) {
  Status s;
  if (Inject(FaultKind::kStatus, "get owner", &s)) return s;
  return target()->GetOwner(path, owner);
}

Status FaultInjectionFileSystem::SetOwner(const std::string& path, const FileOwner& owner) {
  Status s;
  if (Inject(FaultKind::kStatus, "set owner", &s)) return s;
  return target()->SetOwner(path, owner);
}

}  // namespace tarvelle::platform
