#include "platform/process_table.h"

#include <utility>

namespace tarvelle::platform {
namespace {

void CutTo(std::string* s, size_t bound) {
  if (s->size() > bound) s->resize(bound);
}

}  // namespace

Status ScriptedProcessTable::Snapshot(std::vector<ProcessInfo>* out) {
  out->clear();
  if (!failure_.ok()) return failure_;
  const int32_t now = clock_->Now();
  for (const ScriptedProcess& p : script_) {
    if (p.info.start_time <= now && (p.end == 0 || now < p.end)) out->push_back(p.info);
  }
  return Status::OK();
}

void ScriptedProcessTable::Add(ScriptedProcess process) {
  CutTo(&process.info.executable, kMaxExecutable);
  CutTo(&process.info.user, kMaxUserName);
  CutTo(&process.info.command, kMaxCommand);
  script_.push_back(std::move(process));
}

}  // namespace tarvelle::platform
