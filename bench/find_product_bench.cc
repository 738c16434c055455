// FindProduct over 10, 100 and 1,000 products against its floor: the same
// matching in map order done with strstr over definitions normalised once,
// with the path normalised per query in the same way. Each iteration looks
// up the same mix of paths (half of them match no product, so the whole map
// is walked). Compare FindProduct/N with Floor/N of the same run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <tarvelle/license_data.h>

#include "bench/bench_products.h"
#include "database/product_identification.h"
#include "platform/library_context.h"

namespace {

using tarvelle::platform::LibraryContext;
using tarvelle::platform::Text;

constexpr LONG kFileTime = 0x2F5A3C00;

const Text& CurrentText() {
  const Text* text = LibraryContext::Current().platform().text;
  return text != nullptr ? *text : *Text::Host();
}

struct Database {
  struct Entry {
    std::string definition;  // normalised once
    LONG from;
    LONG to;
    CProduct* product;
  };

  explicit Database(int n) {
    tarvelle::bench::AddNumberedProducts(db, n);
    char buf[64];
    for (int k = 0; k < 4; ++k) {
      int i = (k * 7 + 3) % n;
      std::snprintf(buf, sizeof buf, "C:\\APPS\\TOOLS\\APP%05d.EXE", i);
      paths.push_back(buf);
    }
    paths.push_back("C:\\WINDOWS\\SYSTEM\\NOTEPAD.EXE");
    paths.push_back("F:\\USERS\\ANN\\WORD\\WINWORD.EXE");
    paths.push_back("\\\\SERVER\\SYS\\PUBLIC\\LOGIN.EXE");
    paths.push_back("C:\\APPS\\TOOLS\\APP.EXE");

    const Text& text = CurrentText();
    for (int c = 0; c < 256; ++c) upper[c] = static_cast<char>(text.ToUpper(static_cast<char>(c)));
    POSITION pos = db.Products.GetStartPosition();
    while (pos != nullptr) {
      CStringDll key;
      CProduct* p = nullptr;
      db.Products.GetNextAssoc(pos, key, p);
      std::string definition(static_cast<LPCSTR>(p->FileName));
      text.Upper(definition.data());
      entries.push_back(
          {tarvelle::database::NormalizeForMatch(definition, text), p->DateFrom, p->DateTo, p});
    }
  }

  // The floor: the path normalised into a buffer, then one strstr per
  // product whose window holds the time.
  CProduct* FloorFind(const char* path, LONG t) const {
    char normal[264];
    char* w = normal;
    const char* p = path;
    while (*p == ':') ++p;
    if (*p != '\\') *w++ = '\\';
    char last = '\\';
    for (; *p != '\0'; ++p) {
      if (*p == ':') continue;
      last = *p;
      *w++ = upper[static_cast<unsigned char>(*p)];
    }
    if (last != '\\') *w++ = '\\';
    *w = '\0';
    for (const Entry& e : entries) {
      if (t < e.from || t > e.to) continue;
      if (std::strstr(normal, e.definition.c_str()) != nullptr) return e.product;
    }
    return nullptr;
  }

  CLicenseData db;
  std::vector<std::string> paths;
  std::vector<Entry> entries;  // in map order
  char upper[256];
};

Database& DatabaseOf(int n) {
  static std::map<int, std::unique_ptr<Database>> databases;
  std::unique_ptr<Database>& d = databases[n];
  if (d == nullptr) {
    d = std::make_unique<Database>(n);
    // Both sides must find the same products.
    for (const std::string& path : d->paths) {
      if (d->db.FindProduct(path.c_str(), kFileTime, "ANN", "PC1", nullptr) !=
          d->FloorFind(path.c_str(), kFileTime)) {
        std::fprintf(stderr, "FindProduct and the floor disagree on %s\n", path.c_str());
        std::abort();
      }
    }
  }
  return *d;
}

void BM_FindProduct(benchmark::State& state) {
  Database& d = DatabaseOf(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    for (const std::string& path : d.paths) {
      benchmark::DoNotOptimize(d.db.FindProduct(path.c_str(), kFileTime, "ANN", "PC1", nullptr));
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(d.paths.size()));
}

void BM_Floor(benchmark::State& state) {
  Database& d = DatabaseOf(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    for (const std::string& path : d.paths) {
      benchmark::DoNotOptimize(d.FloorFind(path.c_str(), kFileTime));
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(d.paths.size()));
}

// The request-line form, which parses and upper-cases the line first.
void BM_FindProductRequest(benchmark::State& state) {
  Database& d = DatabaseOf(static_cast<int>(state.range(0)));
  std::vector<std::string> requests;
  for (const std::string& path : d.paths) requests.push_back(path + "|2F5A3C00|ANN|PC1");
  for (auto _ : state) {
    for (const std::string& request : requests) {
      benchmark::DoNotOptimize(d.db.FindProduct(request.c_str(), nullptr));
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(requests.size()));
}

BENCHMARK(BM_FindProduct)->Arg(10)->Arg(100)->Arg(1000);
BENCHMARK(BM_Floor)->Arg(10)->Arg(100)->Arg(1000);
BENCHMARK(BM_FindProductRequest)->Arg(10)->Arg(100)->Arg(1000);

}  // namespace
