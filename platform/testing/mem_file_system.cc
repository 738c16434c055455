#include "platform/testing/mem_file_system.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "platform/dos_path.h"

namespace tarvelle::platform {
namespace {

struct Node;

struct Entry {
  std::string name;            // as created
  std::shared_ptr<Node> node;  // the file or directory
};

using Entries = std::map<std::string, Entry>;  // key: the name in upper case

struct Node {
  bool directory = false;
  bool special = false;      // stands for a FIFO or a device: never opened
  std::string data;          // a file's content
  std::string durable_data;  // its content at the last Sync
  int32_t mtime = 0;
  int32_t durable_mtime = 0;
  Entries children;          // a directory's entries
  Entries durable_children;  // its entries at the last SyncDirectory
};

// Bytes begin to end - 1 held locked by one open.
struct LockRange {
  uint64_t begin;
  uint64_t end;    // UINT64_MAX: to the end, however far the file grows
  bool exclusive;  // a writer's lock; else a reader's
};

struct OpenRecord {
  uint64_t id;                   // the open's number
  Access access;                 // what it may do
  Share share;                   // what it lets others do
  std::vector<LockRange> locks;  // ranges it holds locked
};

// The range of a Lock or Unlock call: length 0 reaches to the end.
LockRange RangeOf(uint64_t offset, uint64_t length, bool exclusive) {
  uint64_t end = length == 0 || length > UINT64_MAX - offset ? UINT64_MAX : offset + length;
  return LockRange{offset, end, exclusive};
}

// Takes begin..end out of locks, splitting ranges that reach beyond it.
void RemoveRange(std::vector<LockRange>* locks, uint64_t begin, uint64_t end) {
  std::vector<LockRange> kept;
  for (const LockRange& r : *locks) {
    if (r.end <= begin || r.begin >= end) {
      kept.push_back(r);
      continue;
    }
    if (r.begin < begin) kept.push_back(LockRange{r.begin, begin, r.exclusive});
    if (r.end > end) kept.push_back(LockRange{end, r.end, r.exclusive});
  }
  locks->swap(kept);
}

uint8_t AttributesOf(const std::string& name, const Node& node) {
  uint8_t a = node.directory ? kAttrDirectory : kAttrArchive;
  if (!name.empty() && name[0] == '.') a |= kAttrHidden;
  return a;
}

// Restores dir and everything below it to what was durable. A node met a
// second time (a file renamed into a synced directory while the old entry
// also survives) becomes a copy for a file and is dropped for a directory.
void Revert(Node* dir, std::set<const Node*>* seen) {
  dir->children = dir->durable_children;
  for (auto it = dir->children.begin(); it != dir->children.end();) {
    std::shared_ptr<Node>& node = it->second.node;
    if (!seen->insert(node.get()).second) {
      if (node->directory) {
        it = dir->children.erase(it);
        continue;
      }
      node = std::make_shared<Node>(*node);
    }
    if (node->directory) {
      Revert(node.get(), seen);
    } else {
      node->data = node->durable_data;
      node->mtime = node->durable_mtime;
    }
    ++it;
  }
  dir->durable_children = dir->children;
}

}  // namespace

struct MemFileSystem::State {
  mutable std::mutex mu;
  Clock* clock;
  std::map<std::string, std::shared_ptr<Node>> roots;  // "C:\" or "\\SERVER\SHARE"
  DosPath current;
  std::map<const Node*, std::vector<OpenRecord>> opens;  // sharing table
  uint64_t next_id = 1;
  uint64_t generation = 0;  // advanced by every crash
  long file_syncs = 0;
  long directory_syncs = 0;

  int32_t Now() const { return clock ? clock->Now() : 0; }

  Status Parse(const std::string& path, bool wildcards_in_name, DosPath* p) const {
    Status s = ParseDosPath(path, current.ToString(), p);
    if (!s.ok()) return s;
    for (size_t i = 0; i < p->components.size(); ++i) {
      bool allowed = wildcards_in_name && i + 1 == p->components.size();
      if (!allowed && HasWildcards(p->components[i])) {
        return Status::InvalidArgument("wildcard in " + path);
      }
    }
    return Status::OK();
  }

  // Finds the directory that holds the last component of p (p not a root).
  // With chain, also stores every directory on the way, the root first.
  Status FindParent(const DosPath& p, Node** dir, std::vector<const Node*>* chain = nullptr) {
    auto root = roots.find(p.RootString());
    if (root == roots.end()) return Status::NotFound("no such drive: " + p.ToString());
    Node* n = root->second.get();
    if (chain) chain->push_back(n);
    for (size_t i = 0; i + 1 < p.components.size(); ++i) {
      auto c = n->children.find(DosUpper(p.components[i]));
      if (c == n->children.end() || !c->second.node->directory) {
        return Status::NotFound("no such directory: " + p.Parent().ToString());
      }
      n = c->second.node.get();
      if (chain) chain->push_back(n);
    }
    *dir = n;
    return Status::OK();
  }

  // Finds the entry p names; kNotFound when it or a directory on the way is
  // missing. Roots have no entry: callers handle them first.
  Status FindEntry(const DosPath& p, Node** dir, Entries::iterator* entry) {
    Status s = FindParent(p, dir);
    if (!s.ok()) return s;
    *entry = (*dir)->children.find(DosUpper(p.Name()));
    if (*entry == (*dir)->children.end()) return Status::NotFound("not found: " + p.ToString());
    return Status::OK();
  }

  // The directory node p names: a root or a directory entry.
  Status FindDirectory(const DosPath& p, Node** result) {
    if (p.is_root()) {
      auto root = roots.find(p.RootString());
      if (root == roots.end()) return Status::NotFound("no such drive: " + p.ToString());
      *result = root->second.get();
      return Status::OK();
    }
    Node* dir;
    Entries::iterator e;
    Status s = FindEntry(p, &dir, &e);
    if (!s.ok()) return s;
    if (!e->second.node->directory) return Status::NotFound("not a directory: " + p.ToString());
    *result = e->second.node.get();
    return Status::OK();
  }

  // The record of open id of node; null when it is gone (after a crash).
  OpenRecord* FindOpen(const Node* node, uint64_t id) {
    auto it = opens.find(node);
    if (it == opens.end()) return nullptr;
    for (OpenRecord& r : it->second) {
      if (r.id == id) return &r;
    }
    return nullptr;
  }

  // Whether an open of node other than id holds a lock that want conflicts with.
  bool LockConflicts(const Node* node, uint64_t id, const LockRange& want) const {
    auto it = opens.find(node);
    if (it == opens.end()) return false;
    for (const OpenRecord& r : it->second) {
      if (r.id == id) continue;
      for (const LockRange& held : r.locks) {
        bool overlap = held.begin < want.end && want.begin < held.end;
        if (overlap && (held.exclusive || want.exclusive)) return true;
      }
    }
    return false;
  }

  // Adds an empty directory, or a special file, at path; kAlreadyExists
  // when the name is taken.
  Status AddEntry(const std::string& path, bool directory) {
    DosPath p;
    Status s = Parse(path, false, &p);
    if (!s.ok()) return s;
    if (p.is_root()) return Status::AlreadyExists("exists: " + path);
    Node* dir;
    s = FindParent(p, &dir);
    if (!s.ok()) return s;
    std::string key = DosUpper(p.Name());
    if (dir->children.count(key)) return Status::AlreadyExists("exists: " + path);
    auto node = std::make_shared<Node>();
    node->directory = directory;
    node->special = !directory;
    node->mtime = node->durable_mtime = Now();
    dir->children[key] = Entry{p.Name(), node};
    return Status::OK();
  }

  void Release(const Node* node, uint64_t id) {
    auto it = opens.find(node);
    if (it == opens.end()) return;
    auto& records = it->second;
    records.erase(std::remove_if(records.begin(), records.end(),
                                 [id](const OpenRecord& r) { return r.id == id; }),
                  records.end());
    if (records.empty()) opens.erase(it);
  }
};

class MemFileSystem::MemFile : public File {
 public:
  MemFile(std::shared_ptr<State> state, std::shared_ptr<Node> node, uint64_t id, Access access)
      : state_(std::move(state)),
        node_(std::move(node)),
        id_(id),
        access_(access),
        generation_(state_->generation) {}
  ~MemFile() override { Close(); }

  Status Read(void* buf, size_t n, size_t* got) override {
    *got = 0;
    std::lock_guard<std::mutex> lock(state_->mu);
    Status s = Check(access_ != Access::kWrite);
    if (!s.ok()) return s;
    const std::string& data = node_->data;
    if (position_ < data.size()) {
      *got = static_cast<size_t>(std::min<uint64_t>(n, data.size() - position_));
      std::memcpy(buf, data.data() + position_, *got);
      position_ += *got;
    }
    return Status::OK();
  }

  Status Write(const void* buf, size_t n) override {
    std::lock_guard<std::mutex> lock(state_->mu);
    Status s = Check(access_ != Access::kRead);
    if (!s.ok()) return s;
    std::string& data = node_->data;
    if (data.size() < position_ + n) data.resize(position_ + n, '\0');
    if (n > 0) std::memcpy(data.data() + position_, buf, n);
    position_ += n;
    node_->mtime = state_->Now();
    return Status::OK();
  }

  Status Seek(int64_t offset, Whence whence, uint64_t* pos) override {
    std::lock_guard<std::mutex> lock(state_->mu);
    Status s = Check(true);
    if (!s.ok()) return s;
    int64_t base = 0;
    if (whence == Whence::kCurrent) base = static_cast<int64_t>(position_);
    if (whence == Whence::kEnd) base = static_cast<int64_t>(node_->data.size());
    int64_t target;
    if (__builtin_add_overflow(base, offset, &target) || target < 0) {
      return Status::InvalidArgument("seek before the start of the file");
    }
    position_ = static_cast<uint64_t>(target);
    if (pos) *pos = position_;
    return Status::OK();
  }

  Status SetLength(uint64_t length) override {
    std::lock_guard<std::mutex> lock(state_->mu);
    Status s = Check(access_ != Access::kRead);
    if (!s.ok()) return s;
    node_->data.resize(length, '\0');
    node_->mtime = state_->Now();
    return Status::OK();
  }

  Status GetLength(uint64_t* length) override {
    std::lock_guard<std::mutex> lock(state_->mu);
    Status s = Check(true);
    if (!s.ok()) return s;
    *length = node_->data.size();
    return Status::OK();
  }

  Status Sync() override {
    std::lock_guard<std::mutex> lock(state_->mu);
    Status s = Check(true);
    if (!s.ok()) return s;
    node_->durable_data = node_->data;
    node_->durable_mtime = node_->mtime;
    ++state_->file_syncs;
    return Status::OK();
  }

  Status Lock(uint64_t offset, uint64_t length, bool exclusive) override {
    std::lock_guard<std::mutex> lock(state_->mu);
    Status s = Check(exclusive ? access_ != Access::kRead : access_ != Access::kWrite);
    if (!s.ok()) return s;
    OpenRecord* record = state_->FindOpen(node_.get(), id_);
    if (record == nullptr) return Status::IOError("file lost in a crash");
    LockRange want = RangeOf(offset, length, exclusive);
    if (state_->LockConflicts(node_.get(), id_, want)) {
      return Status::AccessDenied("locked by another open");
    }
    RemoveRange(&record->locks, want.begin, want.end);
    record->locks.push_back(want);
    return Status::OK();
  }

  Status Unlock(uint64_t offset, uint64_t length) override {
    std::lock_guard<std::mutex> lock(state_->mu);
    Status s = Check(true);
    if (!s.ok()) return s;
    OpenRecord* record = state_->FindOpen(node_.get(), id_);
    if (record == nullptr) return Status::IOError("file lost in a crash");
    LockRange range = RangeOf(offset, length, false);
    RemoveRange(&record->locks, range.begin, range.end);
    return Status::OK();
  }

  Status Close() override {
    std::lock_guard<std::mutex> lock(state_->mu);
    if (closed_) return Status::OK();
    closed_ = true;
    if (generation_ == state_->generation) state_->Release(node_.get(), id_);
    return Status::OK();
  }

 private:
  // Checks that the file may still be used and that the access allows the call.
  Status Check(bool access_allows) const {
    if (closed_) return Status::InvalidArgument("file is closed");
    if (generation_ != state_->generation) return Status::IOError("file lost in a crash");
    if (!access_allows) return Status::AccessDenied("not open for that access");
    return Status::OK();
  }

  std::shared_ptr<State> state_;
  std::shared_ptr<Node> node_;
  uint64_t id_;  // the open's record in the sharing table
  Access access_;
  uint64_t generation_;  // the crash generation it was opened in
  uint64_t position_ = 0;
  bool closed_ = false;
};

MemFileSystem::MemFileSystem(std::string_view drives, Clock* clock)
    : state_(std::make_shared<State>()) {
  state_->clock = clock;
  for (char c : drives) {
    DosPath root;
    if (ParseDosPath(std::string(1, c) + ":\\", {}, &root).ok()) {
      auto node = std::make_shared<Node>();
      node->directory = true;
      state_->roots[root.RootString()] = node;
    }
  }
  ParseDosPath("C:\\", {}, &state_->current);
}

MemFileSystem::~MemFileSystem() = default;

Status MemFileSystem::Open(const std::string& path, const OpenOptions& options,
                           std::unique_ptr<File>* result) {
  result->reset();
  std::lock_guard<std::mutex> lock(state_->mu);
  return OpenLocked(path, options, /*must_be_new=*/false, result);
}

Status MemFileSystem::OpenLocked(const std::string& path, const OpenOptions& options,
                                 bool must_be_new, std::unique_ptr<File>* result) {
  DosPath p;
  Status s = state_->Parse(path, false, &p);
  if (!s.ok()) return s;
  if (options.truncate && options.access == Access::kRead) {
    return Status::InvalidArgument("truncate needs write access: " + path);
  }
  if (p.is_root()) {
    return must_be_new ? Status::AlreadyExists("exists: " + path)
                       : Status::AccessDenied("cannot open a directory: " + path);
  }
  Node* dir;
  s = state_->FindParent(p, &dir);
  if (!s.ok()) return s;
  std::string key = DosUpper(p.Name());
  auto entry = dir->children.find(key);
  std::shared_ptr<Node> node;
  if (entry != dir->children.end()) {
    if (must_be_new) return Status::AlreadyExists("exists: " + path);
    node = entry->second.node;
    if (node->directory) return Status::AccessDenied("cannot open a directory: " + path);
    if (node->special) {
      return Status::AccessDenied("not a regular file (a FIFO, device or socket): " + path);
    }
    auto records = state_->opens.find(node.get());
    if (records != state_->opens.end()) {
      for (const OpenRecord& r : records->second) {
        if (!SharingAllows(options.access, options.share, r.access, r.share)) {
          return Status::AccessDenied("sharing violation: " + path);
        }
      }
    }
    if (options.truncate) {
      node->data.clear();
      node->mtime = state_->Now();
    }
  } else {
    if (!options.create) return Status::NotFound("not found: " + path);
    node = std::make_shared<Node>();
    node->mtime = state_->Now();
    dir->children[key] = Entry{p.Name(), node};
  }
  uint64_t id = state_->next_id++;
  state_->opens[node.get()].push_back({id, options.access, options.share, {}});
  *result = std::make_unique<MemFile>(state_, node, id, options.access);
  return Status::OK();
}

Status MemFileSystem::GetStatus(const std::string& path, FileStatus* status) {
  std::lock_guard<std::mutex> lock(state_->mu);
  DosPath p;
  Status s = state_->Parse(path, false, &p);
  if (!s.ok()) return s;
  if (p.is_root()) {
    Node* root;
    s = state_->FindDirectory(p, &root);
    if (!s.ok()) return s;
    *status = FileStatus{0, root->mtime, kAttrDirectory};
    return Status::OK();
  }
  Node* dir;
  Entries::iterator e;
  s = state_->FindEntry(p, &dir, &e);
  if (!s.ok()) return s;
  const Node& n = *e->second.node;
  *status = FileStatus{n.directory ? 0 : n.data.size(), n.mtime, AttributesOf(e->second.name, n)};
  return Status::OK();
}

Status MemFileSystem::SetModificationTime(const std::string& path, int32_t mtime) {
  std::lock_guard<std::mutex> lock(state_->mu);
  DosPath p;
  Status s = state_->Parse(path, false, &p);
  if (!s.ok()) return s;
  Node* node;
  if (p.is_root()) {
    s = state_->FindDirectory(p, &node);
  } else {
    Node* dir;
    Entries::iterator e;
    s = state_->FindEntry(p, &dir, &e);
    if (s.ok()) node = e->second.node.get();
  }
  if (!s.ok()) return s;
  node->mtime = node->durable_mtime = mtime;
  return Status::OK();
}

Status MemFileSystem::List(const std::string& pattern, uint8_t attributes,
                           std::vector<DirEntry>* entries) {
  entries->clear();
  std::lock_guard<std::mutex> lock(state_->mu);
  DosPath p;
  Status s = state_->Parse(pattern, true, &p);
  if (!s.ok()) return s;
  if (p.is_root()) return Status::InvalidArgument("no name to search for: " + pattern);
  Node* dir;
  s = state_->FindDirectory(p.Parent(), &dir);
  if (!s.ok()) return s;
  for (const auto& [key, e] : dir->children) {
    uint8_t a = AttributesOf(e.name, *e.node);
    if ((a & (kAttrDirectory | kAttrHidden | kAttrSystem) & ~attributes) != 0) continue;
    if (!DosMatch(p.Name(), e.name)) continue;
    entries->push_back(
        DirEntry{key, a, e.node->directory ? 0 : e.node->data.size(), e.node->mtime});
  }
  return Status::OK();
}

Status MemFileSystem::Delete(const std::string& path) {
  std::lock_guard<std::mutex> lock(state_->mu);
  DosPath p;
  Status s = state_->Parse(path, false, &p);
  if (!s.ok()) return s;
  if (p.is_root()) return Status::AccessDenied("cannot delete a directory: " + path);
  Node* dir;
  Entries::iterator e;
  s = state_->FindEntry(p, &dir, &e);
  if (!s.ok()) return s;
  if (e->second.node->directory) return Status::AccessDenied("cannot delete a directory: " + path);
  dir->children.erase(e);
  return Status::OK();
}

Status MemFileSystem::MakeDirectory(const std::string& path) {
  std::lock_guard<std::mutex> lock(state_->mu);
  return state_->AddEntry(path, /*directory=*/true);
}

Status MemFileSystem::RemoveDirectory(const std::string& path) {
  std::lock_guard<std::mutex> lock(state_->mu);
  DosPath p;
  Status s = state_->Parse(path, false, &p);
  if (!s.ok()) return s;
  if (p.is_root()) return Status::AccessDenied("cannot remove a root: " + path);
  Node* dir;
  Entries::iterator e;
  s = state_->FindEntry(p, &dir, &e);
  if (!s.ok()) return s;
  if (!e->second.node->directory) return Status::NotFound("not a directory: " + path);
  if (!e->second.node->children.empty()) {
    return Status::AccessDenied("directory not empty: " + path);
  }
  dir->children.erase(e);
  return Status::OK();
}

Status MemFileSystem::Rename(const std::string& from, const std::string& to) {
  std::lock_guard<std::mutex> lock(state_->mu);
  DosPath pf, pt;
  Status s = state_->Parse(from, false, &pf);
  if (s.ok()) s = state_->Parse(to, false, &pt);
  if (!s.ok()) return s;
  if (pf.is_root() || pt.is_root()) return Status::AccessDenied("cannot rename a root");
  Node* from_dir;
  Entries::iterator fe;
  s = state_->FindEntry(pf, &from_dir, &fe);
  if (!s.ok()) return s;
  Node* to_dir;
  std::vector<const Node*> chain;
  s = state_->FindParent(pt, &to_dir, &chain);
  if (!s.ok()) return s;
  std::shared_ptr<Node> node = fe->second.node;
  if (node->directory && std::find(chain.begin(), chain.end(), node.get()) != chain.end()) {
    return Status::InvalidArgument("cannot move a directory into itself: " + to);
  }
  std::string key = DosUpper(pt.Name());
  auto te = to_dir->children.find(key);
  if (te != to_dir->children.end()) {
    if (te->second.node == node) {  // the same entry: at most a change of case
      te->second.name = pt.Name();
      return Status::OK();
    }
    if (te->second.node->directory || node->directory) {
      return Status::AccessDenied("cannot replace " + to);
    }
  }
  from_dir->children.erase(fe);
  to_dir->children[key] = Entry{pt.Name(), node};
  return Status::OK();
}

Status MemFileSystem::SyncDirectory(const std::string& path) {
  std::lock_guard<std::mutex> lock(state_->mu);
  DosPath p;
  Status s = state_->Parse(path, false, &p);
  if (!s.ok()) return s;
  Node* dir;
  s = state_->FindDirectory(p, &dir);
  if (!s.ok()) return s;
  dir->durable_children = dir->children;
  ++state_->directory_syncs;
  return Status::OK();
}

Status MemFileSystem::Absolute(const std::string& path, std::string* absolute) {
  std::lock_guard<std::mutex> lock(state_->mu);
  DosPath p;
  Status s = ParseDosPath(path, state_->current.ToString(), &p);
  if (!s.ok()) return s;
  *absolute = p.ToString();
  return Status::OK();
}

Status MemFileSystem::AddShare(const std::string& share) {
  std::lock_guard<std::mutex> lock(state_->mu);
  DosPath p;
  Status s = ParseDosPath(share, {}, &p);
  if (!s.ok()) return s;
  if (!p.is_unc() || !p.is_root()) return Status::InvalidArgument("not a share: " + share);
  auto node = std::make_shared<Node>();
  node->directory = true;
  state_->roots.emplace(p.share, node);
  return Status::OK();
}

Status MemFileSystem::MakeSpecialFile(const std::string& path) {
  std::lock_guard<std::mutex> lock(state_->mu);
  return state_->AddEntry(path, /*directory=*/false);
}

Status MemFileSystem::SetCurrentDirectory(const std::string& path) {
  std::lock_guard<std::mutex> lock(state_->mu);
  DosPath p;
  Status s = state_->Parse(path, false, &p);
  if (!s.ok()) return s;
  state_->current = p;
  return Status::OK();
}

std::string MemFileSystem::current_directory() const {
  std::lock_guard<std::mutex> lock(state_->mu);
  return state_->current.ToString();
}

void MemFileSystem::SimulateCrash() {
  std::lock_guard<std::mutex> lock(state_->mu);
  std::set<const Node*> seen;
  for (auto& [name, root] : state_->roots) Revert(root.get(), &seen);
  state_->opens.clear();
  ++state_->generation;
}

long MemFileSystem::file_syncs() const {
  std::lock_guard<std::mutex> lock(state_->mu);
  return state_->file_syncs;
}

long MemFileSystem::directory_syncs() const {
  std::lock_guard<std::mutex> lock(state_->mu);
  return state_->directory_syncs;
}

int MemFileSystem::open_files() const {
  std::lock_guard<std::mutex> lock(state_->mu);
  int n = 0;
  for (const auto& [node, records] : state_->opens) n += static_cast<int>(records.size());
  return n;
}

Status MemFileSystem::CreateNew(const std::string& path, std::unique_ptr<File>* result) {
  result->reset();
  std::lock_guard<std::mutex> lock(state_->mu);
  const OpenOptions create{Access::kWrite, Share::kExclusive, /*create=*/true, /*truncate=*/false};
  return OpenLocked(path, create, /*must_be_new=*/true, result);
}

Status MemFileSystem::GetOwner(const std::string& path, FileOwner* owner) {
  FileStatus status;
  Status s = GetStatus(path, &status);
  if (s.ok()) *owner = FileOwner{};
  return s;
}

Status MemFileSystem::SetOwner(const std::string& path, const FileOwner&) {
  FileStatus status;
  return GetStatus(path, &status);
}

}  // namespace tarvelle::platform
