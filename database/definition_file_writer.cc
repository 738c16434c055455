// The product definition file's writer, of both forms.
//
// Writing goes through a buffer into a temporary file that replaces the old
// one only when it is whole.
#include "database/definition_file.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <utility>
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

class Writer;

// Thrown by the writer for a name too long for a text's 16-bit length; the
// write fails and says so.
struct TextTooLong {};

// A write-only CFile that writes through a Writer, for the meter records,
// whose writers take a CFile.
class WriterFile : public StreamFile {
 public:
  explicit WriterFile(Writer* writer) : writer_(writer) {}
  void Write(const void* data, UINT count) override;
  DWORD GetPosition() const override;
  DWORD GetLength() const override { return GetPosition(); }

 private:
  Writer* writer_;
};

// Copies n bytes to to; short copies, the most common, without a call.
void CopyBytes(BYTE* to, const void* from, size_t n) {
  const BYTE* f = static_cast<const BYTE*>(from);
  if (n > 16) {
    std::memcpy(to, f, n);
  } else if (n >= 8) {  // two words that overlap when n < 16
    uint64_t a, b;
    std::memcpy(&a, f, 8);
    std::memcpy(&b, f + n - 8, 8);
    std::memcpy(to, &a, 8);
    std::memcpy(to + n - 8, &b, 8);
  } else if (n >= 4) {
    uint32_t a, b;
    std::memcpy(&a, f, 4);
    std::memcpy(&b, f + n - 4, 4);
    std::memcpy(to, &a, 4);
    std::memcpy(to + n - 4, &b, 4);
  } else {
    for (size_t i = 0; i < n; ++i) to[i] = f[i];
  }
}

// Stores v, or a text's byte count and its n bytes, at p and returns the
// byte after.
BYTE* PutU16(BYTE* p, unsigned v) {
  platform::StoreLe16(p, static_cast<uint16_t>(v));
  return p + 2;
}
BYTE* PutU32(BYTE* p, DWORD v) {
  platform::StoreLe32(p, v);
  return p + 4;
}
BYTE* PutText(BYTE* p, const char* text, size_t n) {
  p = PutU16(p, static_cast<unsigned>(n));
  CopyBytes(p, text, n);
  return p + n;
}

// The length of a map's key as a text; a key too long for a string fails
// the write, as copying it into one would.
int KeyLength(const std::string& key) {
  if (key.size() > static_cast<size_t>(kMaxTextBytes)) throw TextTooLong();
  return static_cast<int>(key.size());
}

// Writes a file in order through a buffer that goes to the file in large
// pieces. Errors of the file are raised as they come.
class Writer {
 public:
  explicit Writer(CFile& file)
      : file_(file),
        adapter_(this),
        buffer_(kDefinitionBufferBytes),
        next_(buffer_.data()),
        end_(buffer_.data() + buffer_.size()) {}

  // The file as a CFile that writes on at the writer's position.
  CFile& file() { return adapter_; }
  uint64_t position() const { return flushed_ + Used(); }
  // Writes what is buffered to the file.
  void Flush() {
    const size_t used = Used();
    if (used == 0) return;
    file_.Write(buffer_.data(), static_cast<UINT>(used));
    flushed_ += used;
    next_ = buffer_.data();
  }

  void Bytes(const void* p, size_t n) {
    if (n > Free()) {
      Flush();
      if (n >= buffer_.size()) {
        file_.Write(p, static_cast<UINT>(n));
        flushed_ += n;
        return;
      }
    }
    CopyBytes(next_, p, n);
    next_ += n;
  }
  void U16(unsigned v) { PutU16(Room(2), v); }
  void U32(DWORD v) { PutU32(Room(4), v); }
  // A text: its byte count, then its first n bytes (at most kMaxTextBytes).
  void Text(const char* text, int n) {
    PutText(Room(2 + static_cast<size_t>(n)), text, static_cast<size_t>(n));
  }
  void Text(const CStringDll& s) { Text(s, s.GetLength()); }
  // A map's key as a text.
  void Key(const std::string& key) { Text(key.data(), KeyLength(key)); }
  // A map's key as a text followed by a 32-bit value, the record of a meter
  // key and its state.
  void KeyState(const std::string& key, DWORD state) {
    const size_t n = static_cast<size_t>(KeyLength(key));
    PutU32(PutText(Room(2 + n + 4), key.data(), n), state);
  }

  // The bytes that one Room may take.
  size_t capacity() const { return buffer_.size(); }
  // The next n bytes of the buffer, n at most capacity(), for the caller to
  // fill.
  BYTE* Room(size_t n) {
    if (n > Free()) Flush();
    BYTE* p = next_;
    next_ += n;
    return p;
  }

 private:
  size_t Used() const { return static_cast<size_t>(next_ - buffer_.data()); }
  size_t Free() const { return static_cast<size_t>(end_ - next_); }

  CFile& file_;
  WriterFile adapter_;
  std::vector<BYTE> buffer_;
  BYTE* next_;            // where the next byte goes in buffer_
  BYTE* end_;             // the end of buffer_
  uint64_t flushed_ = 0;  // bytes written to the file
};

void WriterFile::Write(const void* data, UINT count) { writer_->Bytes(data, count); }
DWORD WriterFile::GetPosition() const { return static_cast<DWORD>(writer_->position()); }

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

// The lengths that n (at most 4) texts keep in a record, cut to fit budget,
// in kept; returns their sum.
int KeptLengths(const CStringDll* const* texts, int n, int budget, int* kept) {
  int lengths[4];
  int sum = 0;
  for (int i = 0; i < n; ++i) sum += lengths[i] = texts[i]->GetLength();
  if (sum > budget) {
    FitTextLengths(lengths, n, budget, kept);
    sum = 0;
    for (int i = 0; i < n; ++i) sum += kept[i] = WholeCharacters(*texts[i], lengths[i], kept[i]);
  } else {
    std::copy(lengths, lengths + n, kept);
  }
  return sum;
}

// Writes a record of n texts followed by tail_bytes further bytes, which the
// caller writes next: its length and the texts, cut to fit budget.
void TextRecord(Writer& out, const CStringDll* const* texts, int n, int budget, int tail_bytes) {
  int kept[4];
  const int sum = KeptLengths(texts, n, budget, kept);
  out.U16(static_cast<unsigned>(sum + 2 * n + tail_bytes));
  for (int i = 0; i < n; ++i) out.Text(*texts[i], kept[i]);
}

bool WriteNames(Writer& out, CMapStringToNameInfo& names) {
  if (names.GetCount() > kMaxEntries) return false;
  out.U16(static_cast<unsigned>(names.GetCount()));
  const std::string* key;
  CName* name;
  CName blank;
  for (POSITION pos = names.GetStartPosition(); MapInternals::Next(names, pos, &name, &key);) {
    if (name == nullptr) name = &blank;
    out.Key(*key);
    const CStringDll* texts[] = {&name->DisplayName, &name->GroupName, &name->AgentDir};
    TextRecord(out, texts, 3, kNameTextBudget, 0);
  }
  return true;
}

bool WriteGroups(Writer& out, CMapStringToGroupInfo& groups, bool self_contained) {
  auto written = [&](const CGroup* g) {
    return g != nullptr && (self_contained || (g->Flags & 1) == 0);
  };
  const std::string* key;
  CGroup* group;
  int count = 0;
  for (POSITION pos = groups.GetStartPosition(); MapInternals::Next(groups, pos, &group, &key);) {
    if (!written(group)) continue;
    if (group->Members.GetCount() > kMaxEntries) return false;
    ++count;
  }
  if (count > kMaxEntries) return false;

  out.U16(static_cast<unsigned>(count));
  const std::string* member_key;
  CGroupUser* member;
  for (POSITION pos = groups.GetStartPosition(); MapInternals::Next(groups, pos, &group, &key);) {
    if (!written(group)) continue;
    out.Key(*key);
    const CStringDll* texts[] = {&group->Name};
    TextRecord(out, texts, 1, kMaxTextBytes, 4);
    out.U32(group->Flags);
    CMapStringToGroupUser& members = group->Members;
    out.U16(static_cast<unsigned>(members.GetCount()));
    for (POSITION m = members.GetStartPosition();
         MapInternals::Next(members, m, &member, &member_key);) {
      out.Key(*member_key);
      out.U16(4);
      out.U32(member != nullptr ? member->Value : 0);
    }
  }
  return true;
}

bool IsGroupKey(const std::string& key) { return !key.empty() && key[0] == '#'; }

// A meter key of a product and its record, which may be null.
using MeterKey = std::pair<const std::string*, CMeterData*>;

DWORD StateOf(const MeterKey& k) {
  return k.second != nullptr ? static_cast<DWORD>(k.second->State) : 0;
}

// The bytes that follow a product's texts in their record and count in its
// length: the two dates, the two event words and the unused days.
constexpr int kProductTailBytes = 18;

// Unchecked stores, with the writer's calls, into a piece of its buffer
// that Room gave and that the caller sized for them.
class Piece {
 public:
  explicit Piece(BYTE* p) : p_(p) {}
  void U16(unsigned v) { p_ = PutU16(p_, v); }
  void U32(DWORD v) { p_ = PutU32(p_, v); }
  void Text(const char* text, int n) { p_ = PutText(p_, text, static_cast<size_t>(n)); }
  void Key(const std::string& key) { Text(key.data(), KeyLength(key)); }
  void KeyState(const std::string& key, DWORD state) {
    Key(key);
    U32(state);
  }

 private:
  BYTE* p_;
};

// The fields of a product's record before its meter keys, into the writer
// or a piece of its buffer: the key, the texts as kept with their record's
// length (text_sum the kept lengths' sum), the dates, the event words and
// the unused days.
template <class Out>
void PutProductHead(Out& out, const std::string& key, const CProduct& product,
                    const CStringDll* const* texts, const int* kept, int text_sum) {
  out.Key(key);
  out.U16(static_cast<unsigned>(text_sum + 2 * 4 + kProductTailBytes));
  for (int i = 0; i < 4; ++i) out.Text(*texts[i], kept[i]);
  out.U32(static_cast<DWORD>(product.DateFrom));
  out.U32(static_cast<DWORD>(product.DateTo));
  out.U32(product.EventMask);
  out.U32(product.EventOverride);
  out.U16(product.UnusedDays);
}

// Writes a product of the main form whose meter keys are keys[0..count) in
// one piece of the buffer: its size is added up first, so that the fields
// go in without a check of the room left for each. Returns false when the
// record is larger than the buffer, having written nothing; throws as the
// writer's fields do.
bool PutMainProduct(Writer& out, const std::string& key, const CProduct& product,
                    const CStringDll* const* texts, const MeterKey* keys, size_t count) {
  int kept[4];
  const int text_sum = KeptLengths(texts, 4, kProductTextBudget, kept);
  // The key, the texts with their record's length, the tail, the key
  // count, the meter keys with their states, and two empty counts.
  size_t size = 2 + static_cast<size_t>(KeyLength(key)) + 2 + static_cast<size_t>(text_sum) +
                2 * 4 + kProductTailBytes + 2 + 2 + 2;
  const MeterKey* end = keys + count;
  for (const MeterKey* k = keys; k != end; ++k) {
    size += 2 + static_cast<size_t>(KeyLength(*k->first)) + 4;
  }
  if (size > out.capacity()) return false;

  Piece piece(out.Room(size));
  PutProductHead(piece, key, product, texts, kept, text_sum);
  piece.U16(static_cast<unsigned>(count));
  for (const MeterKey* k = keys; k != end; ++k) piece.KeyState(*k->first, StateOf(*k));
  piece.U16(0);  // no meters stored whole
  piece.U16(0);  // no summary meter
  return true;
}

// Writes a product whose meter keys are keys[0..count).
bool WriteProduct(Writer& out, const std::string& key, CProduct& product, const MeterKey* keys,
                  size_t count, bool self_contained) {
  constexpr size_t kMost = kMaxEntries;
  const CStringDll* texts[] = {&product.Description, &product.Owner, &product.Vendor,
                               &product.FileName};
  if (!self_contained && count <= kMost && PutMainProduct(out, key, product, texts, keys, count)) {
    return true;
  }
  int kept[4];
  const int text_sum = KeptLengths(texts, 4, kProductTextBudget, kept);
  PutProductHead(out, key, product, texts, kept, text_sum);

  // The keys with their states: all of them in the main form, the group
  // meters in the self-contained form, which stores the others whole.
  const MeterKey* end = keys + count;
  size_t keyed = count;
  if (self_contained) {
    keyed = static_cast<size_t>(
        std::count_if(keys, end, [](const MeterKey& k) { return IsGroupKey(*k.first); }));
  }
  const size_t stored = self_contained ? count - keyed : 0;
  if (keyed > kMost || stored > kMost) return false;
  out.U16(static_cast<unsigned>(keyed));
  for (const MeterKey* k = keys; k != end; ++k) {
    if (self_contained && !IsGroupKey(*k->first)) continue;
    out.KeyState(*k->first, StateOf(*k));
  }
  out.U16(static_cast<unsigned>(stored));
  if (stored > 0) {
    CMeterData empty;
    for (const MeterKey* k = keys; k != end; ++k) {
      if (IsGroupKey(*k->first)) continue;
      CMeterData* meter = k->second != nullptr ? k->second : &empty;
      out.Key(*k->first);
      if (!meter->Save(out.file()) || !meter->SaveUsage(out.file())) return false;
    }
  }
  out.U16(self_contained ? 1 : 0);
  return !self_contained || product.Meter.Save(out.file());
}

// Products are written in a pipeline. Each turn moves every product in
// flight one step on, each step kStepDistance products behind the one
// before: the product and its key are asked for from the cache, then its
// strings and bucket array, then the first association of each bucket,
// then its meter keys are gathered and their records asked for, and last it
// is written. A cache miss so has the work on several products to arrive in
// instead of stalling the writer.
constexpr int kStepDistance = 2;  // products between two steps

void Prefetch(const void* p) { __builtin_prefetch(p); }

bool WriteProducts(Writer& out, CMapStringToProduct& products, bool self_contained) {
  if (products.GetCount() > kMaxEntries) return false;
  out.U16(static_cast<unsigned>(products.GetCount()));
  std::vector<std::pair<const std::string*, CProduct*>> all;
  MapInternals::Collect(products, &all);
  CProduct blank;
  for (auto& entry : all) {
    if (entry.second == nullptr) entry.second = &blank;
  }
  // The meter keys gathered for the products in flight, by position.
  constexpr int kSlots = 16;
  static_assert(kSlots > 4 * kStepDistance && (kSlots & (kSlots - 1)) == 0);
  std::vector<MeterKey> keys[kSlots];
  const int n = static_cast<int>(all.size());
  for (int i = 0; i < n + 4 * kStepDistance; ++i) {
    auto at = [&](int step) -> CProduct* {
      const int j = i - step * kStepDistance;
      return j >= 0 && j < n ? all[static_cast<size_t>(j)].second : nullptr;
    };
    if (const CProduct* p = at(0)) {
      Prefetch(all[static_cast<size_t>(i)].first);
      Prefetch(p);
      Prefetch(&p->UnusedDays);
      Prefetch(&p->Meters);
    }
    if (const CProduct* p = at(1)) {
      for (const CStringDll* t : {&p->Description, &p->Owner, &p->Vendor, &p->FileName}) {
        Prefetch(static_cast<LPCSTR>(*t));
      }
      MapInternals::FetchBuckets(p->Meters);
    }
    if (const CProduct* p = at(2)) MapInternals::FetchFirstAssociations(p->Meters);
    if (const CProduct* p = at(3)) {
      std::vector<MeterKey>& gathered = keys[(i - 3 * kStepDistance) & (kSlots - 1)];
      gathered.resize(static_cast<size_t>(p->Meters.GetCount()));
      gathered.resize(MapInternals::Gather(p->Meters, gathered.data()));
      for (const MeterKey& k : gathered) {
        if (k.second != nullptr) Prefetch(&k.second->State);
      }
    }
    if (CProduct* p = at(4)) {
      const int j = i - 4 * kStepDistance;
      const std::vector<MeterKey>& gathered = keys[j & (kSlots - 1)];
      if (!WriteProduct(out, *all[static_cast<size_t>(j)].first, *p, gathered.data(),
                        gathered.size(), self_contained)) {
        return false;
      }
    }
  }
  return true;
}

bool WriteSections(Writer& out, CLicenseData& db, bool self_contained) {
  out.U16(6);
  out.U32(db.EventMask);
  out.U16(db.UnusedDays);
  if (!self_contained) {
    out.U16(0);  // computer names
    out.U16(0);  // user names
  } else if (!WriteNames(out, db.ComputerNames) || !WriteNames(out, db.UserNames)) {
    return false;
  }
  return WriteGroups(out, db.Groups, self_contained) &&
         WriteProducts(out, db.Products, self_contained);
}

// Runs write(Writer&) into file and flushes what it wrote; why it failed
// when write fails or anything throws.
template <typename Write>
Status WriteWith(CFile& file, Write write) {
  try {
    Writer out(file);
    if (!write(out)) return Status::InvalidArgument("a section has more than 65,535 entries");
    out.Flush();
    return Status::OK();
  } catch (const TextTooLong&) {
    return Status::InvalidArgument("a name is longer than 32,767 bytes");
  } catch (const CMemoryException&) {
    return Status::OutOfMemory("out of memory");
  } catch (const std::bad_alloc&) {
    return Status::OutOfMemory("out of memory");
  } catch (const std::exception& e) {
    return Status::IOError(e.what());
  }
}

// The same as a result: true when everything was written.
template <typename Write>
bool WriteTo(CFile& file, Write write) {
  return WriteWith(file, write).ok();
}

// WriteDefinitionFile with the cause of a failure.
Status WriteFileSections(CLicenseData& db, const char* path, bool self_contained) {
  if (path == nullptr || *path == '\0') {
    return Status::InvalidArgument("could not write the definition file: no file named");
  }
  platform::FileSystem* fs = LibraryContext::Current().platform().file_system;
  const std::string shown = Shown(fs, path);
  if (fs == nullptr)
    return Status::InvalidArgument("could not write " + shown + ": no file system");
  Status s;
  try {
    s = platform::ReplaceFile(fs, path, [&](File* f) -> Status {
      PlatformFileWriter file(f);
      Status written =
          WriteWith(file, [&](Writer& out) { return WriteSections(out, db, self_contained); });
      return file.status().ok() ? written : file.status();
    });
  } catch (const CMemoryException&) {
    s = Status::OutOfMemory("out of memory");
  } catch (const std::bad_alloc&) {
    s = Status::OutOfMemory("out of memory");
  } catch (const std::exception& e) {
    s = Status::IOError(e.what());
  }
  return s.ok() ? s : platform::CouldNot("write", shown, s);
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

bool WriteDefinition(CLicenseData& db, CFile& file, bool self_contained) {
  return WriteTo(file, [&](Writer& out) { return WriteSections(out, db, self_contained); });
}

bool WriteDefinitionFile(CLicenseData& db, const char* path, bool self_contained, Status* cause) {
  Status s = Guarded([&] { return WriteFileSections(db, path, self_contained); });
  if (cause != nullptr) *cause = s;
  return s.ok();
}

bool WriteGroupsSection(CFile& file, CMapStringToGroupInfo& groups, bool self_contained) {
  return WriteTo(file, [&](Writer& out) { return WriteGroups(out, groups, self_contained); });
}

}  // namespace tarvelle::database
