// Agent data collection and CLicenseData::AddInstallGroup.
#include "collection/agent_collection.h"

#include <tarvelle/exceptions.h>
#include <tarvelle/huge_mem_file.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>
#include <utility>

#include "collection/collection_settings.h"
#include "collection/record_paths.h"
#include "database/product_identification.h"
#include "events/event.h"
#include "foundation/typed_maps_internal.h"
#include "install/agent_list.h"
#include "install/path_mapping.h"
#include "metering/meter_data_internal.h"
#include "metering/meter_file.h"
#include "metering/meter_file_bytes.h"
#include "platform/library_context.h"
#include "platform/read_ahead.h"

namespace tarvelle::metering {
namespace {

using foundation::MapInternals;
using platform::FileStatus;
using platform::FileSystem;
using platform::LibraryContext;

constexpr size_t kWorkBuffer = 260;          // product strings are cut to 259 characters
constexpr size_t kMaxRecordPaths = 1 << 15;  // product strings a run keeps matched

// The progress callback of the library context.
struct ProgressState {
  explicit ProgressState(LibraryContext&) {}
  CollectionProgressFn callback;
};

// The last uses of one run: for each product with a matched record, the
// names in name order (as indexes into the run's agents) with their latest
// use. LastUses builds the table from them when asked.
struct RunUses {
  struct Product {
    std::string key;
    std::vector<std::pair<uint32_t, LastUse>> uses;  // agent index, use
  };
  std::vector<std::string> agents;
  std::vector<Product> products;  // products.size() may exceed used
  size_t used = 0;
  void clear() {
    agents.clear();
    used = 0;
  }
};

// The last uses of each database's latest run per agent subdirectory.
struct LastUseState {
  explicit LastUseState(LibraryContext&) {}
  std::map<const CLicenseData*, std::map<std::string, RunUses>> runs;
};

int64_t FloorMod(int64_t a, int64_t b) {
  int64_t r = a % b;
  return r < 0 ? r + b : r;
}

LONG ClampTime(int64_t t) {
  return static_cast<LONG>(std::clamp<int64_t>(t, INT32_MIN, INT32_MAX));
}

int64_t FloorHour(int64_t t) { return t - FloorMod(t, 3600); }

// The second after the newest set slot of an array whose slots end at end;
// false when none is set.
bool NewestSetSlot(CBitData& slots, LONG slot, LONG end, LONG* time) {
  LONG i = 0;
  if (!FirstSetSlot(slots, &i)) return false;
  *time = ClampTime(static_cast<int64_t>(end) - static_cast<int64_t>(i) * slot);
  return true;
}

// Whether the last character of s is a backslash; a trail byte of a
// double-byte character is not one.
bool EndsWithBackslash(const std::string& s, const platform::Text& text) {
  const char* last = nullptr;
  for (const char* p = s.c_str(); *p != '\0';) {
    last = p;
    const char* next = text.Next(p);
    p = next == p ? p + 1 : next;
  }
  return last != nullptr && *last == '\\';
}

std::string WithBackslash(std::string s, const platform::Text& text) {
  if (!EndsWithBackslash(s, text)) s += '\\';
  return s;
}

// The NUL-terminated text of a fixed field (a field without a NUL ends at
// its width).
template <size_t N>
std::string FieldText(const char (&field)[N]) {
  return std::string(field, strnlen(field, N));
}

// Copies s into a fixed field, cut to N - 1 bytes and NUL-terminated.
template <size_t N>
void StoreField(const std::string& s, char (&field)[N]) {
  size_t n = std::min(s.size(), N - 1);
  std::memcpy(field, s.data(), n);
  field[n] = '\0';
}

// A meter's slot arrays held at their addresses for a run of reads, so that
// each read does not lock and unlock its block; those already held stay so.
class HeldSlots {
 public:
  explicit HeldSlots(CMeterData& m) {
    for (CBitData* a : {&m.Fine, &m.Coarse}) {
      if (a->Storage != 0 && a->Locked == nullptr && a->Lock() != nullptr) held_[n_++] = a;
    }
  }
  HeldSlots(const HeldSlots&) = delete;
  HeldSlots& operator=(const HeldSlots&) = delete;
  ~HeldSlots() {
    while (n_ > 0) held_[--n_]->Unlock();
  }

 private:
  CBitData* held_[2] = {nullptr, nullptr};
  int n_ = 0;
};

// Whether the meter reads 1 or more at now, now - 600, ... back to
// now - window; with each_step by a read at every step.
bool InCurrentUse(CMeterData& w, LONG now, LONG window, bool each_step) {
  const HeldSlots held(w);
  const int64_t oldest = std::max<int64_t>(static_cast<int64_t>(now) - window, INT32_MIN);
  if (oldest > now) return false;
  const int64_t reads = (now - oldest) / kSamplingStep + 1;
  return ReadsOneOrMore(w, now, kSamplingStep, reads, !each_step);
}

// Where the present run of use began: from the hour of now less one step,
// back over every step that reads more than 0, then one step forward again.
LONG UseStart(CMeterData& w, LONG now) {
  const HeldSlots held(w);
  int64_t t = FloorHour(now) - kSamplingStep;
  while (t - kSamplingStep >= INT32_MIN && ReadMeterAt(w, static_cast<LONG>(t)) > 0) {
    t -= kSamplingStep;
  }
  return ClampTime(t + kSamplingStep);
}

// IsBelowDirectory with dir already in upper case (d) and whether it ends
// with a backslash.
bool BelowUpperDirectory(std::string_view path, const std::string& d, bool d_ends_with_backslash,
                         const platform::Text& text) {
  if (d.empty() || path.size() < d.size()) return false;
  std::string p(path);
  text.Upper(p.data());
  if (p.compare(0, d.size(), d) != 0) return false;
  return d_ends_with_backslash || p.size() == d.size() || p[d.size()] == '\\';
}

// The product string of a record as the event text carries it: a "|" in it
// would shift the fields that follow.
std::string EventField(const std::string& s) {
  std::string out = s;
  std::replace(out.begin(), out.end(), '|', '_');
  return out;
}

// Whether saving meter gives other bytes than those at span of mem.
bool RecordDiffers(CMemFile& mem, const MeterRecordSpan& span, CMeterData& meter) {
  CHugeMemFile bytes;
  if (!meter.Save(bytes)) return false;
  return bytes.GetLength() != span.size ||
         std::memcmp(bytes.GetData(), mem.GetData() + span.offset, span.size) != 0;
}

// An underflow event waiting for the end of the run.
struct PendingEvent {
  std::string product_key;
  std::string text;
};

// One run of the collection over one agent directory kind. Every product's
// WorkMeter points at scratch meters of the run; the destructor puts them
// back to null, however the run ends.
class Collection {
 public:
  Collection(CLicenseData& db, CollectMode mode, const char* subdirectory,
             CMapStringToNameInfo& names)
      : db_(db),
        mode_(mode),
        subdirectory_(subdirectory != nullptr ? subdirectory : ""),
        names_(names),
        platform_(LibraryContext::Current().platform()),
        text_(platform_.text != nullptr ? *platform_.text : *platform::Text::Host()),
        clock_(platform_.clock != nullptr ? *platform_.clock : *platform::Clock::Host()),
        progress_(LibraryContext::Current().Get<ProgressState>().callback),
        settings_(LibraryContext::Current().Get<CollectionSettings>()) {}
  Collection(const Collection&) = delete;
  Collection& operator=(const Collection&) = delete;
  ~Collection() {
    ClearWorkMeters();
    // A run cut short by an exception leaves meters that no map holds.
    for (const Unstored& u : unstored_) {
      if (u.owned) delete u.meter;
    }
  }

  void Run();
  // The usage-underflow events found, for the caller to raise once the run
  // is over.
  std::vector<PendingEvent> TakeEvents() { return std::move(events_); }

 private:
  struct Agent {
    std::string name;                // the directory name, the agent's network name
    CName* entry = nullptr;          // its record in names_
    std::string met_path;            // AgentDir\WSAGENT.MET
    bool user_agent = false;         // the name begins with "_"
    LONG window = kRemoteUseWindow;  // how far back a use still counts as current
    CStringDll cross_ref;            // the other name (the computer), once found
  };

  void ClearWorkMeters() {
    if (matcher_ == nullptr) return;
    for (size_t i = 0; i < matcher_->size(); ++i) {
      matcher_->product(static_cast<uint32_t>(i))->WorkMeter = nullptr;
    }
  }
  std::vector<std::string> FindAgentDirectories();
  bool LookUp(const std::string& name, GETNAMEHDR* entry);
  void CollectAgent(size_t index, const std::string& name);
  // Starts reading the agents' meter files ahead, where the settings and
  // the file system allow it: each agent's from the directory it was found
  // in, the place of nearly every agent's files.
  void StartReadAhead(const std::vector<std::string>& agents);
  // Whether files are read ahead for a walk over that many.
  bool ReadsAhead(size_t files) const;
  // Copies the meter file of the agent at index into mem_: from what was
  // read ahead when that was this path, else read now.
  platform::Status LoadAgentFile(size_t index, const std::string& path);
  void ReadRecords(Agent& agent);
  // Stores the agent's per-name meters that MatchProduct left in
  // unstored_, in their order, under the agent's name.
  void StorePerNameMeters(const Agent& agent);
  // A record's product string as read (up to its NUL), upper-cased, and
  // the products whose definitions occur in it whatever their date windows:
  // kept for the run, since the same programs come again in many agents.
  // Valid until the next call.
  RecordPaths::Found PathOf(const char* raw);
  // Lets the record in m_ count for the product at place. False when the
  // record no longer loads after a rewrite.
  bool MatchProduct(Agent& agent, uint32_t place, const MeterRecordSpan& span,
                    const std::string& work, LONG file_date);
  // Loads the record at span into m_ again when its meter was taken by a
  // product; false when it no longer loads.
  bool HoldRecord(const MeterRecordSpan& span, LONG file_date);
  bool Underflow(const CProduct& p, const CMeterData& w) const;
  // Notes a matched record's last use for every product in places_, before
  // anything may stamp the record.
  void NoteLastUse(const LastUse& use) {
    for (uint32_t place : places_) {
      use_notes_.push_back({place, static_cast<uint32_t>(agent_index_), use});
    }
  }
  // Fills the run's table from the notes, once the agents are done.
  void FillLastUses(std::vector<std::string> agents);
  void NoteCurrentUse(Agent& agent, CProduct& p, CMeterData& w, const std::string& work);
  // Saves m_ over its record in the memory copy and, in place, in the
  // agent's file; then loads it again from the copy. False when it no
  // longer loads.
  bool Rewrite(const Agent& agent, const MeterRecordSpan& span, LONG file_date);
  void Summarise(const Agent& agent, std::vector<uint32_t>& matched);
  void Report(int done, int found) {
    done_ = done;
    found_ = found;
    if (progress_) progress_(CollectionProgress{subdirectory_.c_str(), done, found});
  }
  void ReportProblem(const platform::Status& s) {
    if (!progress_) return;
    const std::string problem = s.message();
    progress_(CollectionProgress{subdirectory_.c_str(), done_, found_, problem.c_str()});
  }

  CLicenseData& db_;
  const CollectMode mode_;
  const std::string subdirectory_;
  CMapStringToNameInfo& names_;
  const platform::Platform& platform_;
  const platform::Text& text_;
  platform::Clock& clock_;
  const CollectionProgressFn progress_;  // a copy: the callback may install another
  const CollectionSettings& settings_;
  int done_ = 0;  // as last reported
  int found_ = 0;

  LONG now_ = 0;
  LONG end_of_day_ = 0;
  std::string product_dir_;
  std::string agents_dir_;  // ProductDir\subdirectory\ .
  std::string upper_product_dir_;   // product_dir_ in upper case
  bool product_dir_slash_ = false;  // and whether it ends with a backslash
  std::string network_name_;
  std::unique_ptr<install::AgentList> peer_list_;
  std::unique_ptr<install::AgentList> local_list_;
  bool local_rebuilt_ = false;
  install::ReachedDrives drives_;  // the drive roots the agents' directories are on
  std::unique_ptr<ProductMatcher> matcher_;
  std::unique_ptr<CMeterData> m_;               // the record meter
  bool record_taken_ = false;                   // m_ is fresh: the record's meter went to a product
  CHugeMemFile mem_{4096};                      // the memory copy of the agent's meter file
  std::unique_ptr<platform::ReadAhead> ahead_;  // null: files are read when reached
  size_t agent_index_ = 0;                      // the agent being collected
  std::string bytes_;                           // scratch: a file read ahead
  std::vector<uint32_t> places_;                // scratch: the products a record matches
  // The products that took a meter of the agent last read: every product
  // whose WorkMeter may be set, once work_meters_cleared_.
  std::vector<uint32_t> matched_;
  bool work_meters_cleared_ = false;
  // By product: the per-name meter this agent stored, until Summarise.
  std::vector<CMeterData*> stored_;
  // The per-name meters of the agent not yet in their maps, in the order
  // they were taken; owned: the record's meter, which nothing else holds.
  struct Unstored {
    uint32_t place;
    CMeterData* meter;
    bool owned;
  };
  std::vector<Unstored> unstored_;
  std::string work_;                            // scratch: the record's product string
  RecordPaths paths_;                           // PathOf's answers
  std::vector<uint32_t> candidates_;            // scratch: PathOf's
  std::vector<PendingEvent> events_;
  RunUses* last_uses_ = nullptr;  // this run's, in the library context
  // A last use of the agent at index agent for the product at place.
  struct UseNote {
    uint32_t place;
    uint32_t agent;
    LastUse use;
  };
  std::vector<UseNote> use_notes_;
};

void Collection::Run() {
  now_ = clock_.Now();
  end_of_day_ = EndOfLocalDay(now_, clock_);
  names_.RemoveAll();
  last_uses_ = &LibraryContext::Current().Get<LastUseState>().runs[&db_][subdirectory_];
  product_dir_ = static_cast<LPCSTR>(db_.ProductDir);
  // Without a product directory there are no agents: the root of the
  // current drive is not one, and nothing is read or written there.
  if (product_dir_.empty() || platform_.file_system == nullptr) {
    last_uses_->clear();
    return;
  }
  agents_dir_ = WithBackslash(WithBackslash(product_dir_, text_) + subdirectory_, text_);
  upper_product_dir_ = product_dir_;
  text_.Upper(upper_product_dir_.data());
  product_dir_slash_ = EndsWithBackslash(upper_product_dir_, text_);
  network_name_ = static_cast<LPCSTR>(db_.ClientNetworkName);

  peer_list_ = std::make_unique<install::AgentList>(product_dir_, network_name_, true, false);
  local_list_ = std::make_unique<install::AgentList>(agents_dir_, network_name_, false, false);
  m_ = std::make_unique<CMeterData>();
  matcher_ = std::make_unique<ProductMatcher>(db_.Products, text_);
  stored_.assign(matcher_->size(), nullptr);

  std::vector<std::string> agents = FindAgentDirectories();
  const int found = static_cast<int>(agents.size());
  Report(0, found);
  StartReadAhead(agents);
  for (int i = 0; i < found; ++i) {
    CollectAgent(static_cast<size_t>(i), agents[static_cast<size_t>(i)]);
    Report(i + 1, found);
  }
  ahead_.reset();
  FillLastUses(std::move(agents));
  // A rebuilt local list is written back here, before any event is raised.
  local_list_.reset();
  peer_list_.reset();
}

void Collection::FillLastUses(std::vector<std::string> agents) {
  // The notes by product (a stable counting sort keeps the agents' order),
  // then by name; LaterUse does not depend on the order of the uses it merges.
  std::vector<uint32_t> rank(agents.size());
  const bool in_name_order = std::is_sorted(agents.begin(), agents.end());
  if (!in_name_order) {
    std::vector<uint32_t> by_name(agents.size());
    for (uint32_t i = 0; i < by_name.size(); ++i) by_name[i] = i;
    std::stable_sort(by_name.begin(), by_name.end(),
                     [&](uint32_t a, uint32_t b) { return agents[a] < agents[b]; });
    for (uint32_t r = 0; r < by_name.size(); ++r) rank[by_name[r]] = r;
  }
  std::vector<size_t> starts(matcher_->size() + 1, 0);
  for (const UseNote& note : use_notes_) ++starts[note.place + 1];
  for (size_t p = 1; p < starts.size(); ++p) starts[p] += starts[p - 1];
  std::vector<UseNote> sorted(use_notes_.size());
  {
    std::vector<size_t> next(starts.begin(), starts.end() - 1);
    for (const UseNote& note : use_notes_) sorted[next[note.place]++] = note;
  }
  use_notes_.clear();

  // The products' entries of the last run are reused: in the steady state
  // nothing is allocated.
  RunUses& run = *last_uses_;
  run.used = 0;
  for (size_t place = 0; place + 1 < starts.size(); ++place) {
    if (starts[place] == starts[place + 1]) continue;
    const auto first = sorted.begin() + static_cast<ptrdiff_t>(starts[place]);
    const auto last = sorted.begin() + static_cast<ptrdiff_t>(starts[place + 1]);
    if (!in_name_order) {
      std::sort(first, last,
                [&](const UseNote& a, const UseNote& b) { return rank[a.agent] < rank[b.agent]; });
    }
    if (run.used == run.products.size()) run.products.emplace_back();
    RunUses::Product& product = run.products[run.used++];
    product.key = matcher_->key(static_cast<uint32_t>(place));
    product.uses.clear();
    for (auto note = first; note != last;) {
      const uint32_t agent = note->agent;
      const std::string& name = agents[agent];
      LastUse use = note->use;
      for (++note; note != last && agents[note->agent] == name; ++note) {
        use = LaterUse(use, note->use);
      }
      product.uses.emplace_back(agent, use);
    }
  }
  run.agents = std::move(agents);
}

std::vector<std::string> Collection::FindAgentDirectories() {
  FileSystem* fs = platform_.file_system;
  std::vector<platform::DirEntry> entries;
  std::vector<std::string> agents;
  // Hidden and system entries are not asked for.
  if (!fs->List(agents_dir_ + "*.*", platform::kAttrDirectory, &entries).ok()) return agents;
  std::vector<std::string> candidates;
  for (const platform::DirEntry& e : entries) {
    if ((e.attributes & platform::kAttrDirectory) == 0 || e.name.empty() || e.name[0] == '.') {
      continue;
    }
    // A name that is not one plain component would lead a path elsewhere.
    if (!IsSafeAgentName(e.name)) continue;
    candidates.push_back(e.name);
  }
  // An agent directory holds its WSAGENT.INI, a file: *kind "f" for one.
  // Where the file system allows, the reader threads ask for the status.
  const auto ini_kind = [fs](const std::string& path, std::string* kind) {
    FileStatus st;
    platform::Status s = fs->GetStatus(path, &st);
    if (s.ok()) *kind = (st.attributes & platform::kAttrDirectory) != 0 ? "d" : "f";
    return s;
  };
  std::vector<std::string> paths;
  paths.reserve(candidates.size());
  for (const std::string& name : candidates) paths.push_back(agents_dir_ + name + "\\WSAGENT.INI");
  std::unique_ptr<platform::ReadAhead> stats;
  if (ReadsAhead(candidates.size())) {
    stats = std::make_unique<platform::ReadAhead>(paths, settings_.reader_threads, ini_kind);
  }
  std::string kind;
  for (size_t i = 0; i < candidates.size(); ++i) {
    kind.clear();
    const platform::Status s = stats != nullptr ? stats->Take(i, &kind) : ini_kind(paths[i], &kind);
    if (s.ok() && kind == "f") agents.push_back(std::move(candidates[i]));
  }
  return agents;
}

bool Collection::LookUp(const std::string& name, GETNAMEHDR* entry) {
  if (peer_list_->FindByNetworkName(name.c_str(), entry)) return true;
  if (local_list_->FindByNetworkName(name.c_str(), entry)) return true;
  if (local_rebuilt_) return false;
  // The local list no longer knows every agent: it is built anew, once a
  // run, and written back when the run ends.
  local_rebuilt_ = true;
  local_list_.reset();
  install::DeleteAgentFile(agents_dir_ + "WSAGENT.LST");
  local_list_ = std::make_unique<install::AgentList>(agents_dir_, network_name_, false, true);
  return local_list_->FindByNetworkName(name.c_str(), entry);
}

bool Collection::ReadsAhead(size_t files) const {
  return settings_.reader_threads > 0 && files >= 2 &&
         platform_.file_system->ReadsFromManyThreads();
}

void Collection::StartReadAhead(const std::vector<std::string>& agents) {
  FileSystem* fs = platform_.file_system;
  if (!ReadsAhead(agents.size())) return;
  std::vector<std::string> paths;
  paths.reserve(agents.size());
  for (const std::string& name : agents) {
    const bool read = name[0] == '_' || mode_ == CollectMode::kFull;
    paths.push_back(read ? agents_dir_ + name + "\\WSAGENT.MET" : std::string());
  }
  ahead_ = std::make_unique<platform::ReadAhead>(std::move(paths), settings_.reader_threads,
                                                 [fs](const std::string& path, std::string* bytes) {
                                                   return ReadMeterFileBytes(fs, path, bytes);
                                                 });
}

platform::Status Collection::LoadAgentFile(size_t index, const std::string& path) {
  if (ahead_ == nullptr || index >= ahead_->size() || ahead_->path(index) != path) {
    return LoadMeterFile(path, &mem_);
  }
  platform::Status s = ahead_->Take(index, &bytes_);
  if (s.ok()) s = CopyMeterFileBytes(bytes_, path, &mem_);
  return s;
}

void Collection::CollectAgent(size_t index, const std::string& name) {
  agent_index_ = index;
  Agent agent;
  agent.name = name;
  agent.entry = names_.Add(name.c_str());
  agent.user_agent = name[0] == '_';
  GETNAMEHDR entry;
  std::memset(&entry, 0, sizeof entry);
  if (!LookUp(name, &entry)) {
    names_.RemoveKey(name.c_str());
    return;
  }
  db_.AddInstallGroup(&entry);
  agent.entry->DisplayName = FieldText(entry.szNodeName);
  agent.entry->GroupName = FieldText(entry.szInstallName);
  const std::string agent_dir = WithBackslash(FieldText(entry.szInstallDir), text_) + name;
  agent.entry->AgentDir = agent_dir;

  // The installation directory is wherever the agent was installed; its
  // files are read only when that is an absolute path without "." or ".."
  // components, so that nothing outside it is reached.
  if (!install::IsAcceptableAgentPath(agent_dir, &drives_)) return;
  // Only user agents' records reach products; in refresh mode nothing else
  // is done with a file.
  if (!agent.user_agent && mode_ == CollectMode::kRefresh) return;
  agent.met_path = agent_dir + "\\WSAGENT.MET";
  const platform::Status loaded = LoadAgentFile(index, agent.met_path);
  if (!loaded.ok()) {
    // A missing file is an agent that has metered nothing yet.
    if (!loaded.IsNotFound()) ReportProblem(platform::CouldNot("read", agent.met_path, loaded));
    return;
  }
  agent.window = BelowUpperDirectory(agent_dir, upper_product_dir_, product_dir_slash_, text_)
                     ? kLocalUseWindow
                     : kRemoteUseWindow;
  ReadRecords(agent);
}

void Collection::ReadRecords(Agent& agent) {
  // Only the products the last agent matched point at its meters; the
  // first agent of the run clears them all.
  if (work_meters_cleared_) {
    for (uint32_t place : matched_) matcher_->product(place)->WorkMeter = nullptr;
  } else {
    ClearWorkMeters();
    work_meters_cleared_ = true;
  }
  std::vector<uint32_t>& matched = matched_;  // the products that took a meter of this agent
  matched.clear();

  MeterFileReader reader(mem_);
  record_taken_ = false;
  while (reader.Next(*m_)) {
    record_taken_ = false;
    const MeterRecordSpan span = reader.span();
    char buffer[kWorkBuffer];
    CopyPath(*m_, buffer, sizeof buffer);
    RecordPaths::Found path;
    const bool kept = !settings_.match_each_record;
    std::string& work = work_;
    if (kept) {
      path = PathOf(buffer);
      work = path.work;
    } else {
      text_.Upper(buffer);
      work = buffer;
    }
    LONG file_date = m_->FileDate;
    bool filled_in = false;
    const bool dated = file_date != 0;
    if (!dated) {
      // No file date recorded: the product string's lower bound stands for it.
      char exe[kWorkBuffer];
      LONG from = 0, to = 0;
      CLicenseData::ConvertProductFromString(work.c_str(), exe, from, to);
      work = exe;
      file_date = from;
      m_->FileDate = file_date;
      filled_in = true;
    }

    places_.clear();
    if (agent.user_agent && dated && kept) {
      matcher_->InWindow(path.candidates, path.count, file_date, &places_);
    } else if (agent.user_agent) {
      matcher_->Match(work.c_str(), file_date, &places_);
    }
    if (!places_.empty()) NoteLastUse(RecordLastUse(*m_));
    bool loads = true;
    for (uint32_t place : places_) {
      filled_in = false;
      if (matcher_->product(place)->WorkMeter == nullptr) matched.push_back(place);
      if (!MatchProduct(agent, place, span, work, file_date)) {
        loads = false;
        break;
      }
    }
    if (!loads) break;

    if (mode_ == CollectMode::kFull && filled_in) {
      if (!HoldRecord(span, file_date)) break;
      m_->State = 0;
      if (RecordDiffers(mem_, span, *m_) && !Rewrite(agent, span, file_date)) break;
    }
  }
  if (mode_ == CollectMode::kFull) {
    StorePerNameMeters(agent);
    Summarise(agent, matched);
  }
}

void Collection::StorePerNameMeters(const Agent& agent) {
  // At many agents the per-name maps outgrow the cache: the slots of the
  // name in all of them are asked for first, so that their misses overlap,
  // and the name is hashed once.
  const char* key = agent.name.c_str();
  MapInternals::ReadiedKey readied{};
  for (size_t i = 0; i < unstored_.size(); ++i) {
    const CMapStringToMeterInfo& meters = matcher_->product(unstored_[i].place)->Meters;
    readied = i == 0 ? MapInternals::Ready(meters, key, agent.name.size())
                     : MapInternals::Ready(meters, readied);
  }
  for (Unstored& u : unstored_) {
    CMapStringToMeterInfo& meters = matcher_->product(u.place)->Meters;
    bool inserted = false;
    CMeterData*& stored = MapInternals::FindOrInsert(meters, readied, &inserted);
    if (inserted) {
      stored = u.meter;
    } else if (stored != u.meter) {
      // Another meter under the name goes, and the new one is linked anew,
      // where the map puts a key it did not hold.
      meters.RemoveKey(key);
      meters.SetAt(key, u.meter);
    }
    u.owned = false;  // the map's now
  }
  unstored_.clear();
}

RecordPaths::Found Collection::PathOf(const char* raw) {
  const std::string_view key(raw);
  RecordPaths::Found found;
  if (paths_.Find(key, &found)) return found;
  // Bounded: a run over many distinct programs starts the cache afresh.
  if (paths_.size() >= kMaxRecordPaths) paths_.Clear();
  std::string work(key);
  if (!work.empty()) {
    text_.Upper(work.data());
    work.resize(std::strlen(work.c_str()));
  }
  matcher_->Candidates(work.c_str(), &candidates_);
  return paths_.Add(key, work, candidates_);
}

bool Collection::MatchProduct(Agent& agent, uint32_t place, const MeterRecordSpan& span,
                              const std::string& work, LONG file_date) {
  if (!HoldRecord(span, file_date)) return false;
  CProduct& p = *matcher_->product(place);
  if (mode_ == CollectMode::kFull && p.WorkMeter != nullptr) {
    *p.WorkMeter += *m_;
  } else {
    p.WorkMeter = m_.get();
  }
  CMeterData& w = *p.WorkMeter;

  if (InCurrentUse(w, now_, agent.window, settings_.read_each_step)) {
    NoteCurrentUse(agent, p, w, work);
  } else if (Underflow(p, w)) {
    char date[16];
    std::snprintf(date, sizeof date, "%lX",
                  static_cast<unsigned long>(static_cast<DWORD>(w.FileDate)));
    // The agent's name is a user's: it goes into the user field.
    events_.push_back(
        {matcher_->key(place), EventField(work) + "|" + date + "||" + agent.name + "|"});
    // Stamped: the record reaches to the end of today, so that the next run
    // raises no event for it.
    (*m_)[end_of_day_ - 1] = 0;
    if (!Rewrite(agent, span, file_date)) return false;
  }

  if (mode_ == CollectMode::kFull) {
    // Stored under the name once the agent's records are read: nothing
    // reads the per-name maps before.
    const bool owned = &w == m_.get();
    if (stored_[place] != &w) unstored_.push_back({place, &w, owned});
    stored_[place] = &w;
    if (owned) {
      // The record's meter itself became the per-name meter; the next
      // record is read into a fresh one, and the record is loaded again
      // only if another product of it still needs it.
      m_.release();
      m_ = std::make_unique<CMeterData>();
      record_taken_ = !settings_.reload_records;
      if (settings_.reload_records) {
        if (!ReloadRecord(mem_, span, *m_)) return false;
        m_->FileDate = file_date;
      }
    }
  }
  return true;
}

bool Collection::HoldRecord(const MeterRecordSpan& span, LONG file_date) {
  if (!record_taken_) return true;
  record_taken_ = false;
  if (!ReloadRecord(mem_, span, *m_)) return false;
  m_->FileDate = file_date;
  return true;
}

bool Collection::Underflow(const CProduct& p, const CMeterData& w) const {
  const LONG state = w.State & 7;
  if (state != 1 && state != 2) return false;
  if (!runtime::EventSwitchedOn(db_.EventMask, p, kUsageUnderflowEvent)) return false;
  const int64_t days = UnusedDaysOf(db_, p);
  // In 64 bits: 65,535 days are more seconds than 32 bits hold.
  return static_cast<int64_t>(now_) - w.End > days * kDaySeconds;
}

void Collection::NoteCurrentUse(Agent& agent, CProduct& p, CMeterData& w, const std::string& work) {
  if (agent.cross_ref.IsEmpty()) agent.entry->CrossRef(now_, agent.cross_ref);
  // "Computer|User", with the names made fit for records as the automation
  // object makes its keys, so that both find the same entry.
  std::string key = runtime::RecordName(static_cast<LPCSTR>(agent.cross_ref));
  key += '|';
  key += runtime::RecordName(agent.name);
  CUser* user = p.InUse.Add(key.c_str());
  user->Start = UseStart(w, now_);
  user->LastSeen = now_;
  std::string program = work;
  for (char& c : program) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '_';
  }
  user->Program = program;
}

bool Collection::Rewrite(const Agent& agent, const MeterRecordSpan& span, LONG file_date) {
  // Only the record's own bytes are written, and only while the file still
  // holds them as read: what the agent appended or changed stays.
  StoreRecord(mem_, span, *m_, agent.met_path, nullptr);
  // A later agent's file may be this one: what was read of it ahead is read
  // again.
  if (ahead_ != nullptr) ahead_->Restart(agent_index_ + 1);
  if (!ReloadRecord(mem_, span, *m_)) return false;
  m_->FileDate = file_date;
  return true;
}

void Collection::Summarise(const Agent& agent, std::vector<uint32_t>& matched) {
  std::sort(matched.begin(), matched.end());
  for (uint32_t place : matched) {
    CProduct& p = *matcher_->product(place);
    // The meter stored under the agent's name when this agent stored one;
    // nothing changes the map between.
    CMeterData* w = stored_[place];
    stored_[place] = nullptr;
    if (w == nullptr && !p.Meters.Lookup(agent.name.c_str(), w)) continue;
    if (w == nullptr || w->FineSlot <= 0) continue;
    (*w)[end_of_day_ - 1] = 0;
    SummariseMeter(p.Meter, *w, kDaySeconds, kUsageUnit, kSummarySlot / w->FineSlot, true);
  }
}

}  // namespace

int CollectAgentData(CLicenseData& db, CollectMode mode, const char* subdirectory,
                     CMapStringToNameInfo& names) {
  std::vector<PendingEvent> events;
  try {
    Collection run(db, mode, subdirectory, names);
    run.Run();
    events = run.TakeEvents();
  } catch (const std::bad_alloc&) {
    throw CMemoryException();
  }
  // The run holds nothing of the database any more: a receiver may change
  // it. A product that is gone by then raises nothing.
  for (const PendingEvent& e : events) {
    CProduct* p = nullptr;
    if (db.Products.Lookup(e.product_key.c_str(), p) && p != nullptr) {
      db.Event(kUsageUnderflowEvent, p, e.text.c_str(), 0);
    }
  }
  return 1;
}

ScopedCollectionProgress::ScopedCollectionProgress(CollectionProgressFn fn)
    : context_(&LibraryContext::Current()) {
  CollectionProgressFn& installed = context_->Get<ProgressState>().callback;
  previous_ = std::move(installed);
  installed = std::move(fn);
}

ScopedCollectionProgress::~ScopedCollectionProgress() {
  context_->Get<ProgressState>().callback = std::move(previous_);
}

LastUse RecordLastUse(CMeterData& record) {
  LastUse use;
  if (record.FineSlot <= 0) {
    use.time = record.End;
    use.before = true;
    return use;
  }
  // The later of both arrays: a stamp can push a use out of the fine slots
  // but keep it in the coarse ones, and the answer must not change then.
  LONG fine = 0, coarse = 0;
  const bool in_fine = NewestSetSlot(record.Fine, record.FineSlot, record.End, &fine);
  const bool in_coarse =
      record.CoarseSlot > 0 && NewestSetSlot(record.Coarse, record.CoarseSlot, record.End, &coarse);
  if (in_fine || in_coarse) {
    use.time = !in_coarse ? fine : !in_fine ? coarse : std::max(fine, coarse);
    return use;
  }
  // Nothing set: not used since the oldest second the slots reach.
  int64_t reach = static_cast<int64_t>(record.Fine.Defined) * record.FineSlot;
  if (record.CoarseSlot > 0) {
    reach = std::max(reach, static_cast<int64_t>(record.Coarse.Defined) * record.CoarseSlot);
  }
  use.time = ClampTime(static_cast<int64_t>(record.End) - reach);
  use.before = true;
  return use;
}

LastUse LaterUse(const LastUse& a, const LastUse& b) {
  if (a.before != b.before) return a.before ? b : a;
  return a.time >= b.time ? a : b;
}

LastUseTable LastUses(const CLicenseData& db) {
  LastUseTable merged;
  auto& runs = LibraryContext::Current().Get<LastUseState>().runs;
  auto found = runs.find(&db);
  if (found == runs.end()) return merged;
  for (const auto& [subdirectory, run] : found->second) {
    for (size_t p = 0; p < run.used; ++p) {
      std::map<std::string, LastUse>& by_name = merged[run.products[p].key];
      for (const auto& [agent, use] : run.products[p].uses) {
        auto [it, added] = by_name.emplace(run.agents[agent], use);
        if (!added) it->second = LaterUse(it->second, use);
      }
    }
  }
  return merged;
}

int UnusedDaysOf(const CLicenseData& db, const CProduct& p) {
  return (p.EventOverride & (DWORD{1} << kUsageUnderflowEvent)) != 0 ? p.UnusedDays : db.UnusedDays;
}

LONG EndOfLocalDay(LONG now, platform::Clock& clock) {
  platform::LocalTime lt;
  int64_t hour = clock.ToLocal(now, &lt) ? lt.hour : FloorMod(FloorHour(now) / 3600, 24);
  return ClampTime(FloorHour(now) + (24 - hour) * 3600);
}

bool IsBelowDirectory(std::string_view path, std::string_view dir, const platform::Text& text) {
  if (dir.empty() || path.size() < dir.size()) return false;
  std::string d(dir);
  text.Upper(d.data());
  return BelowUpperDirectory(path, d, EndsWithBackslash(d, text), text);
}

bool IsSafeAgentName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name) {
    auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F || std::strchr("\\/:*?<>|\"", c) != nullptr) return false;
  }
  return true;
}

ProductMatcher::ProductMatcher(const CMapStringToProduct& products, const platform::Text& text)
    : text_(text), indexed_(!text.IsDoubleByte()) {
  POSITION pos = products.GetStartPosition();
  CProduct* product = nullptr;
  const std::string* key = nullptr;
  while (MapInternals::Next(products, pos, &product, &key)) {
    if (product == nullptr) continue;
    std::string upper(static_cast<LPCSTR>(product->FileName));
    text.Upper(upper.data());
    products_.push_back(product);
    keys_.push_back(*key);
    definitions_.push_back(database::NormalizeForMatch(upper, text));
  }
  if (!indexed_) return;
  // A definition occurs in a normalised path exactly when it equals the
  // text from one of the path's backslashes to a later (or the same) one:
  // both begin and end with a backslash.
  size_t longest = 0;
  for (const std::string& d : definitions_) longest = std::max(longest, d.size());
  lengths_.assign(longest + 1, false);
  for (size_t i = 0; i < definitions_.size(); ++i) {
    places_[definitions_[i]].push_back(static_cast<uint32_t>(i));
    lengths_[definitions_[i].size()] = true;
  }
}

void ProductMatcher::Match(const char* path, LONG file_date, std::vector<uint32_t>* out) {
  Candidates(path, out);
  InWindow(out->data(), out->size(), file_date, out);
}

void ProductMatcher::InWindow(const uint32_t* places, size_t count, LONG file_date,
                              std::vector<uint32_t>* out) const {
  // places may be out's own: each kept place goes at or before its place.
  if (places != out->data()) out->resize(count);
  size_t kept = 0;
  for (size_t i = 0; i < count; ++i) {
    const CProduct& p = *products_[places[i]];
    if (p.DateFrom <= file_date && file_date <= p.DateTo) (*out)[kept++] = places[i];
  }
  out->resize(kept);
}

void ProductMatcher::Candidates(const char* path, std::vector<uint32_t>* out) {
  out->clear();
  normal_ = database::NormalizeForMatch(path != nullptr ? path : "", text_);
  if (!indexed_) {
    for (uint32_t i = 0; i < products_.size(); ++i) {
      if (database::ContainsText(normal_, definitions_[i], text_)) out->push_back(i);
    }
    return;
  }
  bars_.clear();
  for (size_t i = 0; i < normal_.size(); ++i) {
    if (normal_[i] == '\\') bars_.push_back(i);
  }
  const size_t longest = lengths_.empty() ? 0 : lengths_.size() - 1;
  for (size_t a = 0; a < bars_.size(); ++a) {
    for (size_t b = a; b < bars_.size(); ++b) {
      const size_t length = bars_[b] - bars_[a] + 1;
      if (length > longest) break;
      if (!lengths_[length]) continue;
      auto it = places_.find(std::string_view(normal_.data() + bars_[a], length));
      if (it == places_.end()) continue;
      out->insert(out->end(), it->second.begin(), it->second.end());
    }
  }
  // A definition that occurs more than once in the path is one match.
  std::sort(out->begin(), out->end());
  out->erase(std::unique(out->begin(), out->end()), out->end());
}

}  // namespace tarvelle::metering

int CLicenseData::AddInstallGroup(GETNAMEHDR* entry) {
  using tarvelle::metering::FieldText;
  using tarvelle::metering::StoreField;
  if (entry == nullptr) return 0;
  try {
    const std::string install_name = FieldText(entry->szInstallName);
    const std::string group_key = "#" + install_name;
    CGroup* group = nullptr;
    if (!Groups.Lookup(group_key.c_str(), group) || group == nullptr) {
      group = Groups.Add(group_key.c_str());
      group->Name = install_name;
      group->Flags = 1;
    }
    group->Members.Add(FieldText(entry->szNetworkName).c_str());

    const std::string install_dir = FieldText(entry->szInstallDir);
    CName* location = nullptr;
    if (InstallNames.Lookup(install_dir.c_str(), location) && location != nullptr) {
      StoreField(std::string(static_cast<LPCSTR>(location->AgentDir)), entry->szInstallDir);
      return 0;
    }
    location = InstallNames.Add(install_dir.c_str());
    location->DisplayName = FieldText(entry->szNodeName);
    location->GroupName = install_name;
    StoreField(install_dir, entry->szInstallDir);  // NUL-terminated for the mapping
    tarvelle::install::ToLocalForm(entry->szInstallDir, sizeof entry->szInstallDir,
                                   static_cast<LPCSTR>(ClientNetworkName), true);
    location->AgentDir = FieldText(entry->szInstallDir);
    return 1;
  } catch (const std::bad_alloc&) {
    throw CMemoryException();
  }
}
