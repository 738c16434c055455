// The collection's fast paths against the ways they replace, on random
// networks: keeping a record's first load against loading it again for
// every product it reaches, and reading the agents' files ahead on reader
// threads against reading each when it is reached, on a real host
// directory. Everything a run leaves must be the same: names, groups and
// locations, running users, per-name and summary meters byte for byte and
// in map order, the last uses, the events, the progress and its problems,
// and the agents' files as rewritten.
#include <gtest/gtest.h>

#include <tarvelle/huge_mem_file.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "collection/agent_collection.h"
#include "collection/collection_settings.h"
#include "platform/host_file_system.h"
#include "platform/library_context.h"
#include "support/file_system_helpers.h"
#include "support/meter_file_helpers.h"
#include "support/test_platform.h"

namespace tarvelle::metering {
namespace {

using platform::FileSystem;
using platform::LibraryContext;
using testing::TestPlatform;
using testing::U16;
using testing::U32;

constexpr int32_t kNow = 999599;  // a second before a 600-second boundary
constexpr int32_t kEod = 1036800;
constexpr int32_t kDay = 86400;
constexpr int32_t kFileDate = 0x2F5A3C00;

// A record of a day of one-bit 600-second slots, each set with chance used.
std::string Record(const std::string& path, int32_t file_date, int32_t end, int32_t state,
                   double used, std::mt19937& random) {
  constexpr uint32_t kCount = 144;
  std::string r = U16(24 + static_cast<unsigned>(path.size()) + 1);
  r += U32(static_cast<uint32_t>(file_date)) + U32(static_cast<uint32_t>(end)) + U32(600) + U32(0) +
       U32(0) + U32(static_cast<uint32_t>(state));
  r += path + std::string(1, '\0');
  std::string packed((kCount + 7) / 8, '\0');
  std::bernoulli_distribution set(used);
  for (uint32_t i = 0; i < kCount; ++i) {
    if (set(random)) packed[i / 8] = static_cast<char>(packed[i / 8] | 1 << (i % 8));
  }
  return r + U32(kCount) + U32(kCount) + std::string(1, '\x01') + packed;
}

void MakeDirectories(FileSystem* fs, const std::string& path) {
  for (size_t at = path.find('\\', 3);; at = path.find('\\', at + 1)) {
    const std::string prefix = path.substr(0, at);
    if (prefix.size() > 3) fs->MakeDirectory(prefix);
    if (at == std::string::npos) break;
  }
}

void Write(FileSystem* fs, const std::string& path, const std::string& content) {
  MakeDirectories(fs, path.substr(0, path.rfind('\\')));
  ASSERT_TRUE(testing::WriteWhole(fs, path, content).ok()) << path;
}

// A network drawn from seed: user and computer agents, some installed
// outside their kind's directory, one whose meter file is a directory, two
// directories that are no agents;
// records of known and unknown programs, some in lower case, some of a
// program that two products' definitions reach, some without a file date
// (which alone reach one product's date window), some used now, some old
// enough for the not-used event. Returns the agents' meter files.
std::vector<std::string> Build(FileSystem* fs, CLicenseData& db, unsigned seed) {
  std::mt19937 random(seed);
  db.ProductDir = "F:\\PD";
  db.ClientNetworkName = "NET1";
  db.UnusedDays = 3;
  for (int p = 0; p < 12; ++p) {
    char name[32];
    std::snprintf(name, sizeof name, "APP%02d.EXE", p);
    CProduct* product = db.Products.Add(name);
    product->Description = name;
    product->FileName = name;
    product->Meter.Init("", 0, kEod - 720 * 3600, kEod, 720, 3600, 0, 0, 16);
    if (p % 3 == 0) {
      product->EventOverride = product->EventMask = 0x0008;
      product->UnusedDays = 2;
    }
    // A window that only the undated records' product strings reach.
    if (p == 5) product->DateFrom = kFileDate + 1;
  }
  for (const char* suite : {"SUITE\\APP01.EXE", "SUITE\\APP02.EXE"}) {
    CProduct* product = db.Products.Add(suite);
    product->FileName = suite;
    product->Meter.Init("", 0, kEod - 720 * 3600, kEod, 720, 3600, 0, 0, 16);
  }
  std::vector<std::string> files;
  std::uniform_int_distribution<int> records(0, 8), program(0, 15), state(0, 3), age(0, 5);
  std::bernoulli_distribution elsewhere(0.2), undated(0.15), now(0.4);
  // Made in no order of their names: a host lists small directories in the
  // order their entries were made.
  std::vector<int> order(40);
  for (int a = 0; a < 40; ++a) order[static_cast<size_t>(a)] = a;
  std::shuffle(order.begin(), order.end(), random);
  for (int a : order) {
    const bool user = a % 5 != 0;
    char name[16];
    std::snprintf(name, sizeof name, user ? "_U%02d" : "PC%02d", a);
    const std::string kind = std::string("F:\\PD\\WSAGENT\\") + (user ? "WINUSER" : "WINAGENT");
    const std::string install = elsewhere(random) ? std::string("F:\\ELSE\\") : kind + "\\";
    Write(fs, kind + "\\" + name + "\\WSAGENT.INI",
          "[Control]\r\nInstallDir=" + install + "\r\nInstallName=G" + std::to_string(a % 3) +
              "\r\nNodeName=PC " + std::to_string(a) + "\r\nNetworkName=" + name + "\r\n");
    const std::string dir = install + name;
    MakeDirectories(fs, dir);
    Write(fs, dir + "\\WSAGENT.CRF", "F0000|PC-" + std::to_string(a) + "|\r\n");
    files.push_back(dir + "\\WSAGENT.MET");
    if (a == 7) {  // no regular file: a problem told, the others collected
      fs->MakeDirectory(files.back());
      continue;
    }
    std::string met = U32(kNow - kDay);
    for (int r = records(random); r > 0; --r) {
      const int p = program(random);
      char path[40];
      if (p < 12) {
        std::snprintf(path, sizeof path, "C:\\APPS\\APP%02d.EXE", p);
      } else if (p < 14) {
        std::snprintf(path, sizeof path, "C:\\SUITE\\APP0%d.EXE", p - 11);
      } else {
        std::snprintf(path, sizeof path, "C:\\OTHER\\X%d.EXE", p);
      }
      std::string text = path;
      if (r % 3 == 0) {  // some agents write their paths in lower case
        for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      }
      int32_t file_date = kFileDate;
      if (undated(random)) {
        text += ">=1995 03/14";
        file_date = 0;
      }
      const int32_t end = now(random) ? kNow + 1 : kNow - age(random) * kDay;
      met += Record(text, file_date, end, state(random), 0.3, random);
    }
    Write(fs, files.back(), met);
  }
  // No agents: a directory without WSAGENT.INI, one where it is a directory.
  MakeDirectories(fs, "F:\\PD\\WSAGENT\\WINUSER\\_NOINI");
  MakeDirectories(fs, "F:\\PD\\WSAGENT\\WINUSER\\_DIRINI\\WSAGENT.INI");
  return files;
}

std::string Hex(const std::string& bytes) {
  std::string out;
  char b[3];
  for (unsigned char c : bytes) {
    std::snprintf(b, sizeof b, "%02X", c);
    out += b;
  }
  return out;
}

std::string Saved(CMeterData& m) {
  CHugeMemFile bytes;
  if (!m.Save(bytes)) return "<unsaved>";
  return Hex(std::string(reinterpret_cast<const char*>(bytes.GetData()), bytes.GetLength()));
}

template <class T, class Fn>
void Each(const CTypedStringMap<T>& map, Fn fn) {
  POSITION pos = map.GetStartPosition();
  while (pos != nullptr) {
    CStringDll key;
    T* value = nullptr;
    map.GetNextAssoc(pos, key, value);
    fn(std::string(static_cast<LPCSTR>(key)), value);
  }
}

// All that the runs left in db and the files, in the maps' own order.
std::string Snapshot(CLicenseData& db, FileSystem* fs, const std::vector<std::string>& files) {
  std::string out;
  auto names = [&](const char* title, const CMapStringToNameInfo& map) {
    out += title;
    Each(map, [&](const std::string& key, CName* n) {
      out += " " + key + "=" + static_cast<LPCSTR>(n->DisplayName) + "/" +
             static_cast<LPCSTR>(n->GroupName) + "/" + static_cast<LPCSTR>(n->AgentDir);
    });
    out += "\n";
  };
  names("users", db.UserNames);
  names("computers", db.ComputerNames);
  names("locations", db.InstallNames);
  Each(db.Groups, [&](const std::string& key, CGroup* g) {
    out += "group " + key + ":";
    Each(g->Members, [&](const std::string& member, CGroupUser*) { out += " " + member; });
    out += "\n";
  });
  Each(db.Products, [&](const std::string& key, CProduct* p) {
    out += "product " + key + " summary " + Saved(p->Meter) + "\n";
    Each(p->Meters, [&](const std::string& name, CMeterData* m) {
      out += "  meter " + name + " " + Saved(*m) + "\n";
    });
    Each(p->InUse, [&](const std::string& name, CUser* u) {
      out += "  in use " + name + " " + std::to_string(u->Start) + " " +
             std::to_string(u->LastSeen) + " " + static_cast<LPCSTR>(u->Program) + "\n";
    });
  });
  for (const auto& [product, by_name] : LastUses(db)) {
    for (const auto& [name, use] : by_name) {
      out += "last use " + product + " " + name + " " + std::to_string(use.time) +
             (use.before ? " before\n" : "\n");
    }
  }
  for (const std::string& f : files) out += f + " " + Hex(testing::ReadWhole(fs, f)) + "\n";
  return out;
}

// Full and refresh runs of both kinds over the network of seed in the
// current library context; the snapshot after each run, with the events
// and the progress reports.
std::string Runs(TestPlatform& tp, FileSystem* fs, unsigned seed) {
  tp.clock.Set(kNow);
  CLicenseData db;
  const std::vector<std::string> files = Build(fs, db, seed);
  std::string out;
  const auto receiver = [&out, &tp](HWND, UINT, platform::WPARAM w, platform::LPARAM l) {
    out += "event " + std::to_string(w);
    if (void* text = tp.global_blocks.Lock(platform::LOWORD(l))) {
      out += std::string(" ") + static_cast<const char*>(text);
      tp.global_blocks.Unlock(platform::LOWORD(l));
    }
    out += "\n";
    return platform::LRESULT{0};
  };
  tp.messages.AddReceiver(nullptr, receiver);
  ScopedCollectionProgress progress([&out](const CollectionProgress& p) {
    out += "progress " + std::to_string(p.done) + "/" + std::to_string(p.found) +
           (p.problem != nullptr ? std::string(" ") + p.problem : std::string()) + "\n";
  });
  const struct {
    CollectMode mode;
    const char* kind;
  } runs[] = {{CollectMode::kFull, "WINAGENT"},
              {CollectMode::kFull, "WINUSER"},
              {CollectMode::kRefresh, "WINUSER"},
              {CollectMode::kFull, "WINUSER"}};
  for (const auto& run : runs) {
    CollectAgentData(db, run.mode, (std::string("WSAGENT\\") + run.kind).c_str(),
                     std::string(run.kind) == "WINUSER" ? db.UserNames : db.ComputerNames);
    out += Snapshot(db, fs, files);
  }
  return out;
}

// Keeping a record's first load, keeping the matches of the product strings
// a run has seen, and scanning the slots of the current-use test word by
// word, against loading, matching and reading every record anew.
TEST(CollectionFastPathTest, KeptLoadsAndMatchesGiveWhatRedoingThemGave) {
  const struct {
    bool reload, match_each, each_step;
  } ways[] = {{true, true, true},
              {false, true, true},
              {true, false, true},
              {true, true, false},
              {false, false, false}};
  for (unsigned seed = 1; seed <= 6; ++seed) {
    std::string slow;
    for (const auto& way : ways) {
      TestPlatform tp;
      CollectionSettings& settings = LibraryContext::Current().Get<CollectionSettings>();
      settings.reload_records = way.reload;
      settings.match_each_record = way.match_each;
      settings.read_each_step = way.each_step;
      const std::string got = Runs(tp, &tp.redirected_fs, seed);
      if (slow.empty()) {
        slow = got;
        ASSERT_NE(std::string::npos, slow.find("event ")) << "seed " << seed << ": no event";
      } else {
        EXPECT_EQ(slow, got) << "seed " << seed << ", reload " << way.reload << ", match each "
                             << way.match_each << ", each step " << way.each_step;
      }
    }
  }
}

// The network in a host directory as drive F:, in a library context whose
// collection reads ahead with threads readers (0: not at all).
std::string HostRuns(unsigned seed, int threads) {
  TestPlatform tp;
  testing::TempDir dir;
  platform::MachineProfile profile;
  profile.drives['F'] = dir.path();
  std::unique_ptr<FileSystem> host = platform::NewHostFileSystem(profile);
  platform::Platform p = tp.context.platform();
  p.file_system = host.get();
  LibraryContext context(p);
  platform::ScopedLibraryContext use(&context);
  context.Get<CollectionSettings>().reader_threads = threads;
  return Runs(tp, host.get(), seed);
}

// The lines of a snapshot that hold last uses: a table that does not depend
// on the order the agents come in.
std::string LastUseLines(const std::string& snapshot) {
  std::string out;
  for (size_t at = 0; at < snapshot.size();) {
    const size_t end = snapshot.find('\n', at);
    const std::string line = snapshot.substr(at, end - at);
    if (line.rfind("last use ", 0) == 0 || line.rfind("product ", 0) == 0) out += line + "\n";
    at = end == std::string::npos ? snapshot.size() : end + 1;
  }
  return out;
}

TEST(CollectionFastPathTest, ReadingAheadOnTheHostGivesWhatReadingInTurnGave) {
  for (unsigned seed = 1; seed <= 4; ++seed) {
    const std::string in_turn = HostRuns(seed, 0);
    ASSERT_NE(std::string::npos, in_turn.find("could not read")) << "seed " << seed;
    // The host lists agents in its own order, memory by name: the last uses
    // and the summary meters are the same.
    std::string in_memory;
    {
      TestPlatform tp;
      in_memory = Runs(tp, &tp.redirected_fs, seed);
    }
    EXPECT_EQ(LastUseLines(in_memory), LastUseLines(in_turn)) << "seed " << seed;
    for (int threads : {1, 3}) {
      EXPECT_EQ(in_turn, HostRuns(seed, threads)) << "seed " << seed << ", " << threads;
    }
  }
}

}  // namespace
}  // namespace tarvelle::metering
