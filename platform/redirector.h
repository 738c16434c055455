// The DOS network redirector: which drives are remote, the list of
// redirections, and making and cancelling a disk redirection.
//
// Network drives of the system are drive letters redirected to shares of file
// servers ("G:" -> "\\SERVER\SYS"). The host implementation knows the shares
// and the drives redirected at start from the machine profile; it redirects a
// letter only to a share that the profile lists. RedirectedFileSystem makes
// the redirected letters resolve onto their shares in a file system.
//
//   Redirection r;
//   for (int i = 0; redirector->GetRedirection(i, &r).ok(); ++i)
//     if (r.type == kDeviceDisk) ... r.device ("G:"), r.network_name ...
//   Status s = redirector->Redirect("Z:", "\\\\SERVER\\SYS", "", kDeviceDisk, 0);
#ifndef TARVELLE_PLATFORM_REDIRECTOR_H_
#define TARVELLE_PLATFORM_REDIRECTOR_H_

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/machine_profile.h"
#include "platform/status.h"

namespace tarvelle::platform {

// Device types of redirections.
enum : int {
  kDevicePrinter = 3,  // a printer port ("LPT1")
  kDeviceDisk = 4,     // a drive letter ("G:")
};

// One entry of the redirection list.
struct Redirection {
  std::string device;        // local device name: "G:" for a drive; at most 15 bytes
  std::string network_name;  // "\\SERVER\SYS" and below; at most 127 bytes
  int type = kDeviceDisk;    // kDevice*
};

class Redirector {
 public:
  Redirector() = default;
  Redirector(const Redirector&) = delete;
  Redirector& operator=(const Redirector&) = delete;
  virtual ~Redirector() = default;

  // Stores in *remote whether the drive (1 = A to 26 = Z) is a network drive.
  // kNotFound for a drive that is neither local nor redirected,
  // kInvalidArgument for a number outside 1 to 26.
  virtual Status IsRemote(int drive, bool* remote) = 0;
  // Stores the index-th entry (from 0) of the redirection list in *entry.
  // kNotFound past the last entry; the list ends at the first failure.
  virtual Status GetRedirection(int index, Redirection* entry) = 0;
  // Redirects a free drive letter (device "Z:", any case) to network_name,
  // a share or a directory below it, with the given password (empty for
  // none) and user value. Only kDeviceDisk is supported. kAlreadyExists
  // when the letter is a local drive or already redirected, kNotFound when
  // network_name is not on a share the redirector can reach,
  // kInvalidArgument for a malformed device or name.
  virtual Status Redirect(const std::string& device, const std::string& network_name,
                          const std::string& password, int type, uint16_t user_value) = 0;
  // Removes the redirection of device ("Z:"). kNotFound when it has none.
  virtual Status CancelRedirection(const std::string& device) = 0;
  // Stores the current directory of the drive (1 = A), "G:\APPS", in *path.
  // The errors of IsRemote.
  virtual Status GetCurrentDirectory(int drive, std::string* path) = 0;
  // Makes path ("G:\" or "G:\APPS", absolute with a drive) the current
  // directory of its drive. These are the drives' current directories of
  // the DOS services; relative paths of the file system keep their own base.
  virtual Status ChangeDirectory(const std::string& path) = 0;
  // The network path a drive letter ('A' to 'Z', any case) is redirected
  // to, as RedirectedFileSystem resolves it; empty when it is not.
  virtual std::string NetworkPathOf(char letter) = 0;
};

// A redirector over a table of local drives, reachable shares and
// redirections, shared by the host and the test implementations. Safe to
// call from any thread.
class TableRedirector : public Redirector {
 public:
  Status IsRemote(int drive, bool* remote) override;
  Status GetRedirection(int index, Redirection* entry) override;
  Status Redirect(const std::string& device, const std::string& network_name,
                  const std::string& password, int type, uint16_t user_value) override;
  Status CancelRedirection(const std::string& device) override;
  Status GetCurrentDirectory(int drive, std::string* path) override;
  Status ChangeDirectory(const std::string& path) override;
  std::string NetworkPathOf(char letter) override;

 protected:
  // Adds a local drive (its current directory is its root).
  void AddLocalDrive(char letter);
  // Makes share ("\\SERVER\SYS") reachable by Redirect.
  void AddReachableShare(const std::string& share);
  // Redirects letter ('A' to 'Z'; 0 for a malformed device) to
  // network_name, with the errors of Redirect; with check_share false the
  // share need not be reachable.
  Status Insert(char letter, const std::string& network_name, bool check_share);
  // The network name the list reports for a redirection; the drive's
  // current directory (without its drive) is passed for implementations
  // that report it.
  virtual std::string ReportedName(const std::string& network_name,
                                   const std::string& current_directory) const;

 private:
  struct Drive {
    bool local = false;
    std::string network_name;    // empty unless redirected
    std::string current = "\\";  // current directory below the root
  };
  // With mu_ held: whether network_name is a well-formed network path (on
  // a reachable share when check_share); stores its normal form
  // ("\\SERVER\SYS\DIR", share in upper case) in *normal.
  bool Normalize(const std::string& network_name, bool check_share, std::string* normal) const;

  mutable std::mutex mu_;            // guards the tables below
  std::map<char, Drive> drives_;     // 'A' to 'Z' that exist
  std::vector<char> order_;          // redirected letters, in the order they were made
  std::vector<std::string> shares_;  // reachable shares, in upper case
};

// The host's redirector for a machine profile: its drives are local, its
// [Shares] are reachable, its [Redirected] drives (those whose letter is not
// a local drive and whose share is listed) are redirected at start, in the
// order of their letters. The profile's current directory is the current
// directory of its drive.
std::unique_ptr<Redirector> NewHostRedirector(const MachineProfile& profile);

// A redirector for tests: local drives, shares and redirections are set up
// directly, redirections can be made to fail, and every call is logged.
//
//   TestRedirector r("CF");            // C: and F: are local
//   r.AddShare("\\\\SERVER\\SYS");
//   r.AddRedirection('G', "\\\\SERVER\\SYS");
class TestRedirector : public TableRedirector {
 public:
  // local_drives: the letters of the local drives ("CF").
  explicit TestRedirector(const std::string& local_drives = "C");

  // Makes a share reachable by Redirect.
  void AddShare(const std::string& share);
  // Redirects letter to network_name as if done before the library ran;
  // the share need not be reachable. Fails as Redirect does otherwise.
  Status AddRedirection(char letter, const std::string& network_name);
  // From now on every Redirect fails with kAccessDenied.
  void set_fail_redirect(bool fail) { fail_redirect_ = fail; }
  // From now on the list reports a redirected drive's network name with the
  // drive's current directory appended, as some redirectors do, while that
  // directory is not the root.
  void set_names_show_current_directory(bool show) { show_current_ = show; }

  // One line per call, in order: "IsRemote 7", "GetRedirection 0",
  // "Redirect Z: \\SERVER\SYS", "Cancel Z:", "GetCurrentDirectory 7",
  // "ChangeDirectory G:\".
  std::vector<std::string> calls() const;
  void clear_calls();

  Status IsRemote(int drive, bool* remote) override;
  Status GetRedirection(int index, Redirection* entry) override;
  Status Redirect(const std::string& device, const std::string& network_name,
                  const std::string& password, int type, uint16_t user_value) override;
  Status CancelRedirection(const std::string& device) override;
  Status GetCurrentDirectory(int drive, std::string* path) override;
  Status ChangeDirectory(const std::string& path) override;

 protected:
  std::string ReportedName(const std::string& network_name,
                           const std::string& current_directory) const override;

 private:
  void Log(std::string call);

  std::atomic<bool> fail_redirect_{false};
  std::atomic<bool> show_current_{false};
  mutable std::mutex log_mu_;
  std::vector<std::string> calls_;
};

// A file system in which the drive letters that a redirector has
// redirected stand for their network paths: "Z:\APPS\EDIT.EXE" with Z
// redirected to "\\SERVER\SYS" is "\\SERVER\SYS\APPS\EDIT.EXE" of the
// target. Other paths, and Absolute, pass through unchanged. Neither target
// nor redirector is owned.
class RedirectedFileSystem : public FileSystemWrapper {
 public:
  RedirectedFileSystem(FileSystem* target, Redirector* redirector)
      : FileSystemWrapper(target), redirector_(redirector) {}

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
  Status CreateNew(const std::string& path, std::unique_ptr<File>* result) override;
  Status GetOwner(const std::string& path, FileOwner* owner) override;
  Status SetOwner(const std::string& path, const FileOwner& owner) override;
  // As the target's: the redirector's table has its lock.
  bool ReadsFromManyThreads() const override { return target()->ReadsFromManyThreads(); }

 private:
  // The path the target resolves for path.
  std::string Map(const std::string& path);

  Redirector* redirector_;
};

}  // namespace tarvelle::platform

#endif  // TARVELLE_PLATFORM_REDIRECTOR_H_
