#include "workstation/workstation_agent_cross_ref.h"

#include <tarvelle/license_data.h>

#include <cstdio>
#include <memory>

#include "install/agent_list.h"
#include "metering/cross_ref.h"
#include "platform/library_context.h"
#include "platform/locked_append.h"
#include "workstation/workstation_agent_names.h"

namespace tarvelle::metering {
namespace {

using platform::Access;
using platform::File;
using platform::OpenOptions;
using platform::Share;
using platform::Status;
using platform::Whence;

// Characters of a line around the name: eight digits and two "|", and the
// line feed that the reader counts.
constexpr size_t kLineFrame = 11;

// The name as a line carries it.
std::string SafeName(const std::string& name) {
  std::string safe = name.substr(0, CrossRefReader::kMaxLine - kLineFrame);
  install::ReplaceUnsafeBytes(&safe);
  return safe;
}

std::string Line(LONG t, const std::string& safe_name) {
  char time[16];
  std::snprintf(time, sizeof time, "%08lX", static_cast<unsigned long>(static_cast<DWORD>(t)));
  return std::string(time) + "|" + safe_name + "|\r\n";
}

}  // namespace

std::string CrossRefLine(LONG t, const std::string& name) { return Line(t, SafeName(name)); }

Status NoteOtherName(const std::string& agent_dir, const std::string& name, LONG t, bool* written) {
  if (written != nullptr) *written = false;
  const std::string safe = SafeName(name);
  CName agent;
  agent.AgentDir = agent_dir.c_str();
  CStringDll current;
  agent.CrossRef(t, current);
  if (safe == static_cast<LPCSTR>(current)) return Status::OK();

  platform::FileSystem* fs = platform::LibraryContext::Current().platform().file_system;
  if (fs == nullptr) return Status::InvalidArgument("no file system");
  const std::string path = JoinDosPath(agent_dir, kAgentCrossRefFile);
  std::unique_ptr<File> f;
  Status s =
      fs->Open(path, OpenOptions{Access::kReadWrite, Share::kDenyNone, true, false, true}, &f);
  if (!s.ok()) return s;
  uint64_t end = 0;
  s = platform::AppendAtLockedEnd(
      f.get(),
      [&](uint64_t at, std::string* bytes) {
        *bytes = Line(t, safe);
        if (at == 0) return Status::OK();
        // A last line without its line end gets one first.
        char last = '\n';
        size_t got = 0;
        Status read = f->Seek(static_cast<int64_t>(at - 1), Whence::kBegin, nullptr);
        if (read.ok()) read = f->Read(&last, 1, &got);
        if (read.ok() && got == 1 && last != '\n') *bytes = "\r\n" + *bytes;
        return read;
      },
      &end);
  Status closed = f->Close();
  if (s.ok()) s = closed;
  if (s.ok() && written != nullptr) *written = true;
  return s;
}

}  // namespace tarvelle::metering
