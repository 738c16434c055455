// FindProduct over 10, 100 and 1,000 products against its floor: the same
// matching in map order done with strstr over definitions normalised once,
// with the path normalised per query in the same way. Each iteration looks
// up the same mix of paths (half of them match no product, so the whole map
// is walked). Compare FindProduct/N with Floor/N of the same run.
//
// BM_FindProductScaling: the same mix of paths at 10 and at 1,000 products,
// in turn in the same run, and against the floor of an index lookup: one
// hash lookup per path of its file name among the 1,000 products' file
// names. Counters per lookup: ns_10, ns_1000, index_ns; ratio = ns_1000 /
// ns_10 and ratio_index = ns_1000 / index_ns.
//
// BM_FindProductGrowth: the same mix at 1,000, 10,000 and 65,535 products in
// turn. Counters per lookup: ns_1000, ns_10000, ns_65535; ratio = ns_65535 /
// ns_1000 and growth, the exponent e of the least-squares fit t ~ n^e.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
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

// The file name of a path, after its last backslash, in upper case.
std::string FileNameOf(const std::string& path, const char* upper) {
  std::string name = path.substr(path.rfind('\\') + 1);
  for (char& c : name) c = upper[static_cast<unsigned char>(c)];
  return name;
}

void BM_FindProductScaling(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  Database& few = DatabaseOf(10);
  Database& many = DatabaseOf(1000);
  // The floor's index: every product by its file name.
  std::unordered_map<std::string, CProduct*> by_name;
  for (const Database::Entry& e : many.entries) {
    std::string name = static_cast<LPCSTR>(e.product->FileName);
    by_name.emplace(FileNameOf(name, many.upper), e.product);
  }
  double t_few = 0, t_many = 0, t_index = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    for (const std::string& path : few.paths) {
      benchmark::DoNotOptimize(few.db.FindProduct(path.c_str(), kFileTime, "ANN", "PC1", nullptr));
    }
    auto t1 = Clock::now();
    for (const std::string& path : many.paths) {
      benchmark::DoNotOptimize(many.db.FindProduct(path.c_str(), kFileTime, "ANN", "PC1", nullptr));
    }
    auto t2 = Clock::now();
    for (const std::string& path : many.paths) {
      auto it = by_name.find(FileNameOf(path, many.upper));
      benchmark::DoNotOptimize(it == by_name.end() ? nullptr : it->second);
    }
    auto t3 = Clock::now();
    t_few += std::chrono::duration<double>(t1 - t0).count();
    t_many += std::chrono::duration<double>(t2 - t1).count();
    t_index += std::chrono::duration<double>(t3 - t2).count();
  }
  const double lookups =
      static_cast<double>(state.iterations()) * static_cast<double>(many.paths.size());
  state.counters["ns_10"] = benchmark::Counter(t_few * 1e9 / lookups);
  state.counters["ns_1000"] = benchmark::Counter(t_many * 1e9 / lookups);
  state.counters["index_ns"] = benchmark::Counter(t_index * 1e9 / lookups);
  state.counters["ratio"] = benchmark::Counter(t_many / t_few);
  state.counters["ratio_index"] = benchmark::Counter(t_many / t_index);
}
BENCHMARK(BM_FindProductScaling);

void BM_FindProductGrowth(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  const int sizes[] = {1000, 10000, 65535};
  Database* dbs[] = {&DatabaseOf(sizes[0]), &DatabaseOf(sizes[1]), &DatabaseOf(sizes[2])};
  double t[3] = {0, 0, 0};
  for (auto _ : state) {
    for (int k = 0; k < 3; ++k) {
      auto t0 = Clock::now();
      for (const std::string& path : dbs[k]->paths) {
        benchmark::DoNotOptimize(
            dbs[k]->db.FindProduct(path.c_str(), kFileTime, "ANN", "PC1", nullptr));
      }
      t[k] += std::chrono::duration<double>(Clock::now() - t0).count();
    }
  }
  const double lookups =
      static_cast<double>(state.iterations()) * static_cast<double>(dbs[0]->paths.size());
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (int k = 0; k < 3; ++k) {
    const double x = std::log(sizes[k]), y = std::log(t[k]);
    sx += x;
    sy += y;
    sxx += x * x;
    sxy += x * y;
    state.counters["ns_" + std::to_string(sizes[k])] = benchmark::Counter(t[k] * 1e9 / lookups);
  }
  state.counters["ratio"] = benchmark::Counter(t[2] / t[0]);
  state.counters["growth"] = benchmark::Counter((3 * sxy - sx * sy) / (3 * sxx - sx * sx));
}
BENCHMARK(BM_FindProductGrowth);

BENCHMARK(BM_FindProduct)->Arg(10)->Arg(100)->Arg(1000);
BENCHMARK(BM_Floor)->Arg(10)->Arg(100)->Arg(1000);
BENCHMARK(BM_FindProductRequest)->Arg(10)->Arg(100)->Arg(1000);

}  // namespace
