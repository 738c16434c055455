#include "platform/file_system.h"

#include <unistd.h>

#include <atomic>
#include <cctype>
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

// Whether name is one that TempName makes.
bool IsTempName(const std::string& name) {
  if (name.size() != 12 || name.compare(0, 3, "~TV") != 0 || name.compare(8, 4, ".TMP") != 0) {
    return false;
  }
  for (size_t i = 3; i < 8; ++i) {
    if (!std::isxdigit(static_cast<unsigned char>(name[i]))) return false;
  }
  return true;
}

// Deletes the temporary files that killed replaces left in dir: regular
// files (no links, no directories) of exactly our name pattern whose time is
// kStaleTemporaryAge or more before that of the file just replaced. The age
// is measured on the file system's own clock, and a replace under way writes
// its file all along, so a temporary file still in use is never that old.
void RemoveStaleTemporaries(FileSystem* fs, const DosPath& dir, const std::string& replaced) {
  FileStatus now;
  if (!fs->GetStatus(replaced, &now).ok()) return;
  std::vector<DirEntry> entries;
  if (!fs->List(dir.Child("~TV?????.TMP").ToString(), 0, &entries).ok()) return;
  for (const DirEntry& e : entries) {
    if (!IsTempName(e.name) ||
        static_cast<int64_t>(e.mtime) > static_cast<int64_t>(now.mtime) - kStaleTemporaryAge) {
      continue;
    }
    std::string path = dir.Child(e.name).ToString();
    FileStatus st;
    if (!fs->GetStatus(path, &st).ok() || st.link ||
        (st.attributes & (kAttrDirectory | kAttrReadOnly)) != 0 ||
        static_cast<int64_t>(st.mtime) > static_cast<int64_t>(now.mtime) - kStaleTemporaryAge) {
      continue;
    }
    fs->Delete(path);
  }
}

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

  // The file replaced lends its mode and owner to its successor; one that may
  // not be written is not replaced either.
  FileOwner owner;
  FileStatus old;
  s = fs->GetStatus(absolute, &old);
  if (s.ok()) {
    if ((old.attributes & kAttrDirectory) != 0) {
      return Status::AccessDenied("cannot replace a directory: " + absolute);
    }
    if ((old.attributes & kAttrReadOnly) != 0) {
      return Status::AccessDenied("read-only file: " + absolute);
    }
    s = fs->GetOwner(absolute, &owner);
  }
  if (!s.ok() && !s.IsNotFound()) return s;

  std::string temp;
  std::unique_ptr<File> file;
  for (int attempt = 0;; ++attempt) {
    if (attempt == kTempAttempts) {
      return Status::AlreadyExists("no free temporary name beside " + absolute);
    }
    temp = dir.Child(TempName()).ToString();
    s = fs->CreateNew(temp, &file);
    if (s.ok()) break;
    if (s.code() != Status::Code::kAlreadyExists) return s;
  }
  TempFile guard{fs, temp, std::move(file)};
  // Before the first byte, so that the content is never open to more
  // readers than the old file was.
  s = fs->SetOwner(temp, owner);
  if (!s.ok()) return s;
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
  s = fs->SyncDirectory(dir.ToString());
  RemoveStaleTemporaries(fs, dir, absolute);
  return s;
}

}  // namespace tarvelle::platform
