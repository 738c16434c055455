// Feeds arbitrary bytes to the agent list lookup. The first byte picks the
// way in (bit 0: a list file read by an AgentList with rewrite on close,
// else the image alone) and, in its high bits, the start position; the
// second byte the length of the name (0 to 15), taken from the bytes after
// it; the rest is the list. Checks: the lookup agrees with a plain line-by-
// line reading of the list, a hit leaves the position at a line start and
// is found again (wrapping around), a miss clears the record and keeps the
// position, every text ends within its field and carries no "|" or control
// byte, and rewriting on close puts the list's bytes back unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <tarvelle/agent_list.h>

#include "fuzz/fuzz_support.h"
#include "install/agent_list.h"
#include "platform/file_system.h"

namespace {

namespace platform = tarvelle::platform;
using tarvelle::fuzzing::Check;
using tarvelle::fuzzing::MemoryFilesContext;
using tarvelle::install::AgentList;
using tarvelle::install::FindInListImage;

constexpr char kDir[] = "C:\\LIST\\";
constexpr char kPath[] = "C:\\LIST\\WSAGENT.LST";

MemoryFilesContext& Context() {
  static MemoryFilesContext* fuzz = [] {
    auto* c = new MemoryFilesContext("C", true);
    c->fs.MakeDirectory("C:\\LIST");
    return c;
  }();
  return *fuzz;
}

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

bool SameNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Upper(a[i]) != Upper(b[i])) return false;
  }
  return true;
}

// Whether some line of the image is a line the lookup must find for name:
// lines end at CR, LF or CR LF; four non-empty fields, the fourth being all
// after the third comma.
bool ReferenceFinds(std::string_view image, std::string_view name) {
  size_t p = 0;
  while (p < image.size()) {
    size_t e = p;
    while (e < image.size() && image[e] != '\r' && image[e] != '\n') ++e;
    std::string_view line = image.substr(p, e - p);
    std::vector<size_t> commas;
    for (size_t i = 0; i < line.size() && commas.size() < 3; ++i) {
      if (line[i] == ',') commas.push_back(i);
    }
    if (commas.size() == 3 && commas[0] > 0 && commas[1] > commas[0] + 1 &&
        commas[2] > commas[1] + 1 && commas[2] + 1 < line.size() &&
        SameNoCase(line.substr(commas[0] + 1, commas[1] - commas[0] - 1), name)) {
      return true;
    }
    p = e;
    if (p < image.size() && image[p] == '\r') ++p;
    if (p < image.size() && image[p] == '\n') ++p;
    if (e == p) ++p;  // not reached: a line end always moves on
  }
  return false;
}

template <size_t N>
void CheckText(const char (&field)[N]) {
  size_t n = strnlen(field, N);
  Check(n < N);
  for (size_t i = 0; i < n; ++i) {
    auto u = static_cast<unsigned char>(field[i]);
    Check(field[i] != '|' && u >= 0x20 && u != 0x7F);
  }
}

void CheckRecord(const GETNAMEHDR& r) {
  CheckText(r.szNetworkName);
  CheckText(r.szNodeName);
  CheckText(r.szInstallName);
  CheckText(r.szInstallDir);
}

bool Empty(const GETNAMEHDR& r) {
  return !r.szNetworkName[0] && !r.szNodeName[0] && !r.szInstallName[0] && !r.szInstallDir[0];
}

bool AtLineStart(std::string_view image, size_t pos) {
  return pos == image.size() || (pos > 0 && (image[pos - 1] == '\r' || image[pos - 1] == '\n'));
}

std::string SafeName(std::string_view name) {
  std::string s(name.substr(0, 8));
  for (char& c : s) {
    auto u = static_cast<unsigned char>(c);
    if (c == '|' || u < 0x20 || u == 0x7F) c = '_';
  }
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  MemoryFilesContext& ctx = Context();
  const bool through_file = (data[0] & 1) != 0;
  const size_t name_length = std::min<size_t>(data[1] & 0x0F, size - 2);
  std::string name(reinterpret_cast<const char*>(data + 2), name_length);
  name = name.substr(0, strnlen(name.c_str(), name.size()));  // a C string
  std::string_view image(reinterpret_cast<const char*>(data + 2 + name_length),
                         size - 2 - name_length);
  const bool expected = ReferenceFinds(image, name);

  GETNAMEHDR rec;
  if (!through_file) {
    size_t start = image.empty() ? 0 : (data[0] >> 1) * 7 % (image.size() + 1);
    size_t pos = start;
    std::memset(&rec, 'x', sizeof rec);
    bool found = FindInListImage(image, &pos, name, &rec);
    Check(found == expected);
    CheckRecord(rec);
    if (!found) {
      Check(Empty(rec));
      Check(pos == 0 || AtLineStart(image, pos));
      Check(pos == start || start == image.size() || !AtLineStart(image, start));
      return 0;
    }
    Check(SameNoCase(rec.szNetworkName, SafeName(name)));
    Check(AtLineStart(image, pos));
    Check(FindInListImage(image, &pos, name, &rec));
    return 0;
  }

  std::unique_ptr<platform::File> f;
  Check(ctx.fs.Open(kPath, platform::OpenOptions::CreateWrite(), &f).ok());
  Check(f->Write(image.data(), image.size()).ok());
  Check(f->Close().ok());
  {
    AgentList list(kDir, "NET1", false, true);
    Check(list.loaded() == !image.empty());
    bool found = list.FindByNetworkName(name.c_str(), &rec);
    Check(found == expected);
    CheckRecord(rec);
    Check(found || Empty(rec));
    Check(list.FindByNetworkName(name.c_str(), &rec) == found);
  }
  // Rewritten on close: the same bytes, or no file for an empty list.
  std::string back;
  if (ctx.fs.Open(kPath, platform::OpenOptions::Read(), &f).ok()) {
    char buf[4096];
    size_t got = 0;
    while (f->Read(buf, sizeof buf, &got).ok() && got > 0) back.append(buf, got);
    f->Close();
    Check(back == image);
  } else {
    Check(image.empty());
  }
  return 0;
}
