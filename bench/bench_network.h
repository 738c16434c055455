// A generated network of user agents in the memory file system or in a host
// directory, for the benchmarks: thirty days of ten-minute flags per record,
// a working-day pattern from a fixed seed, and a database of the records'
// products.
#ifndef TARVELLE_BENCH_BENCH_NETWORK_H_
#define TARVELLE_BENCH_BENCH_NETWORK_H_

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <tarvelle/huge_mem_file.h>
#include <tarvelle/license_data.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "collection/agent_collection.h"
#include "platform/host_file_system.h"
#include "tests/support/test_platform.h"

namespace tarvelle::bench {

using tarvelle::metering::CollectAgentData;
using tarvelle::metering::CollectMode;
using tarvelle::platform::ScopedLibraryContext;
using tarvelle::testing::TestPlatform;
using Clock = std::chrono::steady_clock;

// 2023-11-14 13:39:59 UTC, a second before a slot boundary, and the next
// midnight: late enough that thirty days before stay after 1970.
inline constexpr int32_t kNow = 1699969199;
inline constexpr int32_t kEod = 1700006400;
inline constexpr uint32_t kSlots = 4320;  // thirty days of 600-second slots
inline constexpr int32_t kFileDate = 0x2F5A3C00;
inline constexpr char kProductDir[] = "F:\\TARVELLE";
inline constexpr char kUsers[] = "F:\\TARVELLE\\WSAGENT\\WINUSER";

inline std::string U16(unsigned v) {
  return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8 & 0xFF)};
}
inline std::string U32(uint32_t v) { return U16(v & 0xFFFF) + U16(v >> 16); }

// One agent record: thirty days of one-bit slots ending at kNow + 1, used in
// the working hours of working days, each slot with some chance.
inline std::string Record(const std::string& path, std::mt19937& random) {
  std::string r = U16(24 + static_cast<unsigned>(path.size()) + 1);
  r += U32(kFileDate) + U32(kNow + 1) + U32(600) + U32(0) + U32(0) + U32(0);
  r += path + std::string(1, '\0');
  std::string packed((kSlots + 7) / 8, '\0');
  std::bernoulli_distribution used(0.3);
  for (uint32_t i = 0; i < kSlots; ++i) {
    const int64_t t = kNow - 600 * static_cast<int64_t>(i);
    const int64_t hour = t / 3600 % 24, day = t / 86400 % 7;
    if (hour >= 8 && hour < 18 && day < 5 && used(random)) {
      packed[i / 8] = static_cast<char>(packed[i / 8] | (1 << (i % 8)));
    }
  }
  return r + U32(kSlots) + U32(kSlots) + std::string(1, '\x01') + packed;
}

// Where a network's files lie.
enum class Files { kMemory, kHost };

// A product directory with user agents whose records each name one of
// `products` products, and the database with those products, in a library
// context of its own that every member makes current while it runs. On the
// host, drive F: is a new directory below $TMPDIR (or /tmp), reached as the
// host's platform reaches files, removed with the network.
class Network {
 public:
  Network(int agents, int records, int products, Files files = Files::kMemory) : tp_("CF", kNow) {
    if (files == Files::kHost) MakeHostDrive();
    db_ = std::make_unique<CLicenseData>();
    db_->ProductDir = kProductDir;
    db_->ClientNetworkName = "NET1";
    for (const char* d : {"F:\\TARVELLE", "F:\\TARVELLE\\WSAGENT", kUsers}) {
      fs()->MakeDirectory(d);
    }
    std::mt19937 random(1995);
    for (int a = 0; a < agents; ++a) {
      char name[16];
      std::snprintf(name, sizeof name, "_A%04d", a);
      const std::string dir = std::string(kUsers) + "\\" + name;
      fs()->MakeDirectory(dir);
      WriteFile(dir + "\\WSAGENT.INI", std::string("[Control]\r\nInstallDir=") + kUsers +
                                           "\\\r\nInstallName=Sales\r\nNodeName=PC " +
                                           std::to_string(a) + "\r\nNetworkName=" + name + "\r\n");
      WriteFile(dir + "\\WSAGENT.CRF", "F0000|PC-" + std::to_string(a) + "|\r\n");
      std::string met = U32(kNow - 86400);
      for (int r = 0; r < records; ++r) {
        char path[32];
        std::snprintf(path, sizeof path, "C:\\APPS\\APP%03d.EXE", (a * records + r) % products);
        met += Record(path, random);
      }
      WriteFile(dir + "\\WSAGENT.MET", met);
      files_.push_back(dir + "\\WSAGENT.MET");
      files_.push_back(dir + "\\WSAGENT.CRF");
      if (host_fs_ != nullptr) {
        host_files_.push_back(HostPath(files_[files_.size() - 2]));
        host_files_.push_back(HostPath(files_.back()));
      }
      bytes_ += met.size();
    }
    for (int p = 0; p < products; ++p) {
      char description[32], file_name[32];
      std::snprintf(description, sizeof description, "Product %03d", p);
      std::snprintf(file_name, sizeof file_name, "APP%03d.EXE", p);
      CProduct* product = db_->Products.Add(description);
      product->Description = description;
      product->FileName = file_name;
    }
    Reset();
    Collect();  // builds the agent lists, which later runs only read
  }

  Network(const Network&) = delete;
  Network& operator=(const Network&) = delete;
  ~Network() {
    {
      ScopedLibraryContext use(context());  // the meters go back to its pool
      db_.reset();
    }
    if (!host_dir_.empty()) std::filesystem::remove_all(host_dir_);
  }

  // The products as reading the definitions leaves them.
  void Reset() {
    ScopedLibraryContext use(context());
    POSITION pos = db_->Products.GetStartPosition();
    while (pos != nullptr) {
      CStringDll key;
      CProduct* p = nullptr;
      db_->Products.GetNextAssoc(pos, key, p);
      p->Meters.RemoveAll();
      p->InUse.RemoveAll();
      p->Meter.Init("", 0, kEod - 720 * 3600, kEod, 720, 3600, 0, 0, 16);
    }
  }

  void Collect(CollectMode mode = CollectMode::kFull) {
    ScopedLibraryContext use(context());
    CollectAgentData(*db_, mode, "WSAGENT\\WINUSER", db_->UserNames);
  }

  // Opens and reads every agent file whole: in memory through the file
  // system, on the host with a plain open, read and close.
  size_t ReadFiles() {
    if (host_fs_ != nullptr) return ReadHostFiles();
    ScopedLibraryContext use(context());
    size_t total = 0;
    CHugeMemFile file(4096);
    for (const std::string& path : files_) {
      if (file.LoadFromFile(path.c_str())) total += file.GetLength();
    }
    return total;
  }

  // The per-name meters the last run left, one per agent and product.
  int PerNameMeters() {
    ScopedLibraryContext use(context());
    int n = 0;
    POSITION pos = db_->Products.GetStartPosition();
    while (pos != nullptr) {
      CStringDll key;
      CProduct* p = nullptr;
      db_->Products.GetNextAssoc(pos, key, p);
      n += p->Meters.GetCount();
    }
    return n;
  }

  int Names() const { return db_->UserNames.GetCount(); }
  platform::LibraryContext* context() {
    return host_context_ != nullptr ? host_context_.get() : &tp_.context;
  }
  CLicenseData& db() { return *db_; }
  TestPlatform& platform() { return tp_; }
  size_t bytes() const { return bytes_; }

 private:
  void MakeHostDrive() {
    const char* tmp = getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/tarvelle-bench-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) return;
    host_dir_ = pattern;
    platform::MachineProfile profile;
    profile.drives['F'] = host_dir_;
    host_fs_ = platform::NewHostFileSystem(profile);
    redirected_ = std::make_unique<platform::RedirectedFileSystem>(host_fs_.get(), &tp_.redirector);
    platform::Platform p = tp_.context.platform();
    p.file_system = redirected_.get();
    host_context_ = std::make_unique<platform::LibraryContext>(p);
  }
  platform::FileSystem* fs() { return context()->platform().file_system; }
  void WriteFile(const std::string& path, const std::string& content) {
    std::unique_ptr<platform::File> f;
    if (fs()->Open(path, platform::OpenOptions::CreateWrite(), &f).ok()) {
      f->Write(content.data(), content.size());
      f->Close();
    }
  }
  // The host path of a path on drive F:.
  std::string HostPath(const std::string& path) const {
    std::string host = host_dir_ + "/" + path.substr(3);
    for (char& c : host) c = c == '\\' ? '/' : c;
    return host;
  }
  size_t ReadHostFiles() {
    size_t total = 0;
    std::vector<char> buffer(64 * 1024);
    for (const std::string& path : host_files_) {
      const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) continue;
      for (ssize_t got; (got = read(fd, buffer.data(), buffer.size())) > 0;) {
        total += static_cast<size_t>(got);
      }
      close(fd);
    }
    return total;
  }

  TestPlatform tp_;
  std::string host_dir_;  // empty: the files are in memory
  std::unique_ptr<platform::FileSystem> host_fs_;
  std::unique_ptr<platform::FileSystem> redirected_;
  std::unique_ptr<platform::LibraryContext> host_context_;
  std::vector<std::string> host_files_;  // files_ as host paths
  std::unique_ptr<CLicenseData> db_;
  std::vector<std::string> files_;
  size_t bytes_ = 0;
};

inline double Seconds(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

}  // namespace tarvelle::bench

#endif  // TARVELLE_BENCH_BENCH_NETWORK_H_
