#include "workstation/workstation_agent_cross_ref.h"

#include <tarvelle/license_data.h>

#include <cstdio>
#include <memory>

#include "install/agent_list.h"
#include "metering/cross_ref.h"
#include "workstation/workstation_agent_names.h"
#include "platform/library_context.h"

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

Status NoteOtherName(const std::string& agent_dir, const std::string& name, LONG t,
                     bool* written) {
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
  Status s = fs->Open(path, OpenOptions{Access::kReadWrite, Share::kDenyNone, true, false, true}, &f);
  if (!s.ok()) return s;
  uint64_t end = 0;
  s = f->GetLength(&end);
  if (s.ok()) s = f->Lock(end, 0, true);
  if (!s.ok()) return s;
  s = f->GetLength(&end);
  std::string bytes = Line(t, safe);
  if (s.ok() && end > 0) {
    char last = '\n';
    size_t got = 0;
    s = f->Seek(static_cast<int64_t>(end - 1), Whence::kBegin, nullptr);
    if (s.ok()) s = f->Read(&last, 1, &got);
    if (s.ok() && got == 1 && last != '\n') bytes = "\r\n" + bytes;
  }
  if (s.ok()) s = f->Seek(static_cast<int64_t>(end), Whence::kBegin, nullptr);
  if (s.ok()) s = f->Write(bytes.data(), bytes.size());
  if (s.ok()) s = f->Sync();
  if (!s.ok()) {
    if (f->SetLength(end).ok()) f->Sync();  // no half line stays
  }
  f->Unlock(0, 0);
  Status closed = f->Close();
  if (s.ok()) s = closed;
  if (s.ok() && written != nullptr) *written = true;
  return s;
}

}  // namespace tarvelle::metering
