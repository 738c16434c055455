// Files that agents and others put in place, of every kind a hostile or
// broken one could be, against every reader of them: nothing blocks, nothing
// costs more memory than its format can hold, agent files are never read
// through a symbolic link, and a refusal names the file.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <tarvelle/huge_mem_file.h>
#include <tarvelle/license_data.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "install/agent_list.h"
#include "metering/cross_ref.h"
#include "metering/meter_file.h"
#include "objects/host_services.h"
#include "platform/ini_file.h"
#include "platform/library_context.h"
#include "platform/machine_profile.h"
#include "platform/platform.h"
#include "platform/record_log.h"
#include "support/meter_file_helpers.h"

namespace tarvelle::metering {
namespace {

namespace fs = std::filesystem;
using platform::Status;

// What a reader made of its file.
struct Outcome {
  bool valid = false;   // it read the valid content planted for it
  std::string message;  // the refusal, when the reader gives one
};

struct Reader {
  const char* name;
  std::string file;   // host path below the test directory
  std::string valid;  // content it takes as valid
  uint64_t bound;     // the largest file it reads; 0: any, in bounded pieces
  bool follows_file;  // a link as the file is the administrator's, followed
  bool follows_dir;   // a link as its directory likewise
  std::string dos;    // the name its messages use ("" when it gives none)
  std::function<Outcome(const std::string& root)> read;
};

enum class Kind {
  kRegular,
  kFifo,
  kDevZero,
  kDevNull,
  kSparse,
  kHuge,
  kDirectory,
  kLinkOut,
  kLinkedDirectory
};

struct KindCase {
  Kind kind;
  const char* name;
};

constexpr KindCase kKinds[] = {
    {Kind::kRegular, "regular file"},
    {Kind::kFifo, "FIFO"},
    {Kind::kDevZero, "link to /dev/zero"},
    {Kind::kDevNull, "link to /dev/null"},
    {Kind::kSparse, "sparse 1 GiB file"},
    {Kind::kHuge, "file one byte over the bound"},
    {Kind::kDirectory, "directory"},
    {Kind::kLinkOut, "link out of the tree"},
    {Kind::kLinkedDirectory, "its directory a link out of the tree"},
};

const char kAgentDir[] = "F:\\TARVELLE\\WSAGENT\\WINUSER\\_ANN";

void WriteHost(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

// Fills path with n bytes of text, a megabyte at a time.
void WriteHuge(const std::string& path, uint64_t n) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  const std::string chunk(1 << 20, 'A');
  for (uint64_t left = n; left > 0;) {
    uint64_t step = std::min<uint64_t>(left, chunk.size());
    out.write(chunk.data(), static_cast<std::streamsize>(step));
    left -= step;
  }
}

// Puts a file of kind at the reader's path below root; the valid content
// lies outside the tree, in root/out, for the links to reach.
void Plant(const std::string& root, const Reader& r, Kind kind) {
  const fs::path file = root + "/" + r.file;
  const fs::path out = root + "/out";
  fs::create_directories(file.parent_path());
  fs::create_directories(out);
  WriteHost((out / file.filename()).string(), r.valid);
  switch (kind) {
    case Kind::kRegular:
      WriteHost(file.string(), r.valid);
      break;
    case Kind::kFifo:
      ASSERT_EQ(0, mkfifo(file.c_str(), 0644));
      break;
    case Kind::kDevZero:
      fs::create_symlink("/dev/zero", file);
      break;
    case Kind::kDevNull:
      fs::create_symlink("/dev/null", file);
      break;
    case Kind::kSparse: {
      WriteHost(file.string(), r.valid);
      ASSERT_EQ(0, truncate(file.c_str(), off_t{1} << 30));
      break;
    }
    case Kind::kHuge:
      WriteHuge(file.string(), (r.bound != 0 ? r.bound : 1 << 20) + 1);
      break;
    case Kind::kDirectory:
      fs::create_directories(file);
      break;
    case Kind::kLinkOut:
      fs::create_symlink(out / file.filename(), file);
      break;
    case Kind::kLinkedDirectory: {
      fs::remove_all(file.parent_path());
      fs::create_directory_symlink(out, file.parent_path());
      break;
    }
  }
}

// Runs fn, ending the whole test program when it does not return in time:
// a reader that blocks would otherwise hang the suite.
template <typename Fn>
auto WithinTimeLimit(const std::string& what, Fn fn) {
  auto result = std::async(std::launch::async, fn);
  if (result.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
    std::fprintf(stderr, "FAILED: %s did not return within 30 seconds\n", what.c_str());
    std::_Exit(1);
  }
  return result.get();
}

long MaxResidentKib() {
  struct rusage usage = {};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// A fresh tree for one case below base: drives C and F.
std::string NewRoot(const std::string& base, int n) {
  std::string root = base + "/" + std::to_string(n);
  fs::create_directories(root + "/c/WINDOWS");
  fs::create_directories(root + "/f/TARVELLE/WSAGENT/WINUSER/_ANN");
  return root;
}

std::vector<Reader> Readers() {
  auto with_platform = [](const std::string& root, const std::function<Outcome()>& fn) {
    platform::MachineProfile profile;
    profile.drives['C'] = root + "/c";
    profile.drives['F'] = root + "/f";
    platform::HostServices host(profile);
    platform::LibraryContext ctx(host.platform());
    platform::ScopedLibraryContext use(&ctx);
    return fn();
  };
  const std::string agent = "f/TARVELLE/WSAGENT/WINUSER/_ANN/";
  return {
      {"meter file", agent + "WSAGENT.MET", "\x01\x02\x03\x04", kMaxMeterFileBytes, false, false,
       std::string(kAgentDir) + "\\WSAGENT.MET",
       [=](const std::string& root) {
         return with_platform(root, [] {
           CHugeMemFile mem;
           Status s = LoadMeterFile(std::string(kAgentDir) + "\\WSAGENT.MET", &mem);
           return Outcome{s.ok() && mem.GetLength() == 4, s.ToString()};
         });
       }},
      {"cross-reference file", agent + "WSAGENT.CRF", "2F000000|PC7|\r\n", kMaxCrossRefBytes, false,
       false, "",
       [=](const std::string& root) {
         return with_platform(root, [] {
           CName n;
           n.AgentDir = kAgentDir;
           CStringDll name;
           n.CrossRef(0x7FFFFFFF, name);
           return Outcome{std::string(static_cast<LPCSTR>(name)) == "PC7", ""};
         });
       }},
      {"agent INI file", agent + "WSAGENT.INI", "[Control]\r\nNetworkName=_ANN\r\n",
       platform::kMaxIniBytes, false, false, "",
       [=](const std::string& root) {
         return with_platform(root, [] {
           char value[16];
           bool read =
               install::ReadAgentIniValue(std::string(kAgentDir) + "\\WSAGENT.INI", "Control",
                                          "NetworkName", "", value, sizeof value);
           return Outcome{read && std::string(value) == "_ANN", ""};
         });
       }},
      {"agent list", "f/TARVELLE/WSAGENT/WINUSER/WSAGENT.LST", "N,_EVIL,G,D\r\n",
       install::kMaxAgentListBytes, false, false, "",
       [=](const std::string& root) {
         return with_platform(root, [] {
           install::AgentList list("F:\\TARVELLE\\WSAGENT\\WINUSER", "NET1", false, false);
           GETNAMEHDR entry;
           return Outcome{list.FindByNetworkName("_EVIL", &entry), ""};
         });
       }},
      {"TARVELL.INI", "c/WINDOWS/TARVELL.INI", "[Tarvelle]\r\nProductDir=F:\\TARVELLE\r\n",
       platform::kMaxIniBytes, true, true, "C:\\WINDOWS\\TARVELL.INI",
       [=](const std::string& root) {
         return with_platform(root, [] {
           platform::IniFile ini;
           Status s =
               platform::IniFile::Load(platform::LibraryContext::Current().platform().file_system,
                                       "C:\\WINDOWS\\TARVELL.INI", &ini);
           return Outcome{ini.GetString("Tarvelle", "ProductDir", "") == "F:\\TARVELLE",
                          s.ToString()};
         });
       }},
      {"machine profile", "profile/machine.ini", "[Drives]\r\nF=/srv/f\r\n", platform::kMaxIniBytes,
       true, true, "machine.ini",
       [](const std::string& root) {
         platform::MachineProfile profile;
         Status s = platform::MachineProfile::LoadFile(root + "/profile/machine.ini", &profile);
         return Outcome{s.ok() && profile.drives['F'] == "/srv/f", s.ToString()};
       }},
      {"event log reader", "log/events.log", "valid\n", 0, true, true, "",
       [](const std::string& root) {
         platform::RecordLogReader reader(root + "/log/events.log");
         std::vector<std::string> records;
         Status s = reader.ReadNew(&records);
         return Outcome{records == std::vector<std::string>{"valid"}, s.ToString()};
       }},
      {"event log append", "log/events.log", "valid\n", 0, false, true, "events.log",
       [](const std::string& root) {
         Status s = platform::AppendRecord(root + "/log/events.log", "new");
         return Outcome{s.ok(), s.ToString()};
       }},
  };
}

// Whether the reader takes a file of kind as it is.
bool Accepted(const Reader& r, Kind kind) {
  switch (kind) {
    case Kind::kRegular:
      return true;
    case Kind::kLinkOut:
      return r.follows_file;
    case Kind::kLinkedDirectory:
      return r.follows_dir;
    default:
      return false;
  }
}

TEST(OutsideFilesTest, EveryKindOfFileAgainstEveryReader) {
  testing::HostDirectory base;
  ASSERT_FALSE(base.path().empty());
  int n = 0;
  for (const Reader& r : Readers()) {
    for (const KindCase& k : kKinds) {
      const std::string what = std::string(r.name) + ", " + k.name;
      SCOPED_TRACE(what);
      const std::string root = NewRoot(base.path(), ++n);
      Plant(root, r, k.kind);
      if (::testing::Test::HasFatalFailure()) return;
      const long before = MaxResidentKib();
      Outcome o = WithinTimeLimit(what, [&] { return r.read(root); });
      // Nothing read costs more than a small part of a sparse gigabyte.
      EXPECT_LT(MaxResidentKib() - before, 48 * 1024);
      const bool large = k.kind == Kind::kSparse || k.kind == Kind::kHuge;
      // A reader without a bound takes a large file in bounded pieces.
      if (large && r.bound == 0) {
        fs::remove_all(root);
        continue;
      }
      EXPECT_EQ(Accepted(r, k.kind), o.valid) << o.message;
      if (!Accepted(r, k.kind) && !r.dos.empty()) {
        EXPECT_NE(std::string::npos, o.message.find(r.dos)) << o.message;
      }
      // A link's target outside the tree is never written through.
      if (k.kind == Kind::kLinkOut || k.kind == Kind::kLinkedDirectory) {
        std::ifstream target(root + "/out/" + fs::path(r.file).filename().string(),
                             std::ios::binary);
        std::string content((std::istreambuf_iterator<char>(target)),
                            std::istreambuf_iterator<char>());
        if (!Accepted(r, k.kind)) {
          EXPECT_EQ(r.valid, content);
        }
      }
      fs::remove_all(root);
    }
  }
}

}  // namespace
}  // namespace tarvelle::metering
