#include "workstation/workstation_agent_meter_file.h"

#include <tarvelle/exceptions.h>
#include <tarvelle/huge_mem_file.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "database/product_identification.h"
#include "platform/file_system.h"
#include "platform/library_context.h"
#include "platform/little_endian.h"
#include "platform/locked_append.h"

namespace tarvelle::metering {
namespace {

using platform::Access;
using platform::File;
using platform::FileSystem;
using platform::Now;
using platform::OpenOptions;
using platform::Share;
using platform::Status;
using platform::Whence;

// The last slot end that a 32-bit End can hold.
constexpr int64_t kLastSlotEnd = (INT32_MAX / kAgentSlotSeconds) * int64_t{kAgentSlotSeconds};

FileSystem* Files() { return platform::LibraryContext::Current().platform().file_system; }

// The agent's own opens: never created by accident, never through a link.
OpenOptions ReadWrite(bool create) {
  return OpenOptions{Access::kReadWrite, Share::kDenyNone, create, false, true};
}

std::string StampBytes(LONG t) {
  char b[4];
  platform::StoreLe32(b, static_cast<uint32_t>(t));
  return std::string(b, sizeof b);
}

bool AgentShape(const CMeterData& m) {
  return m.FineSlot == kAgentSlotSeconds && m.CoarseSlot == 0 && m.Fine.Count == kAgentSlotCount &&
         m.Fine.Width == 1;
}

std::string PathOf(CMeterData& m) {
  char buf[database::kMaxPathBuffer];
  m.GetPath(buf, sizeof buf);
  return buf;
}

// The stored bytes of a meter record.
std::string RecordBytes(CMeterData& m) {
  CHugeMemFile f(1024);
  m.Save(f);
  return std::string(reinterpret_cast<const char*>(f.GetData()), f.GetLength());
}

// Sets the slots whose ends run from first to last (multiples of the slot).
// The newest first, so that a meter behind last moves its End once.
void MarkSlots(CMeterData& m, LONG first, LONG last) {
  const int64_t oldest =
      std::max<int64_t>(first, int64_t{last} - int64_t{kAgentSlotSeconds} * (kAgentSlotCount - 1));
  m[last - 1] = 1;
  for (int64_t end = oldest; end < last; end += kAgentSlotSeconds) {
    m[static_cast<LONG>(end - 1)] = 1;
  }
}

// Adds [first, last] to sorted, disjoint ranges of slot ends, merging those
// that overlap or touch.
void AddRange(std::vector<std::pair<LONG, LONG>>* ranges, LONG first, LONG last) {
  if (!ranges->empty() && ranges->back().first <= first &&
      int64_t{first} <= int64_t{ranges->back().second} + kAgentSlotSeconds) {
    ranges->back().second =
        std::max(ranges->back().second, last);  // the usual case: on from the last
    return;
  }
  ranges->emplace_back(first, last);
  std::sort(ranges->begin(), ranges->end());
  size_t out = 0;
  for (size_t i = 1; i < ranges->size(); ++i) {
    auto& merged = (*ranges)[out];
    const auto& next = (*ranges)[i];
    if (int64_t{next.first} <= int64_t{merged.second} + kAgentSlotSeconds) {
      merged.second = std::max(merged.second, next.second);
    } else {
      (*ranges)[++out] = next;
    }
  }
  ranges->resize(out + 1);
}

// The parts of an agent's record around its product string: the header's
// size word, the header (HeaderSize counts it and the string with its NUL),
// the slot array's count, defined count and width, and its bits.
constexpr uint64_t kSizeWordBytes = 2;
constexpr uint64_t kHeaderBytes = 24;
constexpr uint64_t kSlotArrayBytes = 9 + kAgentSlotCount / 8;
constexpr uint64_t kMaxProductChars = 259;

// Whether the n bytes at data, after the last whole record, are the start
// of one that an append cut short: fewer than the agent's record that its
// size word announces, or than the shortest agent record when the word is
// none an agent writes. More than that is damage.
bool IsCutAppend(const BYTE* data, uint64_t n) {
  uint64_t chars = 1;
  if (n >= kSizeWordBytes) {
    const uint64_t header = platform::LoadLe16(data);
    if (header > kHeaderBytes + 1 && header <= kHeaderBytes + kMaxProductChars + 1) {
      chars = header - kHeaderBytes - 1;
    }
  }
  return n < AgentRecordBytes(chars);
}

Status SyncedWrite(File* f, uint64_t offset, const std::string& bytes) {
  Status s = f->Seek(static_cast<int64_t>(offset), Whence::kBegin, nullptr);
  if (s.ok()) s = f->Write(bytes.data(), bytes.size());
  if (s.ok()) s = f->Sync();
  return s;
}

}  // namespace

uint64_t AgentRecordBytes(uint64_t chars) {
  return kSizeWordBytes + kHeaderBytes + chars + 1 + kSlotArrayBytes;
}

LONG AgentSlotEnd(int64_t t) {
  int64_t slot = t / kAgentSlotSeconds - (t % kAgentSlotSeconds < 0 ? 1 : 0);
  int64_t end = (slot + 1) * kAgentSlotSeconds;
  return static_cast<LONG>(std::clamp<int64_t>(end, kAgentSlotSeconds, kLastSlotEnd));
}

AgentMeterFile::AgentMeterFile(std::string path) : path_(std::move(path)) {}

AgentMeterFile::~AgentMeterFile() = default;

std::string AgentMeterFile::Key(const std::string& product, LONG file_date) {
  return product + '\n' + std::to_string(file_date);
}

Status AgentMeterFile::Open() {
  need_reload_ = true;
  try {
    return Reload();
  } catch (const CMemoryException&) {
    return Status::OutOfMemory("reading " + path_);
  }
}

size_t AgentMeterFile::Record(const std::string& product, LONG file_date) {
  const std::string key = Key(product, file_date);
  auto it = index_.find(key);
  if (it != index_.end()) return it->second;
  Entry e;
  e.product = product;
  e.file_date = file_date;
  e.meter = std::make_unique<CMeterData>();
  entries_.push_back(std::move(e));
  index_.emplace(key, entries_.size() - 1);
  return entries_.size() - 1;
}

void AgentMeterFile::Mark(size_t record, LONG from, LONG to) {
  Entry& e = entries_[record];
  const LONG first = AgentSlotEnd(std::min(from, to));
  const LONG last = AgentSlotEnd(to);
  if (e.meter->FineSlot == 0) {
    // A record the file does not hold yet: its slots end with this mark.
    e.meter->Init(e.product.c_str(), e.file_date,
                  static_cast<LONG>(int64_t{last} - int64_t{kAgentSlotSeconds} * kAgentSlotCount),
                  last, kAgentSlotCount, kAgentSlotSeconds, 0, 0, 1);
    e.meter->State = kAgentRecordState;
    if (e.meter->FineSlot == 0) return;  // no storage: tried again at the next mark
  }
  // Marked already by another process of the program: nothing changes.
  if (!e.pending.empty() && e.pending.back().first <= first && last <= e.pending.back().second) {
    return;
  }
  MarkSlots(*e.meter, first, last);
  AddRange(&e.pending, first, last);
  dirty_ = true;
}

Status AgentMeterFile::Flush() {
  if (!dirty_ && !need_reload_) return Status::OK();
  try {
    Status first_failure;
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (need_reload_) {
        if (loaded_) ++stats_.reread;
        Status s = Reload();
        if (!s.ok()) {
          ++stats_.failed;
          return s;
        }
      }
      first_failure = RewriteChanged();
      if (need_reload_) continue;  // collection changed a record: read it again
      Status s = AppendNew();
      if (need_reload_) continue;  // the file's end is not where it was left
      if (first_failure.ok()) first_failure = s;
      break;
    }
    if (need_reload_ && first_failure.ok()) {
      first_failure = Status::AccessDenied("changed by another program while written: " + path_);
    }
    if (!first_failure.ok()) ++stats_.failed;
    return first_failure;
  } catch (const CMemoryException&) {
    ++stats_.failed;
    return Status::OutOfMemory("writing " + path_);
  }
}

Status AgentMeterFile::Reload() {
  CHugeMemFile mem(4096);
  Status s = LoadMeterFile(path_, &mem);
  if (s.IsNotFound()) {
    s = Create();
    if (s.ok()) s = LoadMeterFile(path_, &mem);
  }
  if (!s.ok()) return s;

  struct Found {
    std::unique_ptr<CMeterData> meter;
    MeterRecordSpan span;
  };
  std::unordered_map<std::string, Found> found;
  std::vector<std::string> order;  // the keys in file order
  MeterFileReader reader(mem);
  uint64_t good_end = reader.has_stamp() ? kMeterStampBytes : 0;
  size_t whole = 0;  // records before good_end
  auto m = std::make_unique<CMeterData>();
  while (reader.Next(*m)) {
    const MeterRecordSpan span = reader.span();
    good_end = uint64_t{span.offset} + span.size;
    ++whole;
    if (!AgentShape(*m)) continue;  // not the agent's: carried as it is
    std::string key = Key(PathOf(*m), m->FileDate);
    if (found.count(key) != 0) continue;  // the first record of a program counts
    order.push_back(key);
    found.emplace(std::move(key), Found{std::move(m), span});
    m = std::make_unique<CMeterData>();
  }
  if (!reader.has_stamp() || (good_end < mem.GetLength() &&
                              IsCutAppend(mem.GetData() + good_end, mem.GetLength() - good_end))) {
    s = Repair(mem.GetLength(), good_end);
    if (!s.ok()) return s;
    good_end = std::max<uint64_t>(good_end, kMeterStampBytes);
  } else if (good_end < mem.GetLength()) {
    s = SetAside(mem, good_end, whole);
    if (!s.ok()) return s;
  }

  dirty_ = false;
  for (Entry& e : entries_) {
    auto it = found.find(Key(e.product, e.file_date));
    if (it == found.end()) {
      // Not in the file (any more): appended whole from memory.
      e.on_disk = false;
      if (e.meter->FineSlot != 0) dirty_ = true;
      continue;
    }
    e.meter = std::move(it->second.meter);
    for (const auto& [first, last] : e.pending) MarkSlots(*e.meter, first, last);
    e.span = it->second.span;
    e.disk.assign(reinterpret_cast<const char*>(mem.GetData()) + e.span.offset, e.span.size);
    e.on_disk = true;
    if (!e.pending.empty()) dirty_ = true;
    found.erase(it);
  }
  for (const std::string& key : order) {
    auto it = found.find(key);
    if (it == found.end()) continue;
    Entry e;
    e.meter = std::move(it->second.meter);
    e.product = PathOf(*e.meter);
    e.file_date = e.meter->FileDate;
    e.span = it->second.span;
    e.disk.assign(reinterpret_cast<const char*>(mem.GetData()) + e.span.offset, e.span.size);
    e.on_disk = true;
    entries_.push_back(std::move(e));
    index_.emplace(key, entries_.size() - 1);
  }
  known_end_ = good_end;
  loaded_ = true;
  need_reload_ = false;
  return Status::OK();
}

Status AgentMeterFile::Create() {
  FileSystem* fs = Files();
  if (fs == nullptr) return Status::InvalidArgument("no file system");
  std::unique_ptr<File> f;
  Status s = fs->Open(path_, ReadWrite(true), &f);
  if (!s.ok()) return s;
  s = f->Lock(0, 0, true);
  if (!s.ok()) return s;
  uint64_t length = 0;
  s = f->GetLength(&length);
  // Another program may have made it meanwhile: then it is left as it is.
  if (s.ok() && length == 0) s = SyncedWrite(f.get(), 0, StampBytes(Now()));
  f->Unlock(0, 0);
  Status closed = f->Close();
  if (s.ok()) s = closed;
  if (s.ok() && length == 0) {
    std::string dir = path_.substr(0, path_.rfind('\\'));
    fs->SyncDirectory(dir.size() == 2 ? dir + "\\" : dir);
  }
  return s;
}

Status AgentMeterFile::LockUnchanged(uint64_t expected_length, const char* doing,
                                     std::unique_ptr<File>* f) {
  Status s = Files()->Open(path_, ReadWrite(false), f);
  if (!s.ok()) return s;
  s = (*f)->Lock(0, 0, true);
  if (!s.ok()) return s;
  uint64_t length = 0;
  s = (*f)->GetLength(&length);
  if (s.ok() && length != expected_length) {
    s = Status::AccessDenied(std::string("changed while being ") + doing + ": " + path_);
  }
  return s;
}

Status AgentMeterFile::Repair(uint64_t expected_length, uint64_t good_end) {
  std::unique_ptr<File> f;
  Status s = LockUnchanged(expected_length, "repaired", &f);
  if (f == nullptr) return s;
  if (s.ok() && good_end < kMeterStampBytes) {
    // Not even a whole stamp: the file starts again.
    s = f->SetLength(0);
    if (s.ok()) s = SyncedWrite(f.get(), 0, StampBytes(Now()));
  } else if (s.ok()) {
    s = f->SetLength(good_end);
    if (s.ok()) s = f->Sync();
  }
  f->Unlock(0, 0);
  Status closed = f->Close();
  if (s.ok()) s = closed;
  if (s.ok()) ++stats_.repaired;
  return s;
}

Status AgentMeterFile::SetAside(const CMemFile& mem, uint64_t good_end, size_t records) {
  FileSystem* fs = Files();
  const uint64_t length = mem.GetLength();
  const char* bytes = reinterpret_cast<const char*>(mem.GetData());
  // Nobody appends or rewrites while the copy is made and the file replaced.
  std::unique_ptr<File> f;
  Status s = LockUnchanged(length, "set aside", &f);
  if (f == nullptr) return s;
  std::string aside;
  if (s.ok()) {
    // The first free name of WSAGENT.M01 to WSAGENT.M99 beside the file.
    const std::string stem = path_.substr(0, path_.rfind('.') + 1) + "M";
    for (int n = 1; n <= 99 && aside.empty(); ++n) {
      std::string name = stem + (n < 10 ? "0" : "") + std::to_string(n);
      platform::FileStatus st;
      if (fs->GetStatus(name, &st).IsNotFound()) aside = name;
    }
    if (aside.empty()) s = Status::AlreadyExists("no free name to set aside " + path_);
  }
  auto write = [](const char* data, uint64_t n) {
    return [data, n](File* out) { return out->Write(data, static_cast<size_t>(n)); };
  };
  if (s.ok()) s = platform::ReplaceFile(fs, aside, write(bytes, length));
  if (s.ok()) s = platform::ReplaceFile(fs, path_, write(bytes, good_end));
  f->Unlock(0, 0);
  f->Close();
  const std::string damage = path_ + ": the record at byte " + std::to_string(good_end) + " of " +
                             std::to_string(length) + " is damaged";
  if (!s.ok()) {
    // Told once while it stays the same; tried again by the next Flush.
    std::string notice = damage + "; not set aside yet (" + s.ToString() + ")";
    if (notice != last_failure_notice_) notices_.push_back(notice);
    last_failure_notice_ = std::move(notice);
    return s;
  }
  last_failure_notice_.clear();
  ++stats_.set_aside;
  notices_.push_back(damage + "; every byte is kept in " + aside + ", and the file goes on " +
                     "with the whole records before it (" + std::to_string(records) + ")");
  return Status::OK();
}

Status AgentMeterFile::RewriteChanged() {
  std::vector<std::pair<Entry*, std::string>> changed;  // with their new bytes
  for (Entry& e : entries_) {
    if (!e.on_disk || e.pending.empty()) continue;
    std::string bytes = RecordBytes(*e.meter);
    if (bytes == e.disk) {
      e.pending.clear();
    } else if (bytes.size() != e.disk.size()) {
      need_reload_ = true;  // cannot happen for a record of the agent's shape
    } else {
      changed.emplace_back(&e, std::move(bytes));
    }
  }
  Status first_failure;
  if (!changed.empty()) {
    // One open for all of them: a slot's end changes every record at once.
    std::unique_ptr<File> f;
    first_failure = Files()->Open(path_, ReadWrite(false), &f);
    if (first_failure.IsNotFound()) need_reload_ = true;  // made again, the records appended
    if (first_failure.ok()) {
      for (auto& [e, bytes] : changed) {
        Status s = RewriteRecord(f.get(), *e, &bytes);
        if (first_failure.ok()) first_failure = s;
      }
      Status closed = f->Close();
      if (first_failure.ok()) first_failure = closed;
    }
  }
  dirty_ = false;
  for (const Entry& e : entries_) {
    if (!e.pending.empty() || (!e.on_disk && e.meter->FineSlot != 0)) dirty_ = true;
  }
  return first_failure;
}

Status AgentMeterFile::RewriteRecord(File* f, Entry& e, std::string* bytes) {
  // As RewriteInPlace does it: an exclusive lock of exactly the record's
  // bytes, from reading them for comparison until the new ones are written
  // and flushed; a record that is no longer what the agent last wrote or
  // read is left alone and the file read again.
  const uint64_t offset = e.span.offset;
  const size_t size = e.span.size;
  Status s = f->Lock(offset, size, true);
  if (!s.ok()) return s;
  std::string on_disk(size, '\0');
  size_t got = 0;
  s = f->Seek(static_cast<int64_t>(offset), Whence::kBegin, nullptr);
  while (s.ok() && got < size) {
    size_t step = 0;
    s = f->Read(on_disk.data() + got, size - got, &step);
    if (step == 0) break;
    got += step;
  }
  if (s.ok() && (got != size || on_disk != e.disk)) {
    need_reload_ = true;
  } else if (s.ok()) {
    s = SyncedWrite(f, offset, *bytes);
    if (!s.ok()) {
      SyncedWrite(f, offset, e.disk);  // the old record back, as far as the file lets
    } else {
      e.disk = std::move(*bytes);
      e.pending.clear();
      ++stats_.rewritten;
    }
  }
  f->Unlock(offset, size);
  return s;
}

Status AgentMeterFile::AppendNew() {
  std::string bytes;
  std::vector<size_t> appended;
  std::vector<std::string> records;
  for (size_t i = 0; i < entries_.size(); ++i) {
    Entry& e = entries_[i];
    if (e.on_disk || e.meter->FineSlot == 0) continue;
    records.push_back(RecordBytes(*e.meter));
    bytes += records.back();
    appended.push_back(i);
  }
  if (appended.empty()) return Status::OK();

  FileSystem* fs = Files();
  std::unique_ptr<File> f;
  Status s = fs->Open(path_, ReadWrite(false), &f);
  if (s.IsNotFound()) {
    need_reload_ = true;  // made again by the next reading
    return Status::OK();
  }
  if (!s.ok()) return s;
  // The records go where the last whole record ends, or the file is read
  // again first.
  uint64_t end = 0;
  s = platform::AppendAtLockedEnd(
      f.get(),
      [&](uint64_t at, std::string* out) {
        if (at == known_end_) *out = bytes;
        return Status::OK();
      },
      &end);
  if (s.ok() && end != known_end_) {
    f->Close();
    need_reload_ = true;
    return Status::OK();
  }
  if (!s.ok()) {
    f->Close();  // what was written of them goes again
    return s;
  }
  s = f->Close();
  uint64_t offset = end;
  for (size_t k = 0; k < appended.size(); ++k) {
    Entry& e = entries_[appended[k]];
    e.span = MeterRecordSpan{static_cast<DWORD>(offset), static_cast<DWORD>(records[k].size())};
    offset += records[k].size();
    e.disk = std::move(records[k]);
    e.on_disk = true;
    e.pending.clear();
    ++stats_.appended;
  }
  known_end_ = offset;
  dirty_ = false;
  for (const Entry& e : entries_) {
    if (!e.pending.empty()) dirty_ = true;
  }
  return s;
}

}  // namespace tarvelle::metering
