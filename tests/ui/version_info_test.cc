// The version resource reader, on small PE and NE executables built byte by
// byte here, and on damaged and truncated copies of them.
#include "ui/version_info.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_platform.h"

namespace tarvelle::platform {
namespace {

// Little-endian bytes.
struct Bytes {
  std::string b;
  Bytes& U8(unsigned v) {
    b += static_cast<char>(v & 0xFF);
    return *this;
  }
  Bytes& U16(unsigned v) { return U8(v).U8(v >> 8); }
  Bytes& U32(uint32_t v) { return U16(v & 0xFFFF).U16(v >> 16); }
  Bytes& Raw(const std::string& s) {
    b += s;
    return *this;
  }
  Bytes& PadTo(size_t n) {
    if (b.size() < n) b.resize(n, '\0');
    return *this;
  }
  Bytes& Align(size_t n) { return PadTo((b.size() + n - 1) / n * n); }
  void Put16(size_t at, unsigned v) {
    b[at] = static_cast<char>(v & 0xFF);
    b[at + 1] = static_cast<char>(v >> 8);
  }
  void Put32(size_t at, uint32_t v) {
    Put16(at, v & 0xFFFF);
    Put16(at + 2, v >> 16);
  }
};

// UTF-16LE of a text of code points, with its NUL.
std::string Wide(const std::u16string& s) {
  Bytes out;
  for (char16_t c : s) out.U16(c);
  return out.U16(0).b;
}

// A block of the version resource: length, value length, (32-bit form)
// type, key, value, children, each part aligned to 4 bytes.
struct Node {
  std::u16string key;
  std::string value;      // bytes as stored
  unsigned value_length;  // the value length field
  bool text;              // type 1 (32-bit form)
  std::vector<Node> children;
};

std::string Encode(const Node& n, bool wide) {
  Bytes out;
  out.U16(0).U16(n.value_length);
  if (wide) {
    out.U16(n.text ? 1 : 0).Raw(Wide(n.key));
  } else {
    out.Raw(std::string(n.key.begin(), n.key.end())).U8(0);
  }
  out.Align(4).Raw(n.value);
  for (const Node& c : n.children) out.Align(4).Raw(Encode(c, wide));
  out.Put16(0, static_cast<unsigned>(out.b.size()));
  return out.b;
}

// A string value, in the form of the resource.
Node String(const std::u16string& key, const std::u16string& value, bool wide) {
  if (wide) return {key, Wide(value), static_cast<unsigned>(value.size() + 1), true, {}};
  std::string narrow(value.begin(), value.end());
  return {key, narrow + '\0', static_cast<unsigned>(narrow.size() + 1), false, {}};
}

std::string FixedInfo() {
  Bytes f;
  f.U32(0xFEEF04BD).U32(0x00010000).U32(0x00010002).U32(0x00030000);
  return f.PadTo(52).b;
}

// A version resource with two string tables, German first.
std::string VersionResource(bool wide) {
  Node root{u"VS_VERSION_INFO", FixedInfo(), 52, false, {}};
  Node info{u"StringFileInfo", "", 0, true, {}};
  info.children.push_back(
      {u"040704B0", "", 0, true, {String(u"FileDescription", u"Textverarbeitung", wide)}});
  info.children.push_back(
      {u"040904E4",
       "",
       0,
       true,
       {String(u"CompanyName", u"Tarvelle Test", wide),
        String(u"FileDescription", wide ? u"\u00C9diteur \u4E2D" : u"Editor", wide),
        String(u"FileVersion", u"1.2.3", wide)}});
  Node var{u"VarFileInfo", "", 0, true, {{u"Translation", "\x09\x04\xE4\x04", 4, false, {}}}};
  root.children = {info, var};
  return Encode(root, wide);
}

// A 32-bit form version resource with one table holding a description.
std::string OneTable(const std::u16string& table, const std::u16string& description) {
  Node root{u"VS_VERSION_INFO",
            FixedInfo(),
            52,
            false,
            {{u"StringFileInfo",
              "",
              0,
              true,
              {{table, "", 0, true, {String(u"FileDescription", description, true)}}}}}};
  return Encode(root, true);
}

// The DOS header with the new header at 0x40.
Bytes DosHeader() {
  Bytes b;
  b.Raw("MZ").PadTo(0x3C).U32(0x40);
  return b;
}

// A PE image with one section ".rsrc" at address 0x1000, stored at 0x200,
// whose version resource has one language for each of versions (0x407,
// 0x409, ... in that order).
std::string PeImage(bool pe64, const std::vector<std::string>& versions) {
  const size_t optional_size = pe64 ? 240 : 224;
  Bytes b = DosHeader();
  b.Raw(std::string("PE\0\0", 4));
  b.U16(pe64 ? 0x8664 : 0x14C).U16(1).U32(0).U32(0).U32(0).U16(optional_size).U16(0x0102);
  size_t optional = b.b.size();
  b.U16(pe64 ? 0x20B : 0x10B).PadTo(optional + optional_size);
  size_t dirs = optional + (pe64 ? 112 : 96);
  b.Put32(optional + (pe64 ? 108 : 92), 16);
  b.Put32(dirs + 16, 0x1000);  // the resource directory

  Bytes rsrc;  // offsets from the start of the section
  // Types: one by name (never followed), icons, versions.
  rsrc.U32(0).U32(0).U16(0).U16(0).U16(1).U16(2);
  rsrc.U32(0x80000000u | 0x7000).U32(0x80000000u | 0x7FF0);
  rsrc.U32(3).U32(0x80000000u | 0x7FF0);
  rsrc.U32(16).U32(0x80000000u | 0x30);
  rsrc.PadTo(0x30).U32(0).U32(0).U16(0).U16(0).U16(0).U16(1).U32(1).U32(0x80000000u | 0x48);
  const size_t n = versions.size();
  const size_t data_entries = 0x48 + 16 + 8 * n;
  rsrc.PadTo(0x48).U32(0).U32(0).U16(0).U16(0).U16(0).U16(static_cast<unsigned>(n));
  for (size_t i = 0; i < n; ++i) {
    rsrc.U32(i == 0 ? 0x407 : 0x409 + static_cast<uint32_t>(i) - 1);
    rsrc.U32(static_cast<uint32_t>(data_entries + 16 * i));
  }
  size_t data = data_entries + 16 * n;
  for (const std::string& version : versions) {
    rsrc.U32(0x1000 + static_cast<uint32_t>(data))
        .U32(static_cast<uint32_t>(version.size()))
        .U32(0)
        .U32(0);
    data = (data + version.size() + 3) / 4 * 4;
  }
  for (const std::string& version : versions) rsrc.Raw(version).Align(4);
  rsrc.Align(0x200);
  b.Put32(dirs + 20, static_cast<uint32_t>(rsrc.b.size()));

  b.Raw(".rsrc").PadTo(optional + optional_size + 8);
  b.U32(static_cast<uint32_t>(rsrc.b.size())).U32(0x1000);
  b.U32(static_cast<uint32_t>(rsrc.b.size()))
      .U32(0x200)
      .U32(0)
      .U32(0)
      .U16(0)
      .U16(0)
      .U32(0x40000040);
  b.PadTo(0x200).Raw(rsrc.b);
  return b.b;
}

std::string PeImage(bool pe64, const std::string& version) {
  return PeImage(pe64, std::vector<std::string>{version});
}

// An NE image whose resource table (at 0x80) lists an icon and the version
// resource, stored at 0x100 in units of 16 bytes.
std::string NeImage(const std::string& version) {
  Bytes b = DosHeader();
  b.Raw("NE").PadTo(0x40 + 0x40);
  b.Put16(0x40 + 0x24, 0x40);  // resource table, from the NE header
  Bytes table;
  table.U16(4);
  table.U16(0x8003).U16(1).U32(0);
  table.U16(0x7F00).U16(0x0040).U16(0x30).U16(0x8001).U16(0).U16(0);
  table.U16(0x8010).U16(1).U32(0);
  table.U16(0x100 >> 4)
      .U16(static_cast<unsigned>((version.size() + 15) / 16))
      .U16(0x30)
      .U16(0x8001)
      .U16(0)
      .U16(0);
  table.U16(0).U8(0);
  b.Put16(0x40 + 0x26, static_cast<unsigned>(0x40 + table.b.size()));  // resident names
  b.Raw(table.b).PadTo(0x100).Raw(version).Align(16);
  return b.b;
}

class VersionInfoTest : public ::testing::Test {
 protected:
  Status Read(const std::string& image, VersionInfo* info) {
    tp_.WriteFile("C:\\APP.EXE", image);
    return ReadVersionInfo(&tp_.fault_fs, "C:\\APP.EXE", 1252, info);
  }

  std::string Query(const VersionInfo& info, const char* name) {
    std::string value = "<none>";
    info.QueryString(std::string("\\StringFileInfo\\040904e4\\") + name, &value);
    return value;
  }

  testing::TestPlatform tp_;
};

TEST_F(VersionInfoTest, DescriptionAndVersionOfEachKind) {
  struct Case {
    const char* kind;
    std::string image;
    const char* description;
  };
  const Case cases[] = {
      {"PE32", PeImage(false, VersionResource(true)),
       "\xC9"
       "diteur ?"},
      {"PE32+", PeImage(true, VersionResource(true)),
       "\xC9"
       "diteur ?"},
      {"NE", NeImage(VersionResource(false)), "Editor"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    VersionInfo info;
    Status s = Read(c.image, &info);
    ASSERT_TRUE(s.ok()) << s.ToString();
    EXPECT_EQ(Query(info, "FileDescription"), c.description);
    EXPECT_EQ(Query(info, "FileVersion"), "1.2.3");
    EXPECT_EQ(Query(info, "LegalCopyright"), "<none>");
    std::string german;
    EXPECT_TRUE(info.QueryString("StringFileInfo\\040704b0\\filedescription", &german));
    EXPECT_EQ(german, "Textverarbeitung");
    ASSERT_EQ(info.tables.size(), 2u);
    EXPECT_EQ(info.tables[1].key, "040904E4");
    EXPECT_EQ(info.tables[1].strings.size(), 3u);
  }
}

TEST_F(VersionInfoTest, EveryLanguageOfTheResourceIsLookedIn) {
  const std::string german = OneTable(u"040704B0", u"Textverarbeitung");
  const std::string english = OneTable(u"040904E4", u"Editor");
  std::string not_version = german;
  not_version[6] = 'X';  // the root key
  struct Case {
    const char* what;
    std::vector<std::string> languages;
    const char* description;  // of table 040904e4
    Status::Code code = Status::Code::kOk;
  } cases[] = {
      {"German, then English", {german, english}, "Editor"},
      {"the first language's table first", {english, OneTable(u"040904E4", u"Other")}, "Editor"},
      {"a damaged language is left out", {not_version, english}, "Editor"},
      {"only German", {german}, "<none>"},
      {"every language damaged",
       {not_version, not_version},
       "<none>",
       Status::Code::kInvalidArgument},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VersionInfo info;
    Status s = Read(PeImage(false, c.languages), &info);
    EXPECT_EQ(s.code(), c.code) << s.ToString();
    EXPECT_EQ(Query(info, "FileDescription"), c.description);
  }
}

TEST_F(VersionInfoTest, FilesWithoutVersionInformation) {
  struct Case {
    const char* what;
    std::string image;
    Status::Code code;
  };
  std::string pe = PeImage(false, VersionResource(true));
  std::string no_version_type = pe;
  no_version_type[0x200 + 16 + 16] = 4;  // the version type entry becomes a menu
  std::string no_resources = pe;
  no_resources[0x40 + 24 + 96 + 16 + 1] = 0;  // resource directory address 0
  std::string ne = NeImage(VersionResource(false));
  std::string ne_no_version = ne;
  ne_no_version[0x80 + 2 + 8 + 12] = 0x11;  // the version type becomes another
  std::string not_version = pe;
  not_version[0x200 + 0x70 + 6] = 'X';  // the root key
  std::string elf =
      "\x7f"
      "ELF" +
      std::string(100, '\0');
  std::string header_past_end = DosHeader().PadTo(0x40).b;
  header_past_end[0x3D] = '\x10';  // 0x1040
  std::string le = DosHeader().Raw("LE").PadTo(0x100).b;
  const Case cases[] = {
      {"no version resource type", no_version_type, Status::Code::kNotFound},
      {"no resource directory", no_resources, Status::Code::kNotFound},
      {"NE without a version resource", ne_no_version, Status::Code::kNotFound},
      {"root block not VS_VERSION_INFO", not_version, Status::Code::kInvalidArgument},
      {"not an executable", elf, Status::Code::kInvalidArgument},
      {"empty file", "", Status::Code::kInvalidArgument},
      {"new header past the end", header_past_end, Status::Code::kInvalidArgument},
      {"neither PE nor NE", le, Status::Code::kInvalidArgument},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VersionInfo info;
    info.tables.push_back({});
    Status s = Read(c.image, &info);
    EXPECT_EQ(s.code(), c.code) << s.ToString();
    EXPECT_NE(s.message().find("C:\\APP.EXE"), std::string::npos) << s.message();
    EXPECT_TRUE(info.tables.empty());
  }
  VersionInfo info;
  EXPECT_TRUE(ReadVersionInfo(&tp_.fault_fs, "C:\\MISSING.EXE", 1252, &info).IsNotFound());
}

TEST_F(VersionInfoTest, ReadFailuresOfTheFileSystemPassThrough) {
  tp_.WriteFile("C:\\APP.EXE", NeImage(VersionResource(false)));
  for (int n = 1;; ++n) {
    SCOPED_TRACE(n);
    tp_.faults.FailNth(FaultKind::kRead, n);
    VersionInfo info;
    Status s = ReadVersionInfo(&tp_.fault_fs, "C:\\APP.EXE", 1252, &info);
    if (s.ok()) {
      EXPECT_EQ(Query(info, "FileDescription"), "Editor");
      break;
    }
    EXPECT_EQ(s.code(), Status::Code::kIOError) << s.ToString();
    ASSERT_LT(n, 20);
  }
}

TEST_F(VersionInfoTest, DamagedFilesAreReadWithinTheirBounds) {
  // Every prefix and every byte set to 0xFF of each image: the reader never
  // reports a host failure, and what it finds in a cut file is at most a
  // cut value.
  const std::string images[] = {PeImage(false, VersionResource(true)),
                                NeImage(VersionResource(false))};
  for (const std::string& image : images) {
    VersionInfo whole;
    ASSERT_TRUE(Read(image, &whole).ok());
    std::string description = Query(whole, "FileDescription");
    for (size_t cut = 0; cut < image.size(); ++cut) {
      VersionInfo info;
      Status s = Read(image.substr(0, cut), &info);
      ASSERT_TRUE(s.ok() || s.IsNotFound() || s.code() == Status::Code::kInvalidArgument)
          << s.ToString();
      std::string found = Query(info, "FileDescription");
      if (found != "<none>") {
        EXPECT_EQ(description.compare(0, found.size(), found), 0) << cut;
      }
    }
    for (size_t at = 0; at < image.size(); ++at) {
      std::string damaged = image;
      damaged[at] = '\xFF';
      VersionInfo info;
      Status s = Read(damaged, &info);
      ASSERT_TRUE(s.ok() || s.IsNotFound() || s.code() == Status::Code::kInvalidArgument)
          << at << ": " << s.ToString();
    }
  }
}

TEST(VersionResource, OddBlocks) {
  struct Case {
    const char* what;
    Node string;  // the one string of table 040904E4
    bool wide;
    const char* value;
  };
  const Case cases[] = {
      {"value length in bytes, not characters",
       {u"FileVersion", Wide(u"2.0"), 8, true, {}},
       true,
       "2.0"},
      {"value without its NUL",
       {u"FileVersion", Wide(u"2.0").substr(0, 6), 3, true, {}},
       true,
       "2.0"},
      {"value length 0", {u"FileVersion", Wide(u"2.0"), 0, true, {}}, true, ""},
      {"value length past the block",
       {u"FileVersion", Wide(u"2.0"), 0x7FFF, true, {}},
       true,
       "2.0"},
      {"16-bit value without its NUL", {u"FileVersion", "2.0", 3, false, {}}, false, "2.0"},
      {"16-bit value length past the block",
       {u"FileVersion", std::string("2.0\0", 4), 900, false, {}},
       false,
       "2.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Node root{u"VS_VERSION_INFO",
              "",
              0,
              false,
              {{u"StringFileInfo", "", 0, true, {{u"040904E4", "", 0, true, {c.string}}}}}};
    VersionInfo info;
    Status s = ParseVersionResource(Encode(root, c.wide), c.wide, 1252, &info);
    ASSERT_TRUE(s.ok()) << s.ToString();
    std::string value = "<none>";
    EXPECT_TRUE(info.QueryString("\\StringFileInfo\\040904E4\\FileVersion", &value));
    EXPECT_EQ(value, c.value);
  }

  // A child longer than its parent is cut at the parent's end and is its
  // last child: the string after it is not read on its own.
  Node table{u"040904E4",
             "",
             0,
             true,
             {String(u"FileDescription", u"Editor", true), String(u"FileVersion", u"1.0", true)}};
  Node root{u"VS_VERSION_INFO", "", 0, false, {{u"StringFileInfo", "", 0, true, {table}}}};
  std::string block = Encode(root, true);
  size_t first = block.find(Wide(u"FileDescription")) - 6;
  block[first] = '\x7F';  // its length now runs past its table
  block[first + 1] = '\x01';
  VersionInfo info;
  ASSERT_TRUE(ParseVersionResource(block, true, 1252, &info).ok());
  ASSERT_EQ(info.tables.size(), 1u);
  ASSERT_EQ(info.tables[0].strings.size(), 1u);
  EXPECT_EQ(info.tables[0].strings[0].value, "Editor");

  EXPECT_FALSE(ParseVersionResource("", true, 1252, &info).ok());
  EXPECT_FALSE(
      ParseVersionResource(std::string("\x02\x00\x00\x00\x00\x00", 6), true, 1252, &info).ok());
  std::string no_nul = Encode(root, true).substr(0, 20);  // the root key cut
  no_nul[0] = 20;
  no_nul[1] = 0;
  EXPECT_FALSE(ParseVersionResource(no_nul, true, 1252, &info).ok());
}

TEST(VersionResource, CharactersTheCodePageLacksBecomeQuestionMarks) {
  struct Case {
    std::u16string value;
    int code_page;
    const char* expected;
  } cases[] = {
      {u"1\u200F.2", 1252, "1?.2"},  // marks Unicode calls ignorable are no exception
      {u"\u200E\u202E\u200B\u2060\uFE0F\u034F", 1252, "??????"},
      {u"\u4E2D\U0001F600", 1252, "??"},
      {u"\u00E9", 1252, "\xE9"},
      {u"1\u200F.2", 1255, "1\xFE.2"},  // a code page that has the mark keeps it
  };
  for (const Case& c : cases) {
    VersionInfo info;
    ASSERT_TRUE(
        ParseVersionResource(OneTable(u"040904E4", c.value), true, c.code_page, &info).ok());
    std::string value = "<none>";
    EXPECT_TRUE(info.QueryString("\\StringFileInfo\\040904E4\\FileDescription", &value));
    EXPECT_EQ(value, c.expected) << c.code_page;
  }
}

TEST(VersionResource, QueryPaths) {
  VersionInfo info;
  info.tables.push_back({"040904E4", {{"FileDescription", "Editor"}}});
  const struct {
    const char* path;
    bool found;
  } cases[] = {
      {"\\StringFileInfo\\040904e4\\FileDescription", true},
      {"StringFileInfo\\040904E4\\FILEDESCRIPTION", true},
      {"\\StringFileInfo\\040904e4\\FileVersion", false},
      {"\\StringFileInfo\\04090000\\FileDescription", false},
      {"\\VarFileInfo\\040904e4\\FileDescription", false},
      {"\\StringFileInfo\\040904e4", false},
      {"\\StringFileInfo\\040904e4\\FileDescription\\x", false},
      {"", false},
  };
  for (const auto& c : cases) {
    std::string value = "<none>";
    EXPECT_EQ(info.QueryString(c.path, &value), c.found) << c.path;
    EXPECT_EQ(value, c.found ? "Editor" : "<none>") << c.path;
  }
}

}  // namespace
}  // namespace tarvelle::platform
