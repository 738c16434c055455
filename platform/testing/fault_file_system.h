// A file system that fails calls on command, for testing every failure path
// of its callers.
//
// It forwards to another file system and asks a FaultInjector before every
// call; a call told to fail does nothing and returns kIOError. It can also
// shorten reads and run out of disk space:
//
//   MemFileSystem mem;
//   FaultInjector faults;
//   FaultInjectionFileSystem fs(&mem, &faults);
//   faults.FailNth(FaultKind::kSync, 1);   // the next Sync fails
//   fs.SetDiskFull(100);                   // 100 more bytes fit, then kDiskFull
//
// The kinds asked: kOpen (Open, CreateNew), kRead, kWrite, kSeek, kSetLength, kSync
// (File::Sync and SyncDirectory), kClose, kRename, kDelete (Delete and
// RemoveDirectory), kMakeDirectory, kList, kStatus (GetStatus,
// SetModificationTime, GetOwner, SetOwner and File::GetLength). Absolute touches no disk and
// never fails. Files opened through it are wrapped too and must not be used
// after it is destroyed.
#ifndef TARVELLE_PLATFORM_TESTING_FAULT_FILE_SYSTEM_H_
#define TARVELLE_PLATFORM_TESTING_FAULT_FILE_SYSTEM_H_

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/file_system.h"
#include "platform/testing/fault_injector.h"

namespace tarvelle::platform {

class FaultInjectionFileSystem : public FileSystemWrapper {
 public:
  // Neither target nor faults is owned; both must outlive this object.
  FaultInjectionFileSystem(FileSystem* target, FaultInjector* faults);

  Status Open(const std::string& path, const OpenOptions& options,
              std::unique_ptr<File>* result) override;
  Status GetStatus(const std::string& path, FileStatus* status) override;
  Status SetModificationTime(const std::string& path, int32_t mtime) override;
  Status List(const std::string& pattern, uint8_t attributes,
              std::vector<DirEntry>* entries) override;
  Status Delete(const std::string& path) override;
  Status MakeDirectory(const std::string& path) override;
  Status RemoveDirectory(const std::string& path) override;
  Status Rename(const std::string& from, const std::string& to) override;
  Status SyncDirectory(const std::string& path) override;

  // From now on every read returns at most max bytes; 0 lifts the limit.
  void SetShortReads(size_t max);
  // From now on the files together may take bytes_left more bytes: every
  // byte written counts (also over old bytes), and so does every byte that
  // SetLength adds. A write that goes beyond writes what still fits and
  // fails with kDiskFull; a SetLength that does fails and changes nothing.
  void SetDiskFull(uint64_t bytes_left);
  // Lifts the limit of SetDiskFull.
  void ClearDiskFull();

  FaultInjector* faults() const { return faults_; }

  Status CreateNew(const std::string& path, std::unique_ptr<File>* result) override;
  Status GetOwner(const std::string& path, FileOwner* owner) override;
  Status SetOwner(const std::string& path, const FileOwner& owner) override;

 private:
  class FaultFile;
  friend class FaultFile;

  // Whether the injector fails this call; stores the failure in *s.
  bool Inject(FaultKind kind, const char* what, Status* s);
  // Takes up to n bytes from the disk budget; returns how many may be written.
  uint64_t Reserve(uint64_t n);
  size_t ReadLimit(size_t n);

  FaultInjector* faults_;
  std::mutex mu_;           // guards the limits below and calls to faults_
  size_t short_reads_ = 0;  // largest read; 0 for no limit
  bool disk_limited_ = false;
  uint64_t disk_left_ = 0;  // bytes that may still be written when limited
};

}  // namespace tarvelle::platform

#endif  // TARVELLE_PLATFORM_TESTING_FAULT_FILE_SYSTEM_H_
