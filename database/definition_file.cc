// The product definition file: reader and writer of both forms.
//
// Reading goes through a buffer over the platform file and checks every
// length against the bytes that remain before it reads or allocates, so a
// cut or hostile file fails cleanly. Writing builds the file in a temporary
// file that replaces the old one only when it is whole.
#include "database/definition_file.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include <tarvelle/exceptions.h>

#include "platform/file_system.h"
#include "platform/library_context.h"

namespace tarvelle::database {
namespace {

using platform::File;
using platform::LibraryContext;
using platform::Status;

// The summary meter that every product read in the main form starts with.
constexpr LONG kSummaryRange = 30 * 86400;  // 30 days
constexpr LONG kSummarySlots = 720;
constexpr LONG kSummarySlot = 3600;  // one hour
constexpr BYTE kSummaryWidth = 16;

constexpr size_t kBufferBytes = 64 * 1024;

WORD GetU16(const BYTE* p) { return static_cast<WORD>(p[0] | p[1] << 8); }
DWORD GetU32(const BYTE* p) {
  return static_cast<DWORD>(p[0]) | static_cast<DWORD>(p[1]) << 8 |
         static_cast<DWORD>(p[2]) << 16 | static_cast<DWORD>(p[3]) << 24;
}
void PutU16(std::string* out, unsigned v) {
  out->push_back(static_cast<char>(v & 0xFF));
  out->push_back(static_cast<char>(v >> 8 & 0xFF));
}
void PutU32(std::string* out, DWORD v) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<char>(v >> (8 * i) & 0xFF));
}
void PutText(std::string* out, const char* text, int n) {
  PutU16(out, static_cast<unsigned>(n));
  out->append(text, static_cast<size_t>(n));
}

int CauseOf(const Status& s) {
  return s.IsDiskFull() ? CFileException::diskFull : CFileException::hardIO;
}

// A read-only CFile over a platform file, through a buffer. Errors of the
// platform file are raised as CFileException.
class BufferedFileReader : public CFile {
 public:
  BufferedFileReader(File* file, uint64_t length)
      : file_(file), buffer_(kBufferBytes), length_(length) {}

  UINT Read(void* buffer, UINT count) override {
    BYTE* out = static_cast<BYTE*>(buffer);
    UINT done = 0;
    while (done < count) {
      if (begin_ == end_) {
        if (count - done >= kBufferBytes) {
          // A large read goes straight to the file.
          size_t got = ReadFile(out + done, count - done);
          if (got == 0) break;
          done += static_cast<UINT>(got);
          continue;
        }
        begin_ = 0;
        end_ = ReadFile(buffer_.data(), buffer_.size());
        if (end_ == 0) break;
      }
      size_t n = std::min<size_t>(end_ - begin_, count - done);
      std::memcpy(out + done, buffer_.data() + begin_, n);
      begin_ += n;
      done += static_cast<UINT>(n);
    }
    position_ += done;
    return done;
  }

  LONG Seek(LONG offset, UINT from) override {
    int64_t base = from == current ? static_cast<int64_t>(position_)
                   : from == end   ? static_cast<int64_t>(length_)
                                   : 0;
    int64_t target = base + offset;
    if (target < 0 || target > std::numeric_limits<LONG>::max()) {
      throw CFileException(CFileException::badSeek);
    }
    Status s = file_->Seek(target, platform::Whence::kBegin, nullptr);
    if (!s.ok()) throw CFileException(CauseOf(s));
    begin_ = end_ = 0;
    position_ = static_cast<uint64_t>(target);
    return static_cast<LONG>(target);
  }
  DWORD GetPosition() const override { return Clamp(position_); }
  DWORD GetLength() const override { return Clamp(length_); }
  void Write(const void*, UINT) override { throw CFileException(CFileException::accessDenied); }
  void SetLength(DWORD) override { throw CFileException(CFileException::accessDenied); }
  void Flush() override {}
  void Close() override {}
  void Abort() override {}

 private:
  static DWORD Clamp(uint64_t v) {
    return static_cast<DWORD>(std::min<uint64_t>(v, std::numeric_limits<DWORD>::max()));
  }
  // One read of the platform file; 0 at its end.
  size_t ReadFile(BYTE* out, size_t n) {
    size_t got = 0;
    Status s = file_->Read(out, n, &got);
    if (!s.ok()) throw CFileException(CauseOf(s));
    return got;
  }

  File* file_;
  std::vector<BYTE> buffer_;
  size_t begin_ = 0;       // the unread bytes of buffer_ are [begin_, end_)
  size_t end_ = 0;
  uint64_t position_ = 0;  // bytes handed out so far
  uint64_t length_;        // the file's length when it was opened
};

// A write-only CFile over a platform file, through a buffer. Errors are
// raised as CFileException and kept in status().
class BufferedFileWriter : public CFile {
 public:
  explicit BufferedFileWriter(File* file) : file_(file) { buffer_.reserve(kBufferBytes); }

  void Write(const void* data, UINT count) override {
    const BYTE* p = static_cast<const BYTE*>(data);
    if (buffer_.size() + count > kBufferBytes) Flush();
    if (count >= kBufferBytes) {
      Put(p, count);
    } else {
      buffer_.insert(buffer_.end(), p, p + count);
    }
    position_ += count;
  }
  // Writes the buffered bytes to the file.
  void Flush() override {
    if (buffer_.empty()) return;
    Put(buffer_.data(), buffer_.size());
    buffer_.clear();
  }
  UINT Read(void*, UINT) override { throw CFileException(CFileException::accessDenied); }
  LONG Seek(LONG offset, UINT from) override {
    if (offset == 0 && from != begin) return static_cast<LONG>(position_);
    throw CFileException(CFileException::badSeek);
  }
  DWORD GetPosition() const override { return static_cast<DWORD>(position_); }
  DWORD GetLength() const override { return static_cast<DWORD>(position_); }
  void SetLength(DWORD) override { throw CFileException(CFileException::accessDenied); }
  void Close() override {}
  void Abort() override {}

  const Status& status() const { return status_; }

 private:
  void Put(const BYTE* p, size_t n) {
    if (!status_.ok()) throw CFileException(CauseOf(status_));
    status_ = file_->Write(p, n);
    if (!status_.ok()) throw CFileException(CauseOf(status_));
  }

  File* file_;
  std::vector<BYTE> buffer_;
  uint64_t position_ = 0;
  Status status_;
};

// The fields of one record, taken in order. A field that the record lacks
// whole keeps its default; a field that the record ends inside makes the
// record bad, and so does a text longer than a text may be.
class Fields {
 public:
  Fields(const BYTE* p, size_t n) : p_(p), left_(n) {}

  bool bad() const { return bad_; }

  void U16(WORD* v) {
    if (const BYTE* p = Field(2)) *v = GetU16(p);
  }
  void U32(DWORD* v) {
    if (const BYTE* p = Field(4)) *v = GetU32(p);
  }
  void S32(LONG* v) {
    if (const BYTE* p = Field(4)) *v = static_cast<LONG>(GetU32(p));
  }
  void Text(CStringDll* s) {
    const BYTE* p = Field(2);
    if (p == nullptr) return;
    WORD n = GetU16(p);
    if (n > kMaxTextBytes || n > left_) {
      bad_ = true;
      return;
    }
    if (n == 0) {
      s->Empty();
    } else {
      std::memcpy(s->GetBufferSetLength(n), p_, n);
    }
    p_ += n;
    left_ -= n;
  }

 private:
  // The next n bytes, or null when the record has ended before them (or
  // inside them, which makes it bad).
  const BYTE* Field(size_t n) {
    if (bad_ || left_ == 0) return nullptr;
    if (left_ < n) {
      bad_ = true;
      return nullptr;
    }
    const BYTE* p = p_;
    p_ += n;
    left_ -= n;
    return p;
  }

  const BYTE* p_;
  size_t left_;
  bool bad_ = false;
};

// Reads a file in order and never past its end: every read is checked
// against the bytes that remain, and nothing is read when too few do.
class Reader {
 public:
  explicit Reader(CFile& file) : file_(file) {
    end_ = file.GetLength();
    Sync();
  }

  CFile& file() { return file_; }
  uint64_t remaining() const { return end_ > pos_ ? end_ - pos_ : 0; }
  // Takes up the position again after someone else read from the file.
  void Sync() { pos_ = file_.GetPosition(); }

  bool Bytes(void* out, size_t n) {
    if (n > remaining()) return false;
    BYTE* p = static_cast<BYTE*>(out);
    size_t done = 0;
    while (done < n) {
      UINT got = file_.Read(p + done, static_cast<UINT>(n - done));
      if (got == 0) break;
      done += got;
    }
    pos_ += done;
    return done == n;
  }
  bool U16(WORD* v) {
    BYTE b[2];
    if (!Bytes(b, 2)) return false;
    *v = GetU16(b);
    return true;
  }
  bool U32(DWORD* v) {
    BYTE b[4];
    if (!Bytes(b, 4)) return false;
    *v = GetU32(b);
    return true;
  }
  // A text outside a record (a map key).
  bool Text(std::string* s) {
    WORD n;
    if (!U16(&n) || n > kMaxTextBytes || n > remaining()) return false;
    s->resize(n);
    return Bytes(s->data(), n);
  }
  // A record: its length, then that many bytes, whose fields Fields takes.
  bool Record(Fields* fields) {
    WORD n;
    if (!U16(&n) || n > remaining()) return false;
    record_.resize(n);
    if (!Bytes(record_.data(), n)) return false;
    *fields = Fields(record_.data(), n);
    return true;
  }

 private:
  CFile& file_;
  uint64_t pos_ = 0;
  uint64_t end_ = 0;
  std::vector<BYTE> record_;  // the bytes of the last record read
};

// Stores value under key. A record that the key held before is destroyed;
// it is returned first to forget, when not null.
template <class Map, class T>
void StoreReplacing(Map& map, const std::string& key, std::unique_ptr<T> value,
                    std::unordered_set<const T*>* forget = nullptr) {
  T* old = nullptr;
  bool had = map.Lookup(key.c_str(), old);
  map.SetAt(key.c_str(), value.get());
  value.release();
  if (had) {
    if (forget != nullptr) forget->erase(old);
    delete old;
  }
}

bool ReadGlobal(Reader& in, CLicenseData& db) {
  Fields f(nullptr, 0);
  if (!in.Record(&f)) return false;
  DWORD mask = db.EventMask;
  WORD days = db.UnusedDays;
  f.U32(&mask);
  f.U16(&days);
  if (f.bad()) return false;
  db.EventMask = mask;
  db.UnusedDays = days;
  return true;
}

bool ReadNames(Reader& in, CMapStringToNameInfo& names) {
  names.RemoveAll();
  WORD count;
  if (!in.U16(&count)) return false;
  std::string key;
  for (WORD i = 0; i < count; ++i) {
    if (!in.Text(&key)) return false;
    auto name = std::make_unique<CName>();
    Fields f(nullptr, 0);
    if (!in.Record(&f)) return false;
    f.Text(&name->DisplayName);
    f.Text(&name->GroupName);
    f.Text(&name->AgentDir);
    if (f.bad()) return false;
    StoreReplacing(names, key, std::move(name));
  }
  return true;
}

bool ReadGroups(Reader& in, CMapStringToGroupInfo& groups) {
  groups.RemoveAll();
  WORD count;
  if (!in.U16(&count)) return false;
  std::string key, member_key;
  for (WORD i = 0; i < count; ++i) {
    if (!in.Text(&key)) return false;
    auto group = std::make_unique<CGroup>();
    Fields f(nullptr, 0);
    if (!in.Record(&f)) return false;
    f.Text(&group->Name);
    f.U32(&group->Flags);
    if (f.bad()) return false;
    WORD members;
    if (!in.U16(&members)) return false;
    for (WORD j = 0; j < members; ++j) {
      if (!in.Text(&member_key)) return false;
      auto user = std::make_unique<CGroupUser>();
      Fields m(nullptr, 0);
      if (!in.Record(&m)) return false;
      m.U32(&user->Value);
      if (m.bad()) return false;
      StoreReplacing(group->Members, member_key, std::move(user));
    }
    StoreReplacing(groups, key, std::move(group));
  }
  return true;
}

// One entry of the products section into *key and *product; false when it
// cannot be read whole.
bool ReadProduct(Reader& in, std::string* key, std::unique_ptr<CProduct>* out) {
  if (!in.Text(key)) return false;
  auto p = std::make_unique<CProduct>();
  Fields f(nullptr, 0);
  if (!in.Record(&f)) return false;
  f.Text(&p->Description);
  f.Text(&p->Owner);
  f.Text(&p->Vendor);
  f.Text(&p->FileName);
  f.S32(&p->DateFrom);
  f.S32(&p->DateTo);
  f.U32(&p->EventMask);
  f.U32(&p->EventOverride);
  f.U16(&p->UnusedDays);
  if (f.bad()) return false;

  std::string meter_key;
  WORD count;
  if (!in.U16(&count)) return false;
  for (WORD i = 0; i < count; ++i) {
    DWORD state;
    if (!in.Text(&meter_key) || !in.U32(&state)) return false;
    p->Meters.Add(meter_key.c_str())->State = static_cast<LONG>(state);
  }
  if (!in.U16(&count)) return false;
  for (WORD i = 0; i < count; ++i) {
    if (!in.Text(&meter_key)) return false;
    CMeterData* meter = p->Meters.Add(meter_key.c_str());
    bool ok = meter->Load(in.file()) && meter->LoadUsage(in.file());
    in.Sync();
    if (!ok) return false;
  }
  WORD marker;
  if (!in.U16(&marker)) return false;
  if (marker == 1) {
    bool ok = p->Meter.Load(in.file());
    in.Sync();
    if (!ok) return false;
  } else if (marker != 0) {
    return false;
  }
  *out = std::move(p);
  return true;
}

// The products section. The file's products replace those under the same
// keys; products of the previous content that the file does not hold are
// removed at the end. A product that cannot be read is skipped and the
// section reports failure; an error raised while reading ends the section
// at once and leaves the products that were not yet replaced as they were.
bool ReadProducts(Reader& in, CLicenseData& db, bool self_contained) {
  WORD count;
  if (!in.U16(&count)) return false;
  int32_t midnight = 0;
  if (!self_contained) {
    platform::Clock* clock = LibraryContext::Current().platform().clock;
    midnight = NextLocalMidnight(clock != nullptr ? clock->Now() : 0);
  }
  std::unordered_set<const CProduct*> from_file;
  bool all_read = true;
  std::string key;
  for (WORD i = 0; i < count; ++i) {
    if (in.remaining() == 0) {  // every entry left would be a short read
      all_read = false;
      break;
    }
    std::unique_ptr<CProduct> product;
    if (!ReadProduct(in, &key, &product)) {
      all_read = false;
      continue;
    }
    if (product->Description.IsEmpty()) {
      // Stored blank: it replaces the product under its key and then
      // disappears with it.
      CProduct* old = nullptr;
      if (db.Products.Lookup(key.c_str(), old)) from_file.erase(old);
      db.Products.RemoveKey(key.c_str());
      continue;
    }
    if (!self_contained) {
      product->Meter.Init("", 0, midnight - kSummaryRange, midnight, kSummarySlots,
                          kSummarySlot, 0, 0, kSummaryWidth);
    }
    const CProduct* stored = product.get();
    StoreReplacing(db.Products, key, std::move(product), &from_file);
    from_file.insert(stored);
  }

  std::vector<CStringDll> stale;
  CStringDll k;
  CProduct* p;
  for (POSITION pos = db.Products.GetStartPosition(); pos != nullptr;) {
    db.Products.GetNextAssoc(pos, k, p);
    if (from_file.count(p) == 0) stale.push_back(k);
  }
  for (const CStringDll& s : stale) db.Products.RemoveKey(s);
  return all_read;
}

// Cuts a kept length back to the start of a double-byte character.
int WholeCharacters(const char* text, int length, int kept) {
  if (kept >= length) return length;
  const platform::Text* t = LibraryContext::Current().platform().text;
  if (t == nullptr || !t->IsDoubleByte()) return kept;
  int i = 0;
  while (i < kept) {
    int step = t->IsLeadByte(text[i]) ? 2 : 1;
    if (i + step > kept) break;
    i += step;
  }
  return i;
}

// Appends a record of texts and then the fixed fields in tail: its length,
// the texts cut to fit budget, and tail.
void PutTextRecord(std::string* out, const CStringDll* const* texts, int n, int budget,
                   const std::string& tail) {
  int lengths[4], kept[4];
  for (int i = 0; i < n; ++i) lengths[i] = texts[i]->GetLength();
  FitTextLengths(lengths, n, budget, kept);
  int sum = 0;
  for (int i = 0; i < n; ++i) {
    kept[i] = WholeCharacters(*texts[i], lengths[i], kept[i]);
    sum += kept[i] + 2;
  }
  PutU16(out, static_cast<unsigned>(sum + tail.size()));
  for (int i = 0; i < n; ++i) PutText(out, *texts[i], kept[i]);
  out->append(tail);
}

void Emit(CFile& file, std::string* bytes) {
  file.Write(bytes->data(), static_cast<UINT>(bytes->size()));
  bytes->clear();
}

bool WriteNames(CFile& file, CMapStringToNameInfo& names) {
  if (names.GetCount() > kMaxEntries) return false;
  std::string out;
  PutU16(&out, static_cast<unsigned>(names.GetCount()));
  CStringDll key;
  CName* name;
  CName blank;
  for (POSITION pos = names.GetStartPosition(); pos != nullptr;) {
    names.GetNextAssoc(pos, key, name);
    if (name == nullptr) name = &blank;
    PutText(&out, key, key.GetLength());
    const CStringDll* texts[] = {&name->DisplayName, &name->GroupName, &name->AgentDir};
    PutTextRecord(&out, texts, 3, kNameTextBudget, std::string());
    if (out.size() >= kBufferBytes) Emit(file, &out);
  }
  Emit(file, &out);
  return true;
}

bool WriteGroups(CFile& file, CMapStringToGroupInfo& groups, bool self_contained) {
  auto written = [&](const CGroup* g) {
    return g != nullptr && (self_contained || (g->Flags & 1) == 0);
  };
  CStringDll key;
  CGroup* group;
  int count = 0;
  for (POSITION pos = groups.GetStartPosition(); pos != nullptr;) {
    groups.GetNextAssoc(pos, key, group);
    if (!written(group)) continue;
    if (group->Members.GetCount() > kMaxEntries) return false;
    ++count;
  }
  if (count > kMaxEntries) return false;

  std::string out, tail;
  PutU16(&out, static_cast<unsigned>(count));
  CStringDll member_key;
  CGroupUser* member;
  for (POSITION pos = groups.GetStartPosition(); pos != nullptr;) {
    groups.GetNextAssoc(pos, key, group);
    if (!written(group)) continue;
    PutText(&out, key, key.GetLength());
    tail.clear();
    PutU32(&tail, group->Flags);
    const CStringDll* texts[] = {&group->Name};
    PutTextRecord(&out, texts, 1, kMaxTextBytes, tail);
    PutU16(&out, static_cast<unsigned>(group->Members.GetCount()));
    for (POSITION m = group->Members.GetStartPosition(); m != nullptr;) {
      group->Members.GetNextAssoc(m, member_key, member);
      PutText(&out, member_key, member_key.GetLength());
      PutU16(&out, 4);
      PutU32(&out, member != nullptr ? member->Value : 0);
    }
    if (out.size() >= kBufferBytes) Emit(file, &out);
  }
  Emit(file, &out);
  return true;
}

bool IsGroupKey(const CStringDll& key) { return key.GetLength() > 0 && key[0] == '#'; }

bool WriteProducts(CFile& file, CMapStringToProduct& products, bool self_contained) {
  if (products.GetCount() > kMaxEntries) return false;
  std::string out, tail;
  PutU16(&out, static_cast<unsigned>(products.GetCount()));
  CStringDll key, meter_key;
  CProduct* product;
  CMeterData* meter;
  CProduct blank;
  for (POSITION pos = products.GetStartPosition(); pos != nullptr;) {
    products.GetNextAssoc(pos, key, product);
    if (product == nullptr) product = &blank;
    PutText(&out, key, key.GetLength());
    tail.clear();
    PutU32(&tail, static_cast<DWORD>(product->DateFrom));
    PutU32(&tail, static_cast<DWORD>(product->DateTo));
    PutU32(&tail, product->EventMask);
    PutU32(&tail, product->EventOverride);
    PutU16(&tail, product->UnusedDays);
    const CStringDll* texts[] = {&product->Description, &product->Owner, &product->Vendor,
                                 &product->FileName};
    PutTextRecord(&out, texts, 4, kProductTextBudget, tail);

    // The keys with their states: all of them in the main form, the group
    // meters in the self-contained form, which stores the others whole.
    CMapStringToMeterInfo& meters = product->Meters;
    int keyed = meters.GetCount();
    if (self_contained) {
      keyed = 0;
      for (POSITION m = meters.GetStartPosition(); m != nullptr;) {
        meters.GetNextAssoc(m, meter_key, meter);
        if (IsGroupKey(meter_key)) ++keyed;
      }
    }
    int stored = self_contained ? meters.GetCount() - keyed : 0;
    if (keyed > kMaxEntries || stored > kMaxEntries) return false;
    PutU16(&out, static_cast<unsigned>(keyed));
    for (POSITION m = meters.GetStartPosition(); m != nullptr && keyed > 0;) {
      meters.GetNextAssoc(m, meter_key, meter);
      if (self_contained && !IsGroupKey(meter_key)) continue;
      PutText(&out, meter_key, meter_key.GetLength());
      PutU32(&out, meter != nullptr ? static_cast<DWORD>(meter->State) : 0);
    }
    PutU16(&out, static_cast<unsigned>(stored));
    if (stored > 0) {
      CMeterData empty;
      for (POSITION m = meters.GetStartPosition(); m != nullptr;) {
        meters.GetNextAssoc(m, meter_key, meter);
        if (IsGroupKey(meter_key)) continue;
        if (meter == nullptr) meter = &empty;
        PutText(&out, meter_key, meter_key.GetLength());
        Emit(file, &out);
        if (!meter->Save(file) || !meter->SaveUsage(file)) return false;
      }
    }
    PutU16(&out, self_contained ? 1 : 0);
    if (self_contained) {
      Emit(file, &out);
      if (!product->Meter.Save(file)) return false;
    }
    if (out.size() >= kBufferBytes) Emit(file, &out);
  }
  Emit(file, &out);
  return true;
}

}  // namespace

void FitTextLengths(const int* lengths, int n, int budget, int* kept) {
  int64_t sum = 0;
  int longest = 0;
  for (int i = 0; i < n; ++i) {
    sum += lengths[i];
    longest = std::max(longest, lengths[i]);
  }
  int limit = longest;
  if (sum > budget) {
    // The largest common limit under which the cut texts fit.
    int lo = 0, hi = longest;
    while (lo < hi) {
      int mid = lo + (hi - lo + 1) / 2;
      int64_t total = 0;
      for (int i = 0; i < n; ++i) total += std::min(lengths[i], mid);
      if (total <= budget) {
        lo = mid;
      } else {
        hi = mid - 1;
      }
    }
    limit = lo;
  }
  for (int i = 0; i < n; ++i) kept[i] = std::min(lengths[i], limit);
}

int32_t NextLocalMidnight(int32_t now) {
  platform::Clock* clock = LibraryContext::Current().platform().clock;
  platform::LocalTime lt;
  if (clock != nullptr && clock->ToLocal(now, &lt)) {
    lt.hour = lt.minute = lt.second = 0;
    lt.day += 1;
    lt.is_dst = -1;
    int32_t t = clock->FromLocal(&lt);
    if (t > now) return t;
  }
  // No local calendar for this time: the next midnight of UTC, kept in range.
  int64_t day = now / 86400 - (now % 86400 < 0 ? 1 : 0);
  int64_t t = (day + 1) * 86400;
  return static_cast<int32_t>(std::min<int64_t>(t, std::numeric_limits<int32_t>::max()));
}

bool ReadDefinition(CLicenseData& db, CFile& file, bool self_contained) {
  try {
    Reader in(file);
    return ReadGlobal(in, db) && ReadNames(in, db.ComputerNames) &&
           ReadNames(in, db.UserNames) && ReadGroups(in, db.Groups) &&
           ReadProducts(in, db, self_contained);
  } catch (const std::exception&) {
    return false;
  }
}

bool ReadDefinitionFile(CLicenseData& db, const char* path, bool self_contained) {
  if (path == nullptr) return false;
  platform::FileSystem* fs = LibraryContext::Current().platform().file_system;
  try {
    std::unique_ptr<File> file;
    if (fs == nullptr || !fs->Open(path, platform::OpenOptions::Read(), &file).ok()) return false;
    uint64_t length = 0;
    bool ok = false;
    if (file->GetLength(&length).ok()) {
      BufferedFileReader reader(file.get(), length);
      ok = ReadDefinition(db, reader, self_contained);
    }
    file->Close();
    return ok;
  } catch (const std::exception&) {
    return false;
  }
}

bool ReadGroupsSection(CFile& file, CMapStringToGroupInfo& groups) {
  try {
    Reader in(file);
    return ReadGroups(in, groups);
  } catch (const std::exception&) {
    return false;
  }
}

bool WriteDefinition(CLicenseData& db, CFile& file, bool self_contained) {
  try {
    std::string out;
    PutU16(&out, 6);
    PutU32(&out, db.EventMask);
    PutU16(&out, db.UnusedDays);
    if (!self_contained) {
      PutU16(&out, 0);  // computer names
      PutU16(&out, 0);  // user names
    }
    Emit(file, &out);
    if (self_contained && (!WriteNames(file, db.ComputerNames) || !WriteNames(file, db.UserNames))) {
      return false;
    }
    return WriteGroups(file, db.Groups, self_contained) &&
           WriteProducts(file, db.Products, self_contained);
  } catch (const std::exception&) {
    return false;
  }
}

bool WriteDefinitionFile(CLicenseData& db, const char* path, bool self_contained) {
  if (path == nullptr || *path == '\0') return false;
  platform::FileSystem* fs = LibraryContext::Current().platform().file_system;
  if (fs == nullptr) return false;
  try {
    Status s = platform::ReplaceFile(fs, path, [&](File* f) -> Status {
      BufferedFileWriter out(f);
      bool ok = WriteDefinition(db, out, self_contained);
      if (ok) {
        try {
          out.Flush();
        } catch (const CFileException&) {
          ok = false;
        }
      }
      if (!out.status().ok()) return out.status();
      return ok ? Status::OK() : Status::IOError("cannot write the definition file " + std::string(path));
    });
    return s.ok();
  } catch (const std::exception&) {
    return false;
  }
}

bool WriteGroupsSection(CFile& file, CMapStringToGroupInfo& groups, bool self_contained) {
  try {
    return WriteGroups(file, groups, self_contained);
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace tarvelle::database
