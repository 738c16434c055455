// A file system in memory, for tests, that can simulate a crash.
//
// It keeps a tree of directories and files over DOS paths, with the drives it
// was given, names compared without regard to case and the sharing rules of
// the host file system. It remembers what was made durable: a file's content
// at its last Sync, a directory's entries at its last SyncDirectory.
// SimulateCrash() throws away everything else, as a power failure would:
//
//   MemFileSystem fs("CF", &clock);
//   ... write "C:\DATA\A.DAT", Sync it, but never SyncDirectory("C:\DATA")
//   fs.SimulateCrash();   // "C:\DATA\A.DAT" is gone
//
// Names beginning with "." carry the hidden attribute, as on the host. All
// calls may come from any thread.
#ifndef TARVELLE_PLATFORM_TESTING_MEM_FILE_SYSTEM_H_
#define TARVELLE_PLATFORM_TESTING_MEM_FILE_SYSTEM_H_

#include <memory>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/file_system.h"

namespace tarvelle::platform {

class MemFileSystem : public FileSystem {
 public:
  // drives: the letters that exist, each an empty, durable root ("CF" gives
  // C: and F:). clock: source of modification times, not owned, may be null
  // (every time is then 0). The current directory starts as "C:\".
  explicit MemFileSystem(std::string_view drives = "C", Clock* clock = nullptr);
  ~MemFileSystem() override;

  Status Open(const std::string& path, const OpenOptions& options,
              std::unique_ptr<File>* result) override;
  Status GetStatus(const std::string& path, FileStatus* status) override;
  // Also changes a directory's time. The change is durable at once.
  Status SetModificationTime(const std::string& path, int32_t mtime) override;
  // Reports the matches in the order of their upper-case names.
  Status List(const std::string& pattern, uint8_t attributes,
              std::vector<DirEntry>* entries) override;
  Status Delete(const std::string& path) override;
  Status MakeDirectory(const std::string& path) override;
  Status RemoveDirectory(const std::string& path) override;
  Status Rename(const std::string& from, const std::string& to) override;
  Status SyncDirectory(const std::string& path) override;
  Status Absolute(const std::string& path, std::string* absolute) override;

  // Adds an empty, durable network share root ("\\SERVER\SYS").
  // kInvalidArgument when share is not of that form.
  Status AddShare(const std::string& share);
  // Puts at path (its directory must exist, the name must be free) an entry
  // that stands for what is not a regular file on a host (a FIFO, a device,
  // a socket): searched and given a status as an empty file, refused by
  // Open with kAccessDenied, as the host file system refuses one.
  Status MakeSpecialFile(const std::string& path);
  // Makes path (resolved against the present current directory) the base of
  // relative paths. It need not exist.
  Status SetCurrentDirectory(const std::string& path);
  std::string current_directory() const;

  // Every file falls back to its content at its last Sync (empty if never
  // synced) and every directory to its entries at its last SyncDirectory:
  // entries created since vanish, deleted ones come back, renames revert.
  // Files open at the crash fail every call but Close from then on.
  void SimulateCrash();

  long file_syncs() const;       // successful File::Sync calls so far
  long directory_syncs() const;  // successful SyncDirectory calls so far
  int open_files() const;        // files open and not yet closed

  Status CreateNew(const std::string& path, std::unique_ptr<File>* result) override;
  // Memory files have no modes or owners: GetOwner reports none (known
  // false) for a file that exists, and SetOwner changes nothing.
  Status GetOwner(const std::string& path, FileOwner* owner) override;
  Status SetOwner(const std::string& path, const FileOwner& owner) override;

 private:
  struct State;
  class MemFile;
  // Open and CreateNew, under the state's lock: opens path as options say;
  // with must_be_new a name that exists (or a root) is kAlreadyExists.
  Status OpenLocked(const std::string& path, const OpenOptions& options, bool must_be_new,
                    std::unique_ptr<File>* result);

  std::shared_ptr<State> state_;  // shared with the open files
};

}  // namespace tarvelle::platform

#endif  // TARVELLE_PLATFORM_TESTING_MEM_FILE_SYSTEM_H_
