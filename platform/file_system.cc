#include "platform/file_system.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>

#include "platform/dos_path.h"

namespace tarvelle::platform {
namespace {

constexpr int kTempAttempts = 64;  // names tried before giving up

// An 8.3 name for a temporary file: "~TV" and five hex digits, ".TMP". The
// process id spreads the names of processes that write the same directory.
std::string TempName() {
  static std::atomic<unsigned> counter{static_cast<unsigned>(getpid()) * 40503u};
  unsigned n = counter.fetch_add(1) & 0xFFFFFu;
  char name[16];
  std::snprintf(name, sizeof name, "~TV%05X.TMP", n);
  return name;
}

// Deletes the temporary file unless the rename has consumed it; closes it
// first if it is still open. Runs on errors and exceptions alike.
struct TempFile {
  FileSystem* fs;
  std::string path;
  std::unique_ptr<File> file;
  bool keep = false;
  ~TempFile() {
    if (file) file->Close();
    if (!keep) fs->Delete(path);
  }
};

bool Reads(Access a) { return a != Access::kWrite; }
bool Writes(Access a) { return a != Access::kRead; }

// Whether an open with share refuses opens that read or write.
bool DeniesRead(Share s) { return s == Share::kExclusive || s == Share::kDenyRead; }
bool DeniesWrite(Share s) { return s == Share::kExclusive || s == Share::kDenyWrite; }

}  // namespace

bool SharingAllows(Access access, Share share, Access other_access, Share other_share) {
  if ((Reads(access) && DeniesRead(other_share)) || (Writes(access) && DeniesWrite(other_share))) {
    return false;
  }
  return !((Reads(other_access) && DeniesRead(share)) ||
           (Writes(other_access) && DeniesWrite(share)));
}

Status ReplaceFile(FileSystem* fs, const std::string& target,
                   const std::function<Status(File*)>& write) {
  std::string absolute;
  Status s = fs->Absolute(target, &absolute);
  if (!s.ok()) return s;
  DosPath path;
  s = ParseDosPath(absolute, {}, &path);
  if (!s.ok()) return s;
  if (path.is_root() || HasWildcards(path.Name())) {
    return Status::InvalidArgument("cannot replace " + target);
  }
  DosPath dir = path.Parent();

  std::string temp;
  for (int attempt = 0;; ++attempt) {
    if (attempt == kTempAttempts) {
      return Status::AlreadyExists("no free temporary name beside " + absolute);
    }
    temp = dir.Child(TempName()).ToString();
    FileStatus status;
    s = fs->GetStatus(temp, &status);
    if (s.IsNotFound()) break;
    if (!s.ok()) return s;
  }

  std::unique_ptr<File> file;
  // A link planted under the temporary name is refused, never written through.
  s = fs->Open(temp, OpenOptions{Access::kWrite, Share::kExclusive, true, true, true}, &file);
  if (!s.ok()) {
    fs->Delete(temp);  // in case the open created it before failing
    return s;
  }
  TempFile guard{fs, temp, std::move(file)};
  s = write(guard.file.get());
  if (!s.ok()) return s;
  s = guard.file->Sync();
  if (!s.ok()) return s;
  s = guard.file->Close();
  guard.file.reset();
  if (!s.ok()) return s;
  s = fs->Rename(temp, absolute);
  if (!s.ok()) return s;
  guard.keep = true;
  // The new content is in place; a failure here means it may not survive a
  // crash, which the caller learns from the result.
  return fs->SyncDirectory(dir.ToString());
}

}  // namespace tarvelle::platform
