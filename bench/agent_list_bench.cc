// FindByNetworkName over a list of 10,000 agents, looked up in list order
// (each lookup finds its line at once), against reading the list's bytes
// once line by line. Both report bytes per second over the same list: the
// ratio of ReadListOnce to FindInListOrder is the cost of all 10,000 lookups
// in units of one pass over the list.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <tarvelle/agent_list.h>

#include "install/agent_list.h"
#include "platform/library_context.h"
#include "platform/memory.h"
#include "platform/testing/mem_file_system.h"
#include "platform/text.h"

namespace {

namespace platform = tarvelle::platform;
using tarvelle::install::AgentList;

constexpr int kAgents = 10000;

// A list file of kAgents lines in a file system in memory, and the list
// object that read it. Built once; the lookups need no platform.
struct ListFixture {
  ListFixture()
      : fs("F", nullptr), text(platform::Text::Create(1252, "en_US")), context(MakePlatform()) {
    char line[160];
    for (int i = 0; i < kAgents; ++i) {
      std::snprintf(line, sizeof line,
                    "%s,%s%07d,Group %d,\\\\NET1\\\\F:\\TARVELLE\\WSAGENT\\%s\\\r\n",
                    i % 2 ? "Workstation" : "PC Sales", i % 2 ? "_" : "P", i, i % 7,
                    i % 2 ? "WINUSER" : "WINAGENT");
      image += line;
      std::snprintf(line, sizeof line, "%s%07d", i % 2 ? "_" : "P", i);
      names.push_back(line);
    }
    platform::ScopedLibraryContext use(&context);
    fs.MakeDirectory("F:\\LIST");
    std::unique_ptr<platform::File> f;
    if (!fs.Open("F:\\LIST\\WSAGENT.LST", platform::OpenOptions::CreateWrite(), &f).ok() ||
        !f->Write(image.data(), image.size()).ok() || !f->Close().ok()) {
      std::abort();
    }
    list = std::make_unique<AgentList>("F:\\LIST", "NET1", false, false);
    GETNAMEHDR rec;
    for (const std::string& name : names) {
      if (!list->FindByNetworkName(name.c_str(), &rec)) {
        std::fprintf(stderr, "%s is not found\n", name.c_str());
        std::abort();
      }
    }
  }
  platform::Platform MakePlatform() {
    platform::Platform p;
    p.file_system = &fs;
    p.text = text.get();
    p.memory = platform::Memory::Host();  // the list's image is freed through any context
    return p;
  }

  platform::MemFileSystem fs;
  std::unique_ptr<platform::Text> text;
  platform::LibraryContext context;
  std::string image;
  std::vector<std::string> names;  // in list order
  std::unique_ptr<AgentList> list;
};

ListFixture& Fixture() {
  static ListFixture* fixture = new ListFixture;
  return *fixture;
}

void BM_FindInListOrder(benchmark::State& state) {
  ListFixture& f = Fixture();
  GETNAMEHDR rec;
  for (auto _ : state) {
    for (const std::string& name : f.names) {
      benchmark::DoNotOptimize(f.list->FindByNetworkName(name.c_str(), &rec));
    }
  }
  state.SetItemsProcessed(state.iterations() * kAgents);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(f.image.size()));
}

// The floor: every line end of the list found once.
void BM_ReadListOnce(benchmark::State& state) {
  ListFixture& f = Fixture();
  for (auto _ : state) {
    const char* p = f.image.data();
    const char* end = p + f.image.size();
    size_t lines = 0;
    while (const void* cr = std::memchr(p, '\r', static_cast<size_t>(end - p))) {
      p = static_cast<const char*>(cr) + 1;
      ++lines;
    }
    benchmark::DoNotOptimize(lines);
  }
  state.SetItemsProcessed(state.iterations() * kAgents);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(f.image.size()));
}

BENCHMARK(BM_FindInListOrder);
BENCHMARK(BM_ReadListOnce);

}  // namespace
