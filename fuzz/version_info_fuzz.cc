// Feeds arbitrary bytes to the version resource reader. The first byte picks
// the route: bit 0 set, the rest is a version resource for
// ParseVersionResource (bit 1: the 32-bit form; bit 2: code page 932, else
// 1252); bit 0 clear, the rest is an executable read with ReadVersionInfo
// from the memory file system, once whole and once in reads of the size the
// second byte gives. Checks: the reader reports only OK, NotFound or
// InvalidArgument; both readings of a file agree; every text is within the
// resource's bounds and holds no NUL; every string is found again by its
// path, with the value of the first string of its key in the first table of
// its name.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "platform/testing/fault_file_system.h"
#include "platform/testing/fault_injector.h"
#include "platform/testing/mem_file_system.h"
#include "ui/version_info.h"

namespace {

using tarvelle::platform::FaultInjectionFileSystem;
using tarvelle::platform::FaultInjector;
using tarvelle::platform::File;
using tarvelle::platform::kMaxVersionResource;
using tarvelle::platform::MemFileSystem;
using tarvelle::platform::OpenOptions;
using tarvelle::platform::Status;
using tarvelle::platform::VersionInfo;

using tarvelle::fuzzing::Check;

struct FuzzFiles {
  FuzzFiles() : fault_fs(&mem_fs, &faults) {}
  MemFileSystem mem_fs{"C"};
  FaultInjector faults;
  FaultInjectionFileSystem fault_fs;
};

FuzzFiles& Files() {
  static FuzzFiles* files = new FuzzFiles;
  return *files;
}

bool SameNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

void CheckResult(const Status& s, const VersionInfo& info) {
  Check(s.ok() || s.IsNotFound() || s.code() == Status::Code::kInvalidArgument);
  if (!s.ok()) {
    Check(info.tables.empty());
    return;
  }
  for (const auto& t : info.tables) {
    Check(t.key.size() <= kMaxVersionResource && t.key.find('\0') == std::string::npos);
    for (const auto& str : t.strings) {
      Check(str.key.size() <= kMaxVersionResource && str.key.find('\0') == std::string::npos);
      Check(str.value.size() <= kMaxVersionResource && str.value.find('\0') == std::string::npos);
      if (t.key.find('\\') != std::string::npos || str.key.find('\\') != std::string::npos)
        continue;
      // The lookup finds the first table of that name that has the key.
      std::string expected;
      bool found = false;
      for (const auto& t2 : info.tables) {
        if (!SameNoCase(t2.key, t.key)) continue;
        for (const auto& s2 : t2.strings) {
          if (SameNoCase(s2.key, str.key)) {
            expected = s2.value;
            found = true;
            break;
          }
        }
        if (found) break;
      }
      std::string value;
      Check(info.QueryString("\\StringFileInfo\\" + t.key + "\\" + str.key, &value));
      Check(value == expected);
    }
  }
}

bool Same(const VersionInfo& a, const VersionInfo& b) {
  if (a.tables.size() != b.tables.size()) return false;
  for (size_t i = 0; i < a.tables.size(); ++i) {
    if (a.tables[i].key != b.tables[i].key) return false;
    if (a.tables[i].strings.size() != b.tables[i].strings.size()) return false;
    for (size_t j = 0; j < a.tables[i].strings.size(); ++j) {
      if (a.tables[i].strings[j].key != b.tables[i].strings[j].key ||
          a.tables[i].strings[j].value != b.tables[i].strings[j].value) {
        return false;
      }
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint8_t mode = data[0];
  const std::string_view rest(reinterpret_cast<const char*>(data) + 2, size - 2);
  if (mode & 1) {
    VersionInfo info;
    Status s = tarvelle::platform::ParseVersionResource(rest, (mode & 2) != 0,
                                                        (mode & 4) ? 932 : 1252, &info);
    CheckResult(s, info);
    return 0;
  }
  FuzzFiles& files = Files();
  {
    std::unique_ptr<File> f;
    Check(files.mem_fs.Open("C:\\APP.EXE", OpenOptions::CreateWrite(), &f).ok());
    Check(f->Write(rest.data(), rest.size()).ok());
    Check(f->Close().ok());
  }
  VersionInfo whole, pieces;
  files.fault_fs.SetShortReads(0);
  Status s1 = tarvelle::platform::ReadVersionInfo(&files.fault_fs, "C:\\APP.EXE", 1252, &whole);
  CheckResult(s1, whole);
  files.fault_fs.SetShortReads(data[1] == 0 ? 1 : data[1]);
  Status s2 = tarvelle::platform::ReadVersionInfo(&files.fault_fs, "C:\\APP.EXE", 1252, &pieces);
  files.fault_fs.SetShortReads(0);
  Check(s1.code() == s2.code() && Same(whole, pieces));
  return 0;
}
