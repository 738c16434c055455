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
#include <vector>

#include <tarvelle/exceptions.h>

#include "database/definition_file_adapters.h"
#include "platform/file_system.h"
#include "platform/library_context.h"
#include "platform/little_endian.h"

namespace tarvelle::database {
namespace {

using platform::LibraryContext;

class Writer;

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

// Writes a file in order through a buffer that goes to the file in large
// pieces. Errors of the file are raised as they come.
class Writer {
 public:
  explicit Writer(CFile& file) : file_(file), adapter_(this), buffer_(kDefinitionBufferBytes) {}

  // The file as a CFile that writes on at the writer's position.
  CFile& file() { return adapter_; }
  uint64_t position() const { return flushed_ + used_; }
  // Writes what is buffered to the file.
  void Flush() {
    if (used_ == 0) return;
    file_.Write(buffer_.data(), static_cast<UINT>(used_));
    flushed_ += used_;
    used_ = 0;
  }

  void Bytes(const void* p, size_t n) {
    if (n > buffer_.size() - used_) {
      Flush();
      if (n >= buffer_.size()) {
        file_.Write(p, static_cast<UINT>(n));
        flushed_ += n;
        return;
      }
    }
    std::memcpy(buffer_.data() + used_, p, n);
    used_ += n;
  }
  void U16(unsigned v) {
    BYTE b[2];
    platform::StoreLe16(b, static_cast<uint16_t>(v));
    Bytes(b, 2);
  }
  void U32(DWORD v) {
    BYTE b[4];
    platform::StoreLe32(b, v);
    Bytes(b, 4);
  }
  // A text: its byte count, then its first n bytes.
  void Text(const char* text, int n) {
    U16(static_cast<unsigned>(n));
    Bytes(text, static_cast<size_t>(n));
  }
  void Text(const CStringDll& s) { Text(s, s.GetLength()); }

 private:
  CFile& file_;
  WriterFile adapter_;
  std::vector<BYTE> buffer_;
  size_t used_ = 0;       // bytes in buffer_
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

// Writes a record of n texts followed by tail_bytes further bytes, which the
// caller writes next: its length and the texts, cut to fit budget.
void TextRecord(Writer& out, const CStringDll* const* texts, int n, int budget, int tail_bytes) {
  int lengths[4], kept[4];
  int sum = 0;
  for (int i = 0; i < n; ++i) sum += lengths[i] = texts[i]->GetLength();
  if (sum > budget) {
    FitTextLengths(lengths, n, budget, kept);
    sum = 0;
    for (int i = 0; i < n; ++i) sum += kept[i] = WholeCharacters(*texts[i], lengths[i], kept[i]);
  } else {
    std::copy(lengths, lengths + n, kept);
  }
  out.U16(static_cast<unsigned>(sum + 2 * n + tail_bytes));
  for (int i = 0; i < n; ++i) out.Text(*texts[i], kept[i]);
}

bool WriteNames(Writer& out, CMapStringToNameInfo& names) {
  if (names.GetCount() > kMaxEntries) return false;
  out.U16(static_cast<unsigned>(names.GetCount()));
  CStringDll key;
  CName* name;
  CName blank;
  for (POSITION pos = names.GetStartPosition(); pos != nullptr;) {
    names.GetNextAssoc(pos, key, name);
    if (name == nullptr) name = &blank;
    out.Text(key);
    const CStringDll* texts[] = {&name->DisplayName, &name->GroupName, &name->AgentDir};
    TextRecord(out, texts, 3, kNameTextBudget, 0);
  }
  return true;
}

bool WriteGroups(Writer& out, CMapStringToGroupInfo& groups, bool self_contained) {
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

  out.U16(static_cast<unsigned>(count));
  CStringDll member_key;
  CGroupUser* member;
  for (POSITION pos = groups.GetStartPosition(); pos != nullptr;) {
    groups.GetNextAssoc(pos, key, group);
    if (!written(group)) continue;
    out.Text(key);
    const CStringDll* texts[] = {&group->Name};
    TextRecord(out, texts, 1, kMaxTextBytes, 4);
    out.U32(group->Flags);
    out.U16(static_cast<unsigned>(group->Members.GetCount()));
    for (POSITION m = group->Members.GetStartPosition(); m != nullptr;) {
      group->Members.GetNextAssoc(m, member_key, member);
      out.Text(member_key);
      out.U16(4);
      out.U32(member != nullptr ? member->Value : 0);
    }
  }
  return true;
}

bool IsGroupKey(const CStringDll& key) { return key.GetLength() > 0 && key[0] == '#'; }

bool WriteProducts(Writer& out, CMapStringToProduct& products, bool self_contained) {
  if (products.GetCount() > kMaxEntries) return false;
  out.U16(static_cast<unsigned>(products.GetCount()));
  CStringDll key, meter_key;
  CProduct* product;
  CMeterData* meter;
  CProduct blank;
  for (POSITION pos = products.GetStartPosition(); pos != nullptr;) {
    products.GetNextAssoc(pos, key, product);
    if (product == nullptr) product = &blank;
    out.Text(key);
    const CStringDll* texts[] = {&product->Description, &product->Owner, &product->Vendor,
                                 &product->FileName};
    TextRecord(out, texts, 4, kProductTextBudget, 18);
    out.U32(static_cast<DWORD>(product->DateFrom));
    out.U32(static_cast<DWORD>(product->DateTo));
    out.U32(product->EventMask);
    out.U32(product->EventOverride);
    out.U16(product->UnusedDays);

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
    out.U16(static_cast<unsigned>(keyed));
    for (POSITION m = keyed > 0 ? meters.GetStartPosition() : nullptr; m != nullptr;) {
      meters.GetNextAssoc(m, meter_key, meter);
      if (self_contained && !IsGroupKey(meter_key)) continue;
      out.Text(meter_key);
      out.U32(meter != nullptr ? static_cast<DWORD>(meter->State) : 0);
    }
    out.U16(static_cast<unsigned>(stored));
    if (stored > 0) {
      CMeterData empty;
      for (POSITION m = meters.GetStartPosition(); m != nullptr;) {
        meters.GetNextAssoc(m, meter_key, meter);
        if (IsGroupKey(meter_key)) continue;
        if (meter == nullptr) meter = &empty;
        out.Text(meter_key);
        if (!meter->Save(out.file()) || !meter->SaveUsage(out.file())) return false;
      }
    }
    out.U16(self_contained ? 1 : 0);
    if (self_contained && !product->Meter.Save(out.file())) return false;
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
      bool ok = WriteDefinition(db, file, self_contained);
      if (!file.status().ok()) return file.status();
      return ok ? Status::OK() : Status::InvalidArgument("a section has more than 65,535 entries");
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

// Runs write(Writer&) into file and flushes what it wrote; false when write
// fails or anything throws.
template <typename Write>
bool WriteTo(CFile& file, Write write) {
  try {
    Writer out(file);
    if (!write(out)) return false;
    out.Flush();
    return true;
  } catch (const std::exception&) {
    return false;
  }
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
