// The product definition file's reader, of both forms.
//
// Reading goes through a buffer and checks every length against the bytes
// that remain before it reads or allocates, so a cut or hostile file fails
// cleanly.
#include "database/definition_file.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <tarvelle/exceptions.h>

#include "database/definition_file_adapters.h"
#include "foundation/typed_maps_internal.h"
#include "platform/file_system.h"
#include "platform/library_context.h"
#include "platform/little_endian.h"

namespace tarvelle::database {
namespace {

using foundation::MapInternals;
using platform::LibraryContext;

// The summary meter that every product read in the main form starts with.
constexpr LONG kSummaryRange = 30 * 86400;  // 30 days
constexpr LONG kSummarySlots = 720;
constexpr LONG kSummarySlot = 3600;  // one hour
constexpr BYTE kSummaryWidth = 16;

// The fields of one record, taken in order. A field that the record lacks
// whole keeps its default; a field that the record ends inside makes the
// record bad, and so does a text longer than a text may be.
class Fields {
 public:
  Fields(const BYTE* p, size_t n) : p_(p), left_(n) {}

  bool bad() const { return bad_; }

  void U16(WORD* v) {
    if (const BYTE* p = Field(2)) *v = platform::LoadLe16(p);
  }
  void U32(DWORD* v) {
    if (const BYTE* p = Field(4)) *v = platform::LoadLe32(p);
  }
  void S32(LONG* v) {
    if (const BYTE* p = Field(4)) *v = static_cast<LONG>(platform::LoadLe32(p));
  }
  void Text(CStringDll* s) {
    const BYTE* p = Field(2);
    if (p == nullptr) return;
    WORD n = platform::LoadLe16(p);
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

class Reader;

// A read-only CFile that reads through a Reader, for the meter records,
// whose readers take a CFile.
class ReaderFile : public StreamFile {
 public:
  explicit ReaderFile(Reader* reader) : reader_(reader) {}
  UINT Read(void* buffer, UINT count) override;
  DWORD GetPosition() const override;
  DWORD GetLength() const override;

 private:
  Reader* reader_;
};

// The bytes of a key of n bytes at p before its first NUL, as the maps see
// it. Keys are short: a loop in line costs less than a call. Eight bytes a
// step: (w - 0x01..) & ~w & 0x80.. sets the top bit of the lowest zero byte
// of w (and maybe of bytes above it, which the lowest set bit passes over).
inline size_t KeyLength(const BYTE* p, size_t n) {
  constexpr uint64_t kOnes = 0x0101010101010101u;
  size_t length = 0;
  for (; length + 8 <= n; length += 8) {
    const uint64_t w = platform::LoadLe64(p + length);
    const uint64_t zero = (w - kOnes) & ~w & (kOnes << 7);
    if (zero != 0) return length + static_cast<size_t>(std::countr_zero(zero) / 8);
  }
  while (length < n && p[length] != 0) ++length;
  return length;
}

// Reads a file in order through a buffer and never past its end: every
// read is checked against the bytes that remain, and nothing is taken when
// too few do. The buffer is filled with reads that stop at the file's end.
class Reader {
 public:
  explicit Reader(CFile& file) : file_(file), adapter_(this) {
    pos_ = file.GetPosition();
    end_ = std::max<uint64_t>(file.GetLength(), pos_);
    buffer_.resize(
        static_cast<size_t>(std::clamp<uint64_t>(end_ - pos_, 1, kDefinitionBufferBytes)));
  }

  uint64_t position() const { return pos_; }
  uint64_t end() const { return end_; }
  uint64_t remaining() const { return end_ - pos_; }
  // The file as a CFile that reads on from the reader's position.
  CFile& file() { return adapter_; }
  // Moves the file back to the reader's position, over what was buffered.
  void Restore() {
    if (tail_ > head_) file_.Seek(static_cast<LONG>(pos_), CFile::begin);
    head_ = tail_ = 0;
  }

  // Up to n bytes, at least one unless the file has ended; for ReaderFile.
  size_t Some(BYTE* out, size_t n) {
    n = static_cast<size_t>(std::min<uint64_t>(n, remaining()));
    if (n == 0 || (head_ == tail_ && !Fill())) return 0;
    n = std::min(n, tail_ - head_);
    std::memcpy(out, buffer_.data() + head_, n);
    head_ += n;
    pos_ += n;
    return n;
  }
  bool Bytes(void* out, size_t n) {
    if (n > remaining()) return false;
    BYTE* p = static_cast<BYTE*>(out);
    if (tail_ - head_ >= n) {  // the common case: all of it is buffered
      std::memcpy(p, buffer_.data() + head_, n);
      head_ += n;
      pos_ += n;
      return true;
    }
    while (n > 0) {
      size_t got = Some(p, n);
      if (got == 0) return false;
      p += got;
      n -= got;
    }
    return true;
  }
  bool U16(WORD* v) {
    BYTE b[2];
    if (!Bytes(b, 2)) return false;
    *v = platform::LoadLe16(b);
    return true;
  }
  bool U32(DWORD* v) {
    BYTE b[4];
    if (!Bytes(b, 4)) return false;
    *v = platform::LoadLe32(b);
    return true;
  }
  // A text outside a record (a map key), cut at a NUL as the maps see it:
  // *length bytes at *text, valid until the next read.
  bool Key(const char** text, size_t* length) {
    WORD n;
    if (!U16(&n) || n > kMaxTextBytes || n > remaining()) return false;
    const BYTE* p = Take(n, &key_);
    if (p == nullptr) return false;
    *text = reinterpret_cast<const char*>(p);
    *length = KeyLength(p, n);
    return true;
  }
  // A map key followed by a 32-bit value, as Key and then U32 take them,
  // when the buffer holds both: the key stays valid until the next read.
  // False, having taken nothing, when it does not.
  bool BufferedKeyAndValue(const char** text, size_t* length, DWORD* value) {
    const size_t buffered = tail_ - head_;
    if (buffered < 2) return false;
    const BYTE* p = buffer_.data() + head_;
    const size_t n = platform::LoadLe16(p);
    if (n > kMaxTextBytes || buffered < 2 + n + 4) return false;
    *text = reinterpret_cast<const char*>(p + 2);
    *length = KeyLength(p + 2, n);
    *value = platform::LoadLe32(p + 2 + n);
    head_ += 2 + n + 4;
    pos_ += 2 + n + 4;
    return true;
  }
  bool Key(std::string* s) {
    const char* text;
    size_t length;
    if (!Key(&text, &length)) return false;
    s->assign(text, length);
    return true;
  }
  // A record: its length, then that many bytes, whose fields Fields takes.
  bool Record(Fields* fields) {
    WORD n;
    if (!U16(&n) || n > remaining()) return false;
    const BYTE* p = Take(n, &record_);
    if (p == nullptr) return false;
    *fields = Fields(p, n);
    return true;
  }

 private:
  // The next n bytes (no more than remain): in place when all are buffered,
  // else copied into *spill; null when the file gives fewer.
  const BYTE* Take(size_t n, std::vector<BYTE>* spill) {
    if (tail_ - head_ >= n) {
      const BYTE* p = buffer_.data() + head_;
      head_ += n;
      pos_ += n;
      return p;
    }
    spill->resize(n);
    return Bytes(spill->data(), n) ? spill->data() : nullptr;
  }
  // One read of the file into the empty buffer, never past the file's end.
  bool Fill() {
    size_t want = static_cast<size_t>(std::min<uint64_t>(buffer_.size(), remaining()));
    UINT got = want == 0 ? 0 : file_.Read(buffer_.data(), static_cast<UINT>(want));
    head_ = 0;
    tail_ = std::min<size_t>(got, want);
    return tail_ > 0;
  }

  CFile& file_;
  ReaderFile adapter_;
  uint64_t pos_ = 0;          // position of the next byte handed out
  uint64_t end_ = 0;          // the file's length
  std::vector<BYTE> buffer_;  // bytes read ahead: [head_, tail_)
  size_t head_ = 0;
  size_t tail_ = 0;
  std::vector<BYTE> record_;  // a record that was not whole in the buffer
  std::vector<BYTE> key_;     // a key that was not whole in the buffer
};

UINT ReaderFile::Read(void* buffer, UINT count) {
  return static_cast<UINT>(reader_->Some(static_cast<BYTE*>(buffer), count));
}
DWORD ReaderFile::GetPosition() const { return static_cast<DWORD>(reader_->position()); }
DWORD ReaderFile::GetLength() const { return static_cast<DWORD>(reader_->end()); }

// Stores value under key; a record that the key held before is destroyed.
template <class T>
void StoreReplacing(CTypedStringMap<T>& map, const char* key, std::unique_ptr<T> value) {
  bool inserted;
  T*& slot = MapInternals::FindOrInsert(map, key, &inserted);
  delete slot;  // null when the key is new
  slot = value.release();
}

// Removes every product whose record is not in *keep (which it sorts).
void RemoveProductsNotIn(CMapStringToProduct& products, std::vector<const CProduct*>* keep) {
  std::sort(keep->begin(), keep->end());
  std::vector<std::string> gone;
  CProduct* p;
  const std::string* key;
  for (POSITION pos = products.GetStartPosition(); MapInternals::Next(products, pos, &p, &key);) {
    if (!std::binary_search(keep->begin(), keep->end(), p)) gone.push_back(*key);
  }
  for (const std::string& k : gone) products.RemoveKey(k.c_str());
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
    if (!in.Key(&key)) return false;
    auto name = std::make_unique<CName>();
    Fields f(nullptr, 0);
    if (!in.Record(&f)) return false;
    f.Text(&name->DisplayName);
    f.Text(&name->GroupName);
    f.Text(&name->AgentDir);
    if (f.bad()) return false;
    StoreReplacing(names, key.c_str(), std::move(name));
  }
  return true;
}

bool ReadGroups(Reader& in, CMapStringToGroupInfo& groups) {
  groups.RemoveAll();
  WORD count;
  if (!in.U16(&count)) return false;
  std::string key, member_key;
  for (WORD i = 0; i < count; ++i) {
    if (!in.Key(&key)) return false;
    auto group = std::make_unique<CGroup>();
    Fields f(nullptr, 0);
    if (!in.Record(&f)) return false;
    f.Text(&group->Name);
    f.U32(&group->Flags);
    if (f.bad()) return false;
    WORD members;
    if (!in.U16(&members)) return false;
    for (WORD j = 0; j < members; ++j) {
      if (!in.Key(&member_key)) return false;
      auto user = std::make_unique<CGroupUser>();
      Fields m(nullptr, 0);
      if (!in.Record(&m)) return false;
      m.U32(&user->Value);
      if (m.bad()) return false;
      StoreReplacing(group->Members, member_key.c_str(), std::move(user));
    }
    StoreReplacing(groups, key.c_str(), std::move(group));
  }
  return true;
}

// How the reading of one product entry ended.
enum class Entry {
  kRead,      // whole
  kDamaged,   // a record that cannot be read: the product is discarded
  kCutShort,  // the file ended first: the section fails
};

// The meter under the length bytes at text, made when absent, as
// Meters.Add does. Should the new meter fail, its key is left holding null
// in a product that the failure then discards.
CMeterData* AddMeter(CMapStringToMeterInfo& meters, const char* text, size_t length) {
  bool inserted;
  CMeterData*& slot = MapInternals::FindOrInsertSmall(meters, text, length, &inserted);
  if (inserted) slot = new CMeterData;
  return slot;
}

// One entry of the products section into *key and *out; *readied is the
// key readied for its store into products, which the read of the rest of
// the entry gives time to fetch.
Entry ReadProduct(Reader& in, const CMapStringToProduct& products, std::string* key,
                  MapInternals::ReadiedKey* readied, std::unique_ptr<CProduct>* out) {
  if (!in.Key(key)) return Entry::kCutShort;
  *readied = MapInternals::Ready(products, key->data(), key->size());
  auto p = std::make_unique<CProduct>();
  Fields f(nullptr, 0);
  if (!in.Record(&f)) return Entry::kCutShort;
  f.Text(&p->Description);
  f.Text(&p->Owner);
  f.Text(&p->Vendor);
  f.Text(&p->FileName);
  f.S32(&p->DateFrom);
  f.S32(&p->DateTo);
  f.U32(&p->EventMask);
  f.U32(&p->EventOverride);
  f.U16(&p->UnusedDays);
  bool damaged = f.bad();

  // Each meter key goes into the map before the next read, which may
  // overwrite the key's bytes.
  const char* meter_key;
  size_t length;
  WORD count;
  if (!in.U16(&count)) return Entry::kCutShort;
  for (WORD i = 0; i < count; ++i) {
    DWORD state;
    if (in.BufferedKeyAndValue(&meter_key, &length, &state)) {
      AddMeter(p->Meters, meter_key, length)->State = static_cast<LONG>(state);
      continue;
    }
    if (!in.Key(&meter_key, &length)) return Entry::kCutShort;
    CMeterData* meter = AddMeter(p->Meters, meter_key, length);
    if (!in.U32(&state)) return Entry::kCutShort;
    meter->State = static_cast<LONG>(state);
  }
  if (!in.U16(&count)) return Entry::kCutShort;
  for (WORD i = 0; i < count; ++i) {
    if (!in.Key(&meter_key, &length)) return Entry::kCutShort;
    CMeterData* meter = AddMeter(p->Meters, meter_key, length);
    if (!meter->Load(in.file()) || !meter->LoadUsage(in.file())) return Entry::kDamaged;
  }
  WORD marker;
  if (!in.U16(&marker)) return Entry::kCutShort;
  if (marker == 1) {
    if (!p->Meter.Load(in.file())) return Entry::kDamaged;
  } else if (marker != 0) {
    return Entry::kDamaged;
  }
  // A damaged header was framed by its length: the entry was read to its
  // end, and the next one starts where it should.
  if (damaged) return Entry::kDamaged;
  *out = std::move(p);
  return Entry::kRead;
}

// The products section. The file's products replace those under the same
// keys; products of the previous content that the file does not hold are
// removed at the end. A product whose record cannot be read is discarded and
// the reader goes on with the next entry, reporting failure at the end. A
// file that ends early, or an error raised while reading, ends the section
// at once: the products read so far stay, and so do those of the previous
// content that were not yet replaced, with their descriptions.
bool ReadProducts(Reader& in, CLicenseData& db, bool self_contained) {
  WORD count;
  if (!in.U16(&count)) return false;
  int32_t midnight = 0;
  if (!self_contained) {
    midnight = NextLocalMidnight(platform::Now());
  }
  // Every record stored by this read; at the end, a product whose record is
  // none of them was held before and not read. Records stored here were
  // allocated while the older ones lived, so no address is in both.
  // The index of the products is made for all of them at once; a count
  // larger than the file's bytes could hold is cut to what they can.
  constexpr size_t kLeastEntryBytes = 10;  // two texts' lengths, two counts, a marker
  MapInternals::Reserve(db.Products,
                        static_cast<size_t>(db.Products.GetCount()) +
                            std::min<uint64_t>(count, in.remaining() / kLeastEntryBytes));
  const bool had_products = !db.Products.IsEmpty();
  std::vector<const CProduct*> stored;
  bool all_read = true;
  std::string key;
  MapInternals::ReadiedKey readied{};
  for (WORD i = 0; i < count; ++i) {
    std::unique_ptr<CProduct> product;
    Entry entry = ReadProduct(in, db.Products, &key, &readied, &product);
    if (entry == Entry::kCutShort) return false;
    if (entry == Entry::kDamaged) {
      all_read = false;
      continue;
    }
    if (product->Description.IsEmpty()) {
      // Stored blank: it replaces the product under its key and then
      // disappears with it.
      db.Products.RemoveKey(key.c_str());
      continue;
    }
    if (!self_contained) {
      product->Meter.Init("", 0, midnight - kSummaryRange, midnight, kSummarySlots, kSummarySlot, 0,
                          0, kSummaryWidth);
    }
    if (had_products) stored.push_back(product.get());
    bool inserted;
    CProduct*& slot = MapInternals::FindOrInsert(db.Products, readied, &inserted);
    delete slot;  // null when the key is new
    slot = product.release();
  }
  if (had_products) RemoveProductsNotIn(db.Products, &stored);
  return all_read;
}

// Reads the five sections in order; returns the name of the first that
// fails, or null when all were read.
const char* ReadSectionsUpToFailure(Reader& in, CLicenseData& db, bool self_contained) {
  if (!ReadGlobal(in, db)) return "global options";
  if (!ReadNames(in, db.ComputerNames)) return "computer names";
  if (!ReadNames(in, db.UserNames)) return "user names";
  if (!ReadGroups(in, db.Groups)) return "groups";
  if (!ReadProducts(in, db, self_contained)) return "products";
  return nullptr;
}

bool ReadSections(Reader& in, CLicenseData& db, bool self_contained) {
  return ReadSectionsUpToFailure(in, db, self_contained) == nullptr;
}

// ReadDefinitionFile with the cause of a failure.
Status ReadFileSections(CLicenseData& db, const char* path, bool self_contained) {
  if (path == nullptr || *path == '\0') {
    return Status::InvalidArgument("could not read the definition file: no file named");
  }
  platform::FileSystem* fs = LibraryContext::Current().platform().file_system;
  const std::string shown = Shown(fs, path);
  if (fs == nullptr) return Status::InvalidArgument("could not read " + shown + ": no file system");
  std::unique_ptr<File> file;
  Status s = fs->Open(path, platform::OpenOptions::Read(), &file);
  if (!s.ok()) return platform::CouldNot("read", shown, s);
  uint64_t length = 0;
  s = file->GetLength(&length);
  if (!s.ok()) return platform::CouldNot("read", shown, s);
  if (length > kMaxDefinitionFileBytes) {
    return Status::InvalidArgument("could not read " + shown + ": " + std::to_string(length) +
                                   " bytes, more than a definition file can hold");
  }
  PlatformFileReader reader(file.get(), length);
  const char* failed = nullptr;
  try {
    Reader in(reader);
    failed = ReadSectionsUpToFailure(in, db, self_contained);
    if (failed != nullptr && reader.status().ok()) {
      return Status::IOError("could not read " + shown + ": damaged or cut short in its " + failed +
                             " section (at byte " + std::to_string(in.position()) + " of " +
                             std::to_string(length) + ")");
    }
  } catch (const CMemoryException&) {
    return Status::OutOfMemory("could not read " + shown + ": out of memory");
  } catch (const std::bad_alloc&) {
    return Status::OutOfMemory("could not read " + shown + ": out of memory");
  } catch (const CFileException& e) {
    if (reader.status().ok()) {
      return Status::IOError("could not read " + shown + ": file error " +
                             std::to_string(e.m_cause));
    }
  } catch (const std::exception& e) {
    return Status::IOError("could not read " + shown + ": " + e.what());
  }
  if (!reader.status().ok()) return platform::CouldNot("read", shown, reader.status());
  file->Close();
  return Status::OK();
}

// Runs read(Reader&) over file from its position and leaves the file just
// after what was read; false when read fails or anything throws.
template <typename Read>
bool ReadFrom(CFile& file, Read read) {
  try {
    Reader in(file);
    bool ok = read(in);
    in.Restore();
    return ok;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

LONG HourlyCompressFactor(const CMeterData& meter) {
  return meter.FineSlot > 0 ? kSummarySlot / meter.FineSlot : 1;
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
  return ReadFrom(file, [&](Reader& in) { return ReadSections(in, db, self_contained); });
}

bool ReadDefinitionFile(CLicenseData& db, const char* path, bool self_contained, Status* cause) {
  Status s = Guarded([&] { return ReadFileSections(db, path, self_contained); });
  if (cause != nullptr) *cause = s;
  return s.ok();
}

bool ReadGroupsSection(CFile& file, CMapStringToGroupInfo& groups) {
  return ReadFrom(file, [&](Reader& in) { return ReadGroups(in, groups); });
}

}  // namespace tarvelle::database
