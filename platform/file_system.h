// The file system over DOS paths.
//
// Every path the system handles is a DOS path ("F:\TARVELLE\TARVELL.PDT",
// "..\DATA", "\\SERVER\SYS\APPS"). A FileSystem resolves it (relative paths
// against the current directory, each component case-insensitively against
// what exists) and opens, lists and changes files. The host implementation maps
// drive letters onto host directories as the machine profile says; the memory
// implementation keeps everything in memory for tests.
//
//   std::unique_ptr<File> f;
//   Status s = fs->Open("C:\\WINDOWS\\TARVELL.INI", OpenOptions::Read(), &f);
//   if (s.ok()) s = f->Read(buf, sizeof buf, &got);
#ifndef TARVELLE_PLATFORM_FILE_SYSTEM_H_
#define TARVELLE_PLATFORM_FILE_SYSTEM_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/status.h"

namespace tarvelle::platform {

// DOS file attributes, as directory searches report and select them.
enum : uint8_t {
  kAttrReadOnly = 0x01,
  kAttrHidden = 0x02,
  kAttrSystem = 0x04,
  kAttrVolume = 0x08,
  kAttrDirectory = 0x10,
  kAttrArchive = 0x20,
};

enum class Access { kRead, kWrite, kReadWrite };

// Which opens by others an open allows while it lasts (DOS sharing modes).
// kCompat behaves as kDenyNone.
enum class Share { kCompat, kExclusive, kDenyWrite, kDenyRead, kDenyNone };

struct OpenOptions {
  Access access = Access::kRead;   // what this open may do
  Share share = Share::kDenyNone;  // what other opens may do meanwhile
  bool create = false;             // create the file when it does not exist
  bool truncate = false;           // cut an existing file to length 0
  bool no_follow = false;          // refuse (kAccessDenied) a path with a symbolic link in any
                                   // component below its drive or share root (the root itself
                                   // may be one) instead of opening what it points to

  static OpenOptions Read() { return {Access::kRead, Share::kDenyNone, false, false}; }
  // Create or truncate for writing, denying other writers.
  static OpenOptions CreateWrite() { return {Access::kWrite, Share::kDenyWrite, true, true}; }
};

enum class Whence { kBegin, kCurrent, kEnd };

// An open file. Not copyable; closing twice is harmless. The destructor closes
// the file if Close was not called and ignores any error.
class File {
 public:
  File() = default;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  virtual ~File() = default;

  // Reads up to n bytes at the position into buf and stores the count in *got
  // (0 at the end of the file); the position advances by *got. A short count
  // does not mean the end: callers read until 0. On failure *got is 0.
  virtual Status Read(void* buf, size_t n, size_t* got) = 0;
  // Writes n bytes at the position, extending the file as needed; the position
  // advances. On failure (a full disk among others) some bytes may have been
  // written and the position is unspecified.
  virtual Status Write(const void* buf, size_t n) = 0;
  // Moves the position; stores the new position from the start in *pos (may
  // be null). A position before the start fails and leaves the position.
  virtual Status Seek(int64_t offset, Whence whence, uint64_t* pos) = 0;
  // Cuts or extends (with zero bytes) the file to length bytes. The position
  // is not moved.
  virtual Status SetLength(uint64_t length) = 0;
  // Stores the file's length in *length.
  virtual Status GetLength(uint64_t* length) = 0;
  // Stores in *length the file's length as the open found it where the open
  // looked at the file (the host's does), else its length now: for a reader
  // that checks a bound or sizes a buffer right after the open without
  // asking the file again.
  virtual Status GetOpenLength(uint64_t* length) { return GetLength(length); }
  // Makes what was written so far durable.
  virtual Status Sync() = 0;
  // Releases the file, its sharing mode and its locks.
  virtual Status Close() = 0;

  // Locks length bytes from offset (length 0: from offset on, however far the
  // file grows) against the locks of every other open of the file, in this
  // process and in others: exclusive for a writer, shared for readers. Locks
  // are advisory: they bind only programs that take them; Read and Write
  // ignore them. Where this open already holds a lock, the new one replaces
  // it. While another open holds a conflicting lock, waits a bounded time
  // (about a second on the host; not at all in memory), then returns
  // kAccessDenied and holds nothing new.
  virtual Status Lock(uint64_t offset, uint64_t length, bool exclusive) = 0;
  // Releases this open's locks over length bytes from offset (length 0: from
  // offset on). Bytes that hold no lock are fine.
  virtual Status Unlock(uint64_t offset, uint64_t length) = 0;
};

// Forwards every call to another File, which it owns, so that a wrapper
// overrides only what it changes.
class FileWrapper : public File {
 public:
  explicit FileWrapper(std::unique_ptr<File> target) : target_(std::move(target)) {}
  Status Read(void* buf, size_t n, size_t* got) override { return target_->Read(buf, n, got); }
  Status Write(const void* buf, size_t n) override { return target_->Write(buf, n); }
  Status Seek(int64_t offset, Whence whence, uint64_t* pos) override {
    return target_->Seek(offset, whence, pos);
  }
  Status SetLength(uint64_t length) override { return target_->SetLength(length); }
  Status GetLength(uint64_t* length) override { return target_->GetLength(length); }
  Status GetOpenLength(uint64_t* length) override { return target_->GetOpenLength(length); }
  Status Sync() override { return target_->Sync(); }
  Status Close() override { return target_->Close(); }
  Status Lock(uint64_t offset, uint64_t length, bool exclusive) override {
    return target_->Lock(offset, length, exclusive);
  }
  Status Unlock(uint64_t offset, uint64_t length) override {
    return target_->Unlock(offset, length);
  }

 protected:
  File* target() const { return target_.get(); }

 private:
  std::unique_ptr<File> target_;
};

// The permission bits and owner of a file, for a replacement to keep them.
struct FileOwner {
  bool known = false;  // the file system keeps modes and owners (the memory one does not)
  uint32_t mode = 0;   // permission bits (07777)
  uint32_t uid = 0;    // owner
  uint32_t gid = 0;    // group
};

struct FileStatus {
  uint64_t size = 0;       // length in bytes; 0 for a directory
  int32_t mtime = 0;       // last modification, seconds since 1970 (UTC)
  uint8_t attributes = 0;  // kAttr* bits
  bool link = false;       // the entry is a symbolic link; the fields above describe its target
};

// One match of a directory search.
struct DirEntry {
  std::string name;        // the name, in upper case as DOS reports it
  uint8_t attributes = 0;  // kAttr* bits
  uint64_t size = 0;       // length in bytes; 0 for a directory
  int32_t mtime = 0;       // last modification, seconds since 1970 (UTC)
};

class FileSystem {
 public:
  FileSystem() = default;
  FileSystem(const FileSystem&) = delete;
  FileSystem& operator=(const FileSystem&) = delete;
  virtual ~FileSystem() = default;

  // On success stores the open file in *result and returns OK. On failure
  // stores nullptr and returns non-OK: kNotFound when the file (without
  // create) or a directory on the way does not exist, kAccessDenied when a
  // sharing mode of another open refuses this one, the host refuses access
  // or the path names no regular file (a directory, a FIFO, a device): an
  // open never waits for one.
  virtual Status Open(const std::string& path, const OpenOptions& options,
                      std::unique_ptr<File>* result) = 0;
  // Stores the status of a file or directory in *status.
  virtual Status GetStatus(const std::string& path, FileStatus* status) = 0;
  // Sets the modification time of a file.
  virtual Status SetModificationTime(const std::string& path, int32_t mtime) = 0;
  // Searches a directory: pattern is a DOS path whose last component may hold
  // the wildcards * and ? ("F:\TARVELLE\WSAGENT\*.*"), matched without regard
  // to case and with DOS's rules for the name and the extension. Plain files
  // always match; directories, hidden and system files only when attributes
  // holds their bit. "." and ".." are not reported. Stores the matches in
  // *entries (in the host's order); a directory with no match gives OK and an
  // empty list; a missing directory gives kNotFound.
  virtual Status List(const std::string& pattern, uint8_t attributes,
                      std::vector<DirEntry>* entries) = 0;
  // Deletes a file (not a directory).
  virtual Status Delete(const std::string& path) = 0;
  // Creates one directory; its parent must exist. kAlreadyExists if it does.
  virtual Status MakeDirectory(const std::string& path) = 0;
  // Removes an empty directory.
  virtual Status RemoveDirectory(const std::string& path) = 0;
  // Renames from to to, replacing a file at to.
  virtual Status Rename(const std::string& from, const std::string& to) = 0;
  // Makes the directory's entries (creations, renames, deletions) durable.
  virtual Status SyncDirectory(const std::string& path) = 0;
  // The absolute, normalised form of path ("C:\DIR\FILE.EXT", upper-case
  // drive letter, no "." or ".." components), without touching the disk.
  virtual Status Absolute(const std::string& path, std::string* absolute) = 0;

  // Creates the file path, which must not exist, and opens it for writing
  // with Share::kExclusive. An existing entry of that name, a symbolic link
  // (even one that leads nowhere) included, is never opened or followed:
  // kAlreadyExists. On failure stores nullptr in *result.
  virtual Status CreateNew(const std::string& path, std::unique_ptr<File>* result) = 0;
  // Stores the permission bits, owner and group of the file at path in *owner
  // (owner->known false where the file system keeps none).
  virtual Status GetOwner(const std::string& path, FileOwner* owner) = 0;
  // Gives the regular file at path (not followed when it is a symbolic link)
  // owner's permission bits and, where the host permits it, its owner and
  // group; an owner or group the host refuses is left as it is. Nothing is
  // done when owner.known is false. Fails when the mode cannot be set.
  virtual Status SetOwner(const std::string& path, const FileOwner& owner) = 0;

  // Whether Open, the reads of the files it opens, Lock and Close may run on
  // several threads at once while the owner's thread goes on using the file
  // system; false unless an implementation says so.
  virtual bool ReadsFromManyThreads() const { return false; }
};

// Forwards every call to another FileSystem, so that a test overrides one.
class FileSystemWrapper : public FileSystem {
 public:
  explicit FileSystemWrapper(FileSystem* target) : target_(target) {}
  Status Open(const std::string& path, const OpenOptions& options,
              std::unique_ptr<File>* result) override {
    return target_->Open(path, options, result);
  }
  Status GetStatus(const std::string& path, FileStatus* status) override {
    return target_->GetStatus(path, status);
  }
  Status SetModificationTime(const std::string& path, int32_t mtime) override {
    return target_->SetModificationTime(path, mtime);
  }
  Status List(const std::string& pattern, uint8_t attributes,
              std::vector<DirEntry>* entries) override {
    return target_->List(pattern, attributes, entries);
  }
  Status Delete(const std::string& path) override { return target_->Delete(path); }
  Status MakeDirectory(const std::string& path) override { return target_->MakeDirectory(path); }
  Status RemoveDirectory(const std::string& path) override {
    return target_->RemoveDirectory(path);
  }
  Status Rename(const std::string& from, const std::string& to) override {
    return target_->Rename(from, to);
  }
  Status SyncDirectory(const std::string& path) override { return target_->SyncDirectory(path); }
  Status Absolute(const std::string& path, std::string* absolute) override {
    return target_->Absolute(path, absolute);
  }
  Status CreateNew(const std::string& path, std::unique_ptr<File>* result) override {
    return target_->CreateNew(path, result);
  }
  Status GetOwner(const std::string& path, FileOwner* owner) override {
    return target_->GetOwner(path, owner);
  }
  Status SetOwner(const std::string& path, const FileOwner& owner) override {
    return target_->SetOwner(path, owner);
  }

 protected:
  FileSystem* target() const { return target_; }

 private:
  FileSystem* target_;
};

// True when a new open with access and share may coexist with an open that
// already has other_access and other_share: neither open's sharing mode
// denies what the other does (kCompat counts as kDenyNone).
bool SharingAllows(Access access, Share share, Access other_access, Share other_share);

// Replaces the content of target atomically: creates a temporary file of a
// new name ("~TV?????.TMP") beside it with CreateNew, gives it the mode and,
// where permitted, the owner and group of the target it replaces, lets write
// fill it, syncs and closes it, renames it over target and syncs the
// directory. When any step fails, the temporary file is deleted, target keeps
// its old content (or stays absent) and the failure is returned. A target
// that is read-only or a directory is refused (kAccessDenied) before anything
// is written. After a replace, temporary files of that name pattern in the
// directory that are regular files and older than kStaleTemporaryAge before
// the new target's time (left by replaces that were killed) are deleted;
// failures of that tidying are ignored.
inline constexpr int32_t kStaleTemporaryAge = 10 * 60;  // seconds
Status ReplaceFile(FileSystem* fs, const std::string& target,
                   const std::function<Status(File*)>& write);

}  // namespace tarvelle::platform

#endif  // TARVELLE_PLATFORM_FILE_SYSTEM_H_
