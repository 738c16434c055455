#include "collection/media_export.h"

#include <tarvelle/huge_mem_file.h>

#include <cstdint>
#include <exception>

#include "database/definition_file.h"
#include "platform/file_system.h"
#include "platform/library_context.h"
#include "platform/little_endian.h"

namespace tarvelle::metering {
namespace {

using platform::File;
using platform::FileStatus;
using platform::FileSystem;
using platform::Status;

// Replaces the file at path with n bytes of data, unless what is there is a
// symbolic link or a directory.
Status WriteRegularFile(FileSystem* fs, const std::string& path, const BYTE* data, size_t n) {
  FileStatus st;
  Status s = fs->GetStatus(path, &st);
  if (s.ok() && (st.link || (st.attributes & platform::kAttrDirectory) != 0)) {
    return Status::AccessDenied("not a regular file: " + path);
  }
  if (!s.ok() && !s.IsNotFound()) return s;
  // The rename of the replace swaps the directory entry: a link planted
  // under path after the check is replaced, never written through.
  return platform::ReplaceFile(fs, path, [&](File* f) { return f->Write(data, n); });
}

// Exports to one location; returns the first failure.
Status ExportTo(FileSystem* fs, const std::string& location, const CHugeMemFile& definitions,
                bool have_definitions, const BYTE (&stamp)[4]) {
  if (location.empty()) return Status::InvalidArgument("installation without a directory");
  const std::string dir = location + "\\MEDIA.DAT";
  Status s = fs->MakeDirectory(dir);
  // A new directory must outlive a crash with the files written into it.
  if (s.ok()) s = fs->SyncDirectory(location);
  if (!s.ok() && s.code() != Status::Code::kAlreadyExists) return s;
  FileStatus st;
  s = fs->GetStatus(dir, &st);
  if (!s.ok()) return s;
  if (st.link || (st.attributes & platform::kAttrDirectory) == 0) {
    return Status::AccessDenied("not a directory of its own: " + dir);
  }
  if (!have_definitions) return Status::IOError("the product definitions could not be written");
  s = WriteRegularFile(fs, dir + "\\TARVELL.PDT", definitions.GetData(), definitions.GetLength());
  if (!s.ok()) return s;
  return WriteRegularFile(fs, dir + "\\GROUP.MET", stamp, sizeof stamp);
}

}  // namespace

BOOL ExportMedia(CLicenseData& db, std::vector<ExportFailure>* failures) {
  const platform::Platform& p = platform::LibraryContext::Current().platform();
  bool all = true;
  auto fail = [&](const std::string& location, Status s) {
    all = false;
    if (failures != nullptr) failures->push_back(ExportFailure{location, std::move(s)});
  };
  try {
    if (p.file_system == nullptr) {
      fail("", Status::InvalidArgument("no file system"));
      return 0;
    }
    const uint32_t now = static_cast<uint32_t>(p.clock != nullptr ? p.clock->Now() : 0);
    BYTE stamp[4];
    platform::StoreLe32(stamp, now);
    // The definitions are written once, so every location gets the same bytes.
    CHugeMemFile definitions;
    const bool have_definitions = database::WriteDefinition(db, definitions, false);
    POSITION pos = db.InstallNames.GetStartPosition();
    while (pos != nullptr) {
      CStringDll key;
      CName* name = nullptr;
      db.InstallNames.GetNextAssoc(pos, key, name);
      std::string location = name != nullptr ? static_cast<LPCSTR>(name->AgentDir) : "";
      Status s = ExportTo(p.file_system, location, definitions, have_definitions, stamp);
      if (!s.ok()) fail(location, std::move(s));
    }
  } catch (const std::exception&) {
    fail("", Status::OutOfMemory("export ended early"));
  }
  return all ? 1 : 0;
}

}  // namespace tarvelle::metering
