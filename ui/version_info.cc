// The version resource reader. Executables begin with the DOS header ("MZ",
// the offset of the new header at 0x3C); the new header is "PE\0\0" (the
// resources found through the resource data directory and the section table)
// or "NE" (the resources in the resource table at the offset at 0x24 of the
// header). All arithmetic on file offsets is in 64 bits and checked against
// the file's length before any read.
#include "ui/version_info.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>

#include <algorithm>
#include <cstdint>
#include <memory>

#include "platform/dos_path.h"
#include "platform/little_endian.h"

namespace tarvelle::platform {
namespace {

constexpr uint16_t kResourceVersion = 16;      // RT_VERSION
constexpr size_t kMaxSections = 96;            // the most a PE image may have
constexpr size_t kMaxResourceTable = 0x10000;  // bytes of an NE resource table read
constexpr size_t kMaxDirectoryEntries = 4096;  // entries of a PE resource directory looked at
constexpr size_t kMaxLanguages = 64;           // languages of a PE version resource read

uint16_t U16(std::string_view b, size_t at) { return LoadLe16(b.data() + at); }
uint32_t U32(std::string_view b, size_t at) { return LoadLe32(b.data() + at); }

size_t Align4(size_t n) { return (n + 3) & ~static_cast<size_t>(3); }

Status Malformed(const std::string& what) { return Status::InvalidArgument(what); }

// Writes the substitution "?" for every character the code page lacks,
// including those the converter's own substitution drops as ignorable
// (U+200B, U+200E, U+FE0F ...).
void SubstituteEvery(const void*, UConverterFromUnicodeArgs* args, const UChar*, int32_t, UChar32,
                     UConverterCallbackReason reason, UErrorCode* err) {
  if (reason > UCNV_IRREGULAR) return;  // reset, close, clone
  *err = U_ZERO_ERROR;
  ucnv_cbFromUWriteSub(args, 0, err);
}

// UTF-16 to the 8-bit code page, one converter for a whole resource.
class Narrower {
 public:
  explicit Narrower(int code_page) {
    std::string name =
        (code_page < 900 && code_page != 874 ? "ibm-" : "windows-") + std::to_string(code_page);
    UErrorCode err = U_ZERO_ERROR;
    UConverter* c = ucnv_open(name.c_str(), &err);
    if (U_FAILURE(err)) return;
    converter_.reset(c);
    err = U_ZERO_ERROR;
    ucnv_setSubstChars(c, "?", 1, &err);
    err = U_ZERO_ERROR;
    ucnv_setFromUCallBack(c, SubstituteEvery, nullptr, nullptr, nullptr, &err);
  }

  std::string Convert(const std::u16string& wide) const {
    if (wide.empty()) return "";
    if (converter_ != nullptr) {
      std::string out(wide.size() * 4 + 4, '\0');
      UErrorCode err = U_ZERO_ERROR;
      ucnv_resetFromUnicode(converter_.get());
      int32_t n = ucnv_fromUChars(converter_.get(), out.data(), static_cast<int32_t>(out.size()),
                                  reinterpret_cast<const UChar*>(wide.data()),
                                  static_cast<int32_t>(wide.size()), &err);
      if (U_SUCCESS(err) && n >= 0 && static_cast<size_t>(n) <= out.size()) {
        out.resize(static_cast<size_t>(n));
        // A converter never yields NUL for a character that is not one.
        out.erase(std::remove(out.begin(), out.end(), '\0'), out.end());
        return out;
      }
    }
    std::string out;
    for (char16_t c : wide) out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
  }

 private:
  struct Close {
    void operator()(UConverter* c) const { ucnv_close(c); }
  };
  std::unique_ptr<UConverter, Close> converter_;
};

// One block of a version resource: length, value length, (32-bit form) type,
// key, and the value and children after their padding.
struct Block {
  size_t end = 0;  // one past its last byte (clamped to its parent)
  std::string key;
  size_t value = 0;      // where the value starts
  size_t value_end = 0;  // one past the value (clamped to the block)
  size_t children = 0;   // where the first child starts
};

class BlockReader {
 public:
  BlockReader(std::string_view data, bool wide, const Narrower& narrower)
      : data_(data), wide_(wide), narrower_(narrower) {}

  // Reads the block at pos that must end by limit. False when it does not
  // fit or has no terminated key.
  bool Read(size_t pos, size_t limit, Block* b) const {
    const size_t header = wide_ ? 6 : 4;
    if (limit > data_.size() || pos > limit || limit - pos < header) return false;
    size_t length = U16(data_, pos);
    size_t value_length = U16(data_, pos + 2);
    bool text = wide_ && U16(data_, pos + 4) == 1;
    if (length < header) return false;
    b->end = std::min(pos + length, limit);
    size_t key_end = 0;
    if (!Text(pos + header, b->end, &b->key, &key_end)) return false;
    b->value = std::min(Align4(key_end), b->end);
    size_t value_bytes = text ? value_length * 2 : value_length;
    b->value_end = std::min(b->value + value_bytes, b->end);
    b->children = std::min(Align4(b->value_end), b->end);
    return true;
  }

  // The text at pos, up to its NUL or end: UTF-16 in the 32-bit form.
  // *after is one past the NUL; false when there is none before end.
  bool Text(size_t pos, size_t end, std::string* out, size_t* after) const {
    if (wide_) {
      std::u16string wide;
      for (; pos + 2 <= end; pos += 2) {
        char16_t c = static_cast<char16_t>(U16(data_, pos));
        if (c == 0) {
          *out = narrower_.Convert(wide);
          *after = pos + 2;
          return true;
        }
        wide += c;
      }
      return false;
    }
    size_t nul = data_.substr(0, end).find('\0', pos);
    if (nul == std::string_view::npos) return false;
    out->assign(data_.substr(pos, nul - pos));
    *after = nul + 1;
    return true;
  }

  // A string's value: its text up to its NUL or the end of the value.
  std::string Value(const Block& b) const {
    std::string out;
    size_t after = 0;
    if (Text(b.value, b.value_end, &out, &after)) return out;
    // Without a NUL, the whole value (an odd last byte of UTF-16 dropped).
    if (wide_) {
      std::u16string wide;
      for (size_t p = b.value; p + 2 <= b.value_end; p += 2)
        wide += static_cast<char16_t>(U16(data_, p));
      return narrower_.Convert(wide);
    }
    return std::string(data_.substr(b.value, b.value_end - b.value));
  }

  // Calls f for every child of parent, in order, until one overruns it.
  template <class F>
  void Children(const Block& parent, F f) const {
    size_t pos = parent.children;
    Block child;
    while (pos < parent.end && Read(pos, parent.end, &child)) {
      f(child);
      pos = Align4(child.end);
    }
  }

 private:
  std::string_view data_;
  bool wide_;
  const Narrower& narrower_;
};

// A file read at given offsets, each read checked against its length.
class ImageFile {
 public:
  Status Open(FileSystem* fs, const std::string& path) {
    Status s = fs->Open(path, OpenOptions::Read(), &file_);
    if (!s.ok()) return s;
    return file_->GetLength(&length_);
  }

  uint64_t length() const { return length_; }

  // Reads n bytes at offset into *out; InvalidArgument when they are not
  // all in the file.
  Status ReadAt(uint64_t offset, size_t n, std::string* out) {
    out->clear();
    if (offset > length_ || n > length_ - offset)
      return Malformed("offset past the end of the file");
    Status s = file_->Seek(static_cast<int64_t>(offset), Whence::kBegin, nullptr);
    if (!s.ok()) return s;
    out->resize(n);
    size_t done = 0;
    while (done < n) {
      size_t got = 0;
      s = file_->Read(out->data() + done, n - done, &got);
      if (!s.ok()) return s;
      if (got == 0) return Malformed("file shorter than its length");
      done += got;
    }
    return Status::OK();
  }

  // As ReadAt, but fewer bytes when the file ends sooner.
  Status ReadUpTo(uint64_t offset, size_t n, std::string* out) {
    if (offset > length_) return Malformed("offset past the end of the file");
    return ReadAt(offset, static_cast<size_t>(std::min<uint64_t>(n, length_ - offset)), out);
  }

 private:
  std::unique_ptr<File> file_;
  uint64_t length_ = 0;
};

struct Section {
  uint32_t address = 0;  // relative virtual address
  uint32_t raw_size = 0;
  uint32_t raw_offset = 0;
};

// Maps a relative virtual address to its file offset and the bytes of its
// section that follow it in the file. False when no section holds it.
bool MapAddress(const std::vector<Section>& sections, uint32_t rva, uint64_t* offset,
                uint64_t* available) {
  for (const Section& s : sections) {
    if (rva < s.address || rva - s.address >= s.raw_size) continue;
    *offset = static_cast<uint64_t>(s.raw_offset) + (rva - s.address);
    *available = s.raw_size - (rva - s.address);
    return true;
  }
  return false;
}

// The resource directory of a PE image: offsets relative to its start.
class ResourceDirectory {
 public:
  struct Entry {
    uint32_t name = 0;       // an id, or with the high bit set a name's offset
    uint32_t target = 0;     // what it points to
    bool directory = false;  // whether that is a directory
  };

  ResourceDirectory(ImageFile* file, uint64_t start, uint64_t size)
      : file_(file), start_(start), size_(size) {}

  // The entries of the directory at offset, in order, at most
  // kMaxDirectoryEntries.
  Status List(uint32_t offset, std::vector<Entry>* out) {
    out->clear();
    std::string header;
    Status s = Read(offset, 16, &header);
    if (!s.ok()) return s;
    size_t named = U16(header, 12), ids = U16(header, 14);
    size_t count = std::min(named + ids, kMaxDirectoryEntries);
    std::string entries;
    s = Read(static_cast<uint64_t>(offset) + 16, count * 8, &entries);
    if (!s.ok()) return s;
    for (size_t i = 0; i < count; ++i) {
      uint32_t data = U32(entries, i * 8 + 4);
      out->push_back({U32(entries, i * 8), data & 0x7FFFFFFFu, (data & 0x80000000u) != 0});
    }
    return Status::OK();
  }

  // The entry with id in the directory at offset (any entry when first is
  // true; the first that is an id otherwise).
  Status Find(uint32_t offset, bool first, uint16_t id, Entry* found) {
    std::vector<Entry> entries;
    Status s = List(offset, &entries);
    if (!s.ok()) return s;
    for (const Entry& e : entries) {
      if (first || ((e.name & 0x80000000u) == 0 && e.name == id)) {
        *found = e;
        return Status::OK();
      }
    }
    return Status::NotFound("no version resource");
  }

  Status Read(uint64_t offset, size_t n, std::string* out) {
    if (offset > size_ || n > size_ - offset)
      return Malformed("resource directory overruns its section");
    return file_->ReadAt(start_ + offset, n, out);
  }

 private:
  ImageFile* file_;
  uint64_t start_;
  uint64_t size_;
};

// The version resource a language entry of the directory points to.
Status ReadPeLanguage(ImageFile* file, ResourceDirectory& dir, const std::vector<Section>& sections,
                      const ResourceDirectory::Entry& language, std::string* block) {
  if (language.directory) return Malformed("resource directory deeper than three levels");
  std::string entry;
  Status s = dir.Read(language.target, 16, &entry);
  if (!s.ok()) return s;
  uint32_t data_rva = U32(entry, 0), data_size = U32(entry, 4);
  uint64_t data = 0, available = 0;
  if (!MapAddress(sections, data_rva, &data, &available)) {
    return Malformed("version resource outside the sections");
  }
  uint64_t n = std::min<uint64_t>({data_size, available, kMaxVersionResource});
  return file->ReadUpTo(data, static_cast<size_t>(n), block);
}

bool IsFinding(const Status& s) {
  return s.IsNotFound() || s.code() == Status::Code::kInvalidArgument;
}

// The version resources of every language of a PE image, in directory
// order. A language whose resource is damaged is left out; when none can
// be read, the first one's finding is returned.
Status ReadPeResources(ImageFile* file, uint64_t header, std::vector<std::string>* blocks) {
  std::string coff;
  Status s = file->ReadAt(header + 4, 20, &coff);
  if (!s.ok()) return s;
  size_t section_count = U16(coff, 2);
  size_t optional_size = U16(coff, 16);
  if (section_count > kMaxSections) return Malformed("too many sections");
  std::string optional;
  s = file->ReadAt(header + 24, optional_size, &optional);
  if (!s.ok()) return s;
  if (optional.size() < 2) return Malformed("no optional header");
  size_t directories = 0, count_at = 0;
  switch (U16(optional, 0)) {
    case 0x10B:
      count_at = 92, directories = 96;
      break;  // 32-bit image
    case 0x20B:
      count_at = 108, directories = 112;
      break;  // 64-bit image
    default:
      return Malformed("unknown optional header");
  }
  if (optional.size() < count_at + 4) return Malformed("short optional header");
  // The resource table is the third data directory.
  if (U32(optional, count_at) < 3 || optional.size() < directories + 3 * 8) {
    return Status::NotFound("no resource directory");
  }
  uint32_t resource_rva = U32(optional, directories + 16);
  if (resource_rva == 0) return Status::NotFound("no resource directory");

  std::string table;
  s = file->ReadAt(header + 24 + optional_size, section_count * 40, &table);
  if (!s.ok()) return s;
  std::vector<Section> sections(section_count);
  for (size_t i = 0; i < section_count; ++i) {
    sections[i].address = U32(table, i * 40 + 12);
    sections[i].raw_size = U32(table, i * 40 + 16);
    sections[i].raw_offset = U32(table, i * 40 + 20);
  }
  uint64_t start = 0, size = 0;
  if (!MapAddress(sections, resource_rva, &start, &size)) {
    return Malformed("resource directory outside the sections");
  }
  // Type, then name, then language; the first name counts, with every
  // language it has.
  ResourceDirectory dir(file, start, size);
  ResourceDirectory::Entry entry;
  s = dir.Find(0, false, kResourceVersion, &entry);
  if (!s.ok()) return s;
  if (!entry.directory) return Malformed("resource directory entry without a subdirectory");
  s = dir.Find(entry.target, true, 0, &entry);
  if (!s.ok()) return s;
  if (!entry.directory) return Malformed("resource directory entry without a subdirectory");
  std::vector<ResourceDirectory::Entry> languages;
  s = dir.List(entry.target, &languages);
  if (!s.ok()) return s;
  if (languages.size() > kMaxLanguages) languages.resize(kMaxLanguages);
  Status first = Status::NotFound("no version resource");
  for (size_t i = 0; i < languages.size(); ++i) {
    std::string block;
    s = ReadPeLanguage(file, dir, sections, languages[i], &block);
    if (s.ok()) {
      blocks->push_back(std::move(block));
    } else if (!IsFinding(s)) {
      return s;
    } else if (i == 0) {
      first = s;
    }
  }
  return blocks->empty() ? first : Status::OK();
}

Status ReadNeResource(ImageFile* file, uint64_t header, std::string* block) {
  std::string ne;
  Status s = file->ReadAt(header, 0x40, &ne);
  if (!s.ok()) return s;
  uint16_t table_offset = U16(ne, 0x24), names_offset = U16(ne, 0x26);
  if (table_offset == names_offset) return Status::NotFound("no resource table");
  std::string table;
  s = file->ReadUpTo(header + table_offset, kMaxResourceTable, &table);
  if (!s.ok()) return s;
  if (table.size() < 2) return Malformed("short resource table");
  unsigned shift = U16(table, 0);
  if (shift > 24) return Malformed("resource alignment out of range");
  size_t pos = 2;
  while (pos + 2 <= table.size()) {
    uint16_t type = U16(table, pos);
    if (type == 0) break;
    if (pos + 8 > table.size()) break;
    size_t count = U16(table, pos + 2);
    pos += 8;
    if (type == (0x8000 | kResourceVersion)) {
      if (count == 0 || pos + 12 > table.size()) break;
      uint64_t offset = static_cast<uint64_t>(U16(table, pos)) << shift;
      uint64_t length = static_cast<uint64_t>(U16(table, pos + 2)) << shift;
      return file->ReadUpTo(
          offset, static_cast<size_t>(std::min<uint64_t>(length, kMaxVersionResource)), block);
    }
    pos += count * 12;
  }
  return Status::NotFound("no version resource");
}

}  // namespace

bool VersionInfo::QueryString(std::string_view path, std::string* value) const {
  if (!path.empty() && path[0] == '\\') path.remove_prefix(1);
  size_t first = path.find('\\');
  if (first == std::string_view::npos) return false;
  size_t second = path.find('\\', first + 1);
  if (second == std::string_view::npos) return false;
  if (!DosNamesEqual(path.substr(0, first), "StringFileInfo")) return false;
  std::string_view table = path.substr(first + 1, second - first - 1);
  std::string_view key = path.substr(second + 1);
  for (const VersionStringTable& t : tables) {
    if (!DosNamesEqual(t.key, table)) continue;
    for (const VersionString& s : t.strings) {
      if (DosNamesEqual(s.key, key)) {
        *value = s.value;
        return true;
      }
    }
  }
  return false;
}

Status ParseVersionResource(std::string_view data, bool wide, int code_page, VersionInfo* out) {
  out->tables.clear();
  if (data.size() > kMaxVersionResource) data = data.substr(0, kMaxVersionResource);
  Narrower narrower(code_page);
  BlockReader reader(data, wide, narrower);
  Block root;
  if (!reader.Read(0, data.size(), &root)) return Malformed("malformed version resource");
  if (!DosNamesEqual(root.key, "VS_VERSION_INFO")) return Malformed("not a version resource");
  reader.Children(root, [&](const Block& info) {
    if (!DosNamesEqual(info.key, "StringFileInfo")) return;
    reader.Children(info, [&](const Block& table) {
      VersionStringTable t;
      t.key = table.key;
      reader.Children(table, [&](const Block& string) {
        t.strings.push_back({string.key, reader.Value(string)});
      });
      out->tables.push_back(std::move(t));
    });
  });
  return Status::OK();
}

Status ReadVersionInfo(FileSystem* fs, const std::string& path, int code_page, VersionInfo* out) {
  out->tables.clear();
  // After the open, only the reader finds things missing or malformed; its
  // findings name the file, the file system's failures pass as they are.
  auto named = [&](const Status& s) {
    if (s.IsNotFound()) return Status::NotFound(path + ": " + s.message());
    return s.code() == Status::Code::kInvalidArgument ? Malformed(path + ": " + s.message()) : s;
  };
  ImageFile file;
  Status s = file.Open(fs, path);
  if (!s.ok()) return s;
  std::string dos;
  s = file.ReadAt(0, 0x40, &dos);
  if (s.code() == Status::Code::kInvalidArgument || (s.ok() && (dos[0] != 'M' || dos[1] != 'Z'))) {
    return Malformed(path + ": not an executable");
  }
  if (!s.ok()) return s;
  uint64_t header = U32(dos, 0x3C);
  std::string magic;
  s = file.ReadAt(header, 4, &magic);
  if (!s.ok()) return named(s);
  std::vector<std::string> blocks;
  bool wide = false;
  if (magic == std::string("PE\0\0", 4)) {
    wide = true;
    s = ReadPeResources(&file, header, &blocks);
  } else if (magic[0] == 'N' && magic[1] == 'E') {
    blocks.emplace_back();
    s = ReadNeResource(&file, header, &blocks.back());
  } else {
    return Malformed(path + ": neither a PE nor an NE executable");
  }
  if (!s.ok()) return named(s);
  // The tables of every language's resource, the first language's first.
  // A resource that does not parse adds none; when none parses, the first
  // one's finding is the result.
  Status first_error;
  bool parsed = false;
  for (const std::string& block : blocks) {
    VersionInfo one;
    Status p = ParseVersionResource(block, wide, code_page, &one);
    if (!p.ok()) {
      if (first_error.ok()) first_error = p;
      continue;
    }
    parsed = true;
    for (VersionStringTable& t : one.tables) out->tables.push_back(std::move(t));
  }
  return parsed ? Status::OK() : named(first_error);
}

}  // namespace tarvelle::platform
