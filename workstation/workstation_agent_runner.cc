// The workstation agent's checks: processes to programs, programs to slots.
#include <tarvelle/exceptions.h>
#include <tarvelle/license_data.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "collection/load_save.h"
#include "database/product_identification.h"
#include "install/agent_list.h"
#include "install/path_mapping.h"
#include "platform/bounded_file.h"
#include "platform/dos_path.h"
#include "platform/ini_file.h"
#include "platform/library_context.h"
#include "workstation/workstation_agent.h"
#include "workstation/workstation_agent_cross_ref.h"

namespace tarvelle::metering {
namespace {

using platform::Now;
using platform::ProcessInfo;
using platform::Status;

constexpr int64_t kThirtyDays = int64_t{kAgentSlotCount} * kAgentSlotSeconds;
constexpr size_t kUnmappedExamples = 5;    // kept for the report
constexpr size_t kExecutableCache = 4096;  // distinct executables remembered
constexpr int kCloseAttempts = 3;
constexpr LONG kProductLook = 30;               // seconds between looks at the product file
constexpr size_t kOrderLookahead = 4;           // places a process is looked for past its last
constexpr LONG kLookAgain = kAgentSlotSeconds;  // seconds before an executable's date is read again
constexpr uint32_t kNoSlot = UINT32_MAX;

const platform::Platform& CurrentPlatform() {
  return platform::LibraryContext::Current().platform();
}

uint64_t ProcessKey(const ProcessInfo& p) {
  return uint64_t{static_cast<uint32_t>(p.pid)} << 32 | static_cast<uint32_t>(p.start_time);
}

void KeepFirst(Status* first, const Status& s) {
  if (first->ok() && !s.ok()) *first = s;
}

}  // namespace

AgentRunner::AgentRunner(const AgentLayout& layout, platform::ProcessTable* processes)
    : layout_(layout), processes_(processes) {}

AgentRunner::~AgentRunner() = default;

Status AgentRunner::ReadAgentIni(const std::string& dir, const std::string& network_name,
                                 std::string* location, std::string* files) {
  const std::string ini = JoinDosPath(dir, kAgentIniFile);
  platform::FileStatus st;
  platform::FileSystem* fs = CurrentPlatform().file_system;
  if (!fs->GetStatus(ini, &st).ok()) {
    return Status::NotFound("no agent installed: " + ini + " is missing");
  }
  // Why it cannot be read, when it cannot: a link on the way, no regular
  // file, too large.
  std::unique_ptr<platform::File> readable;
  Status s =
      platform::OpenBounded(fs, ini, platform::NoFollowRead(), platform::kMaxIniBytes, &readable);
  if (!s.ok()) return s;
  readable->Close();
  char install_dir[install::kInstallDirWidth + 1];
  char name[install::kNetworkNameWidth + 1];
  if (!install::ReadAgentIniValue(ini, "Control", "InstallDir", "", install_dir,
                                  sizeof install_dir) ||
      !install::ReadAgentIniValue(ini, "Control", "NetworkName", "", name, sizeof name)) {
    return Status::InvalidArgument("no section Control in " + ini);
  }
  if (!platform::DosNamesEqual(name, network_name)) {
    return Status::InvalidArgument(ini + " is the agent " + name + ", not " + network_name);
  }
  std::string local = install_dir;
  if (local.empty() || !install::ToLocalForm(&local, network_name_.c_str(), true) ||
      !install::IsAcceptableAgentPath(local)) {
    return Status::InvalidArgument("unusable InstallDir in " + ini + ": " + install_dir);
  }
  *location = local;
  *files = JoinDosPath(local, network_name);
  return Status::OK();
}

Status AgentRunner::Open() {
  const platform::Platform& p = CurrentPlatform();
  if (p.file_system == nullptr || p.clock == nullptr) {
    return Status::InvalidArgument("no file system or clock");
  }
  network_name_ = database::ReadConfiguration().client_network_name;
  std::string user_location;
  std::string computer_location;
  Status s =
      ReadAgentIni(layout_.user_dir, layout_.user_network_name, &user_location, &user_files_);
  if (s.ok()) {
    s = ReadAgentIni(layout_.computer_dir, layout_.computer_network_name, &computer_location,
                     &computer_files_);
  }
  if (!s.ok()) return s;
  mapper_ = std::make_unique<platform::HostPathMapper>(
      p.profile != nullptr ? *p.profile : platform::MachineProfile());
  products_ =
      std::make_unique<AgentProducts>(std::vector<std::string>{user_location, computer_location});
  user_file_ = std::make_unique<AgentMeterFile>(JoinDosPath(user_files_, kAgentMeterFile));
  computer_file_ = std::make_unique<AgentMeterFile>(JoinDosPath(computer_files_, kAgentMeterFile));
  opened_ = true;

  // Locked or busy files are tried again by the checks; a file that cannot
  // be had for another reason means the installation is broken.
  for (AgentMeterFile* file : {user_file_.get(), computer_file_.get()}) {
    s = file->Open();
    if (!s.ok() && s.code() != Status::Code::kAccessDenied) return s;
  }
  if (products_->Refresh()) ++stats_.product_readings;
  products_looked_ = p.clock->Now();
  NoteOtherNames(products_looked_);
  return Status::OK();
}

std::vector<std::string> AgentRunner::TakeNotices() {
  std::vector<std::string> notices;
  for (AgentMeterFile* file : {user_file_.get(), computer_file_.get()}) {
    if (file == nullptr) continue;
    for (std::string& notice : file->TakeNotices()) notices.push_back(std::move(notice));
  }
  return notices;
}

Status AgentRunner::NoteOtherNames(LONG now) {
  Status first;
  KeepFirst(&first, NoteOtherName(user_files_, layout_.computer_network_name, now, nullptr));
  KeepFirst(&first, NoteOtherName(computer_files_, layout_.user_network_name, now, nullptr));
  if (first.ok()) names_noted_for_ = AgentSlotEnd(now);
  return first;
}

int AgentRunner::ProgramOf(const std::string& product, LONG file_date) {
  std::string key = product + '\n' + std::to_string(file_date);
  auto it = program_index_.find(key);
  if (it != program_index_.end()) return it->second;
  Program program;
  program.user_record = user_file_->Record(product, file_date);
  program.computer_record = computer_file_->Record(product, file_date);
  programs_.push_back(program);
  int index = static_cast<int>(programs_.size() - 1);
  program_index_.emplace(std::move(key), index);
  return index;
}

const AgentRunner::Executable& AgentRunner::Identify(const std::string& executable, LONG now) {
  auto [it, inserted] = executables_.try_emplace(executable);
  Executable& x = it->second;
  if (inserted) {
    if (executable.empty()) {
      x.kind = kNoExecutable;
    } else if (!mapper_->ToDos(executable, &x.dos)) {
      x.kind = kUnmapped;
    } else {
      x.kind = kNoFileDate;
    }
  }
  if (x.kind == kNoExecutable || x.kind == kUnmapped) return x;  // the path stays as it is
  // The file date is read again for a new process when a slot has passed
  // since the last reading: a program replaced on disk is another program.
  if (x.looked_at != 0 && now >= x.looked_at && now - x.looked_at < kLookAgain &&
      x.products == product_generation_) {
    return x;
  }
  x.looked_at = now;
  platform::FileStatus st;
  Status s = CurrentPlatform().file_system->GetStatus(x.dos, &st);
  if (!s.ok() || (st.attributes & platform::kAttrDirectory) != 0) {
    x.kind = kNoFileDate;
    x.products = 0;
    return x;
  }
  if (x.kind != kNoFileDate && x.file_date == st.mtime && x.products == product_generation_) {
    return x;
  }
  x.file_date = st.mtime;
  x.products = product_generation_;
  char product[database::kMaxPathBuffer];
  CLicenseData::ConvertProductToString(product, x.dos.c_str(), 0, 0x7FFFFFFF);
  CProduct* match =
      products_->database().FindProduct(product, x.file_date, layout_.user_network_name.c_str(),
                                        layout_.computer_network_name.c_str(), nullptr);
  if (match == nullptr) {
    x.kind = kUnmatched;
    x.program = -1;
  } else {
    x.kind = kMetered;
    x.program = ProgramOf(product, x.file_date);
  }
  return x;
}

void AgentRunner::Count(Kind kind, const std::string& executable) {
  ++stats_.processes;
  switch (kind) {
    case kMetered:
      ++stats_.metered;
      break;
    case kNoExecutable:
      ++stats_.no_executable;
      break;
    case kNoFileDate:
      ++stats_.no_file_date;
      break;
    case kUnmatched:
      ++stats_.unmatched;
      break;
    case kUnmapped:
      ++stats_.unmapped;
      if (stats_.unmapped_examples.size() < kUnmappedExamples &&
          std::find(stats_.unmapped_examples.begin(), stats_.unmapped_examples.end(), executable) ==
              stats_.unmapped_examples.end()) {
        stats_.unmapped_examples.push_back(executable);
      }
      break;
  }
}

uint32_t AgentRunner::NewTracked() {
  if (free_tracked_.empty()) {
    tracked_.emplace_back();
    return static_cast<uint32_t>(tracked_.size() - 1);
  }
  uint32_t slot = free_tracked_.back();
  free_tracked_.pop_back();
  return slot;
}

bool AgentRunner::Tracked::Runs(const std::string& path) const {
  if (path.size() != executable_size) return false;
  const size_t head = std::min(path.size(), kExecutableHead);
  if (std::memcmp(path.data(), executable_head, head) != 0) return false;
  return path.size() <= kExecutableHead ||
         path.compare(kExecutableHead, std::string::npos, executable_tail) == 0;
}

void AgentRunner::Tracked::Reset(uint64_t check, const std::string& path) {
  ours = identified = counted = false;
  program = -1;
  since = marked_to = compared_to = 0;
  seen = check;
  executable_size = static_cast<uint32_t>(path.size());
  const size_t head = std::min(path.size(), kExecutableHead);
  std::memcpy(executable_head, path.data(), head);
  if (path.size() > kExecutableHead) {
    executable_tail.assign(path, kExecutableHead, std::string::npos);
  } else {
    executable_tail.clear();
  }
}

void AgentRunner::Mark(int program, LONG from, LONG to) {
  const Program& p = programs_[static_cast<size_t>(program)];
  user_file_->Mark(p.user_record, from, to);
  computer_file_->Mark(p.computer_record, from, to);
}

Status AgentRunner::FlushFiles() {
  Status first;
  for (AgentMeterFile* file : {user_file_.get(), computer_file_.get()}) {
    KeepFirst(&first, file->Flush());
  }
  if (!first.ok()) ++stats_.failed_flushes;
  return first;
}

Status AgentRunner::CheckOnce() {
  if (!opened_) return Status::InvalidArgument("the agent is not open");
  try {
    ++check_;
    ++stats_.checks;
    const LONG now = Now();
    const LONG slot_end = AgentSlotEnd(now);
    // The product file is looked at every kProductLook seconds, not at every
    // check: one look costs as much as a tenth of a check.
    bool changed = false;
    if (products_looked_ == 0 || now - products_looked_ >= kProductLook || now < products_looked_) {
      products_looked_ = now;
      changed = products_->Refresh();
    }
    if (changed) {
      // Everything is identified again against the new products.
      ++stats_.product_readings;
      ++product_generation_;
      for (Tracked& t : tracked_) t.identified = false;
    }

    Status first;
    Status s = processes_->Snapshot(&snapshot_);
    if (!s.ok()) {
      ++stats_.failed_snapshots;
      KeepFirst(&first, s);
    }
    // Tables list their processes in much the same order every time: a
    // process is looked for first where the last check had it, a few places
    // on, and only then in the map.
    size_t place = 0;
    next_order_.clear();
    for (const ProcessInfo& p : snapshot_) {
      const uint64_t key = ProcessKey(p);
      uint32_t slot = kNoSlot;
      for (size_t k = place; k < order_.size() && k < place + kOrderLookahead; ++k) {
        if (order_[k].key == key) {
          slot = order_[k].tracked;
          place = k + 1;
          break;
        }
      }
      bool inserted = false;
      if (slot == kNoSlot) {
        auto [it, added] = tracked_index_.try_emplace(key, 0);
        if (added) it->second = NewTracked();
        slot = it->second;
        inserted = added;
      }
      Tracked& t = tracked_[slot];
      if (t.seen == check_) continue;  // listed twice
      t.seen = check_;
      next_order_.push_back({key, slot});
      // Whether it still runs the same program for the same user: compared
      // whole at the first check of every slot, before its use is marked,
      // and by the lengths of the texts at the checks between, which is
      // cheap and tells nearly every exec at once.
      const bool whole = inserted || t.compared_to < slot_end;
      bool same;
      if (inserted) {
        same = false;
      } else if (whole) {
        same = t.Runs(p.executable) && (p.user == layout_.user) == t.ours;
      } else {
        same = p.executable.size() == t.executable_size && p.user.size() == t.user_size;
      }
      if (!same) {
        // Seen for the first time, or running another program (an exec) or
        // for another user since the last check: from then on a new sighting,
        // which has run since the process started (at most as far back as a
        // record reaches), or since now.
        t.Reset(check_, p.executable);
        t.ours = p.user == layout_.user;
        t.user_size = static_cast<uint32_t>(p.user.size());
        t.since = inserted ? static_cast<LONG>(
                                 std::clamp<int64_t>(p.start_time, int64_t{now} - kThirtyDays, now))
                           : now;
      }
      if (whole || !same) t.compared_to = slot_end;
      if (!t.ours) continue;
      if (!t.identified) {
        const Executable& x = Identify(p.executable, now);
        if (!t.counted) Count(x.kind, p.executable);
        t.counted = true;
        t.identified = true;
        t.program = x.kind == kMetered ? x.program : -1;
        if (t.program >= 0) {
          // Marked up to now from where it was left, if it was metered before.
          Mark(t.program, std::max(t.since, t.marked_to), now);
          t.marked_to = slot_end;
        }
        continue;
      }
      if (t.program >= 0 && t.marked_to < slot_end) {
        // The slots after the last one marked, up to now.
        Mark(t.program, t.marked_to, now);
        t.marked_to = slot_end;
      }
    }
    // Processes that have ended are forgotten: every process tracked was
    // in the last check's order. A table that could not be read ends none.
    if (s.ok()) {
      for (const Seen& seen : order_) {
        if (tracked_[seen.tracked].seen == check_) continue;
        tracked_index_.erase(seen.key);
        free_tracked_.push_back(seen.tracked);
      }
      order_.swap(next_order_);
    }
    if (executables_.size() > kExecutableCache) executables_.clear();

    if (names_noted_for_ != slot_end) KeepFirst(&first, NoteOtherNames(now));
    if (user_file_->dirty() || computer_file_->dirty()) KeepFirst(&first, FlushFiles());
    return first;
  } catch (const CMemoryException&) {
    return Status::OutOfMemory("checking the processes");
  }
}

Status AgentRunner::Close() {
  if (!opened_) return Status::OK();
  Status s;
  for (int attempt = 0; attempt < kCloseAttempts; ++attempt) {
    try {
      s = FlushFiles();
    } catch (const CMemoryException&) {
      s = Status::OutOfMemory("writing the meter files");
    }
    if (s.ok()) break;
  }
  return s;
}

}  // namespace tarvelle::metering
