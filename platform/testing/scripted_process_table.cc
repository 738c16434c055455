#include "platform/testing/scripted_process_table.h"

#include <utility>

namespace tarvelle::platform {
namespace {

void CutTo(std::string* s, size_t bound) {
  if (s->size() > bound) s->resize(bound);
}

}  // namespace

Status ScriptedProcessTable::Snapshot(std::vector<ProcessInfo>* out) {
  if (!failure_.ok()) {
    out->clear();
    return failure_;
  }
  const int32_t now = clock_->Now();
  // Copied over the entries already there, whose strings keep their storage.
  size_t n = 0;
  for (const ScriptedProcess& p : script_) {
    if (p.info.start_time > now || p.shown > now || (p.end != 0 && now >= p.end)) continue;
    if (n < out->size()) {
      (*out)[n] = p.info;
    } else {
      out->push_back(p.info);
    }
    ++n;
  }
  out->resize(n);
  return Status::OK();
}

void ScriptedProcessTable::Add(ScriptedProcess process) {
  CutTo(&process.info.executable, kMaxExecutable);
  CutTo(&process.info.user, kMaxUserName);
  CutTo(&process.info.command, kMaxCommand);
  script_.push_back(std::move(process));
}

}  // namespace tarvelle::platform
