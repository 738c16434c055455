// UpdateLicense through the automation object's Invoke, as the batch engine
// calls it, against its floor in the same run: FindProduct alone over the
// same request lines on the same database, every match walked as
// UpdateLicense walks them. Each iteration times one pass of each over a mix
// of request lines (half of them match no product, so the whole map is
// walked); counters give the calls per second of both and their ratio.
//
//   UpdateLicense/N         the users are running: no event is raised
//   UpdateRelease/N         a start and a close for every match, broadcast
//                           to no receiver (delivery is switched off)
//   UpdateLicenseByName/N   the engine's name lookup before every call
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <tarvelle/license_data.h>

#include "automation/license_edit.h"
#include "automation/license_edit_names.h"
#include "bench/bench_products.h"
#include "database/definition_file.h"
#include "objects/com.h"
#include "platform/global_blocks.h"
#include "platform/library_context.h"
#include "platform/testing/manual_clock.h"
#include "platform/testing/mem_file_system.h"
#include "platform/window_messages.h"

namespace {

using namespace tarvelle::platform;
using Clock = std::chrono::steady_clock;

// A main database of n products in memory, and the automation object on it.
struct Fixture {
  explicit Fixture(int n)
      : clock(0x2F5A3C00),
        fs("CF", &clock),
        text(Text::Create(1252, "en_US")),
        blocks(Memory::Host()),
        context(MakePlatform()) {
    ScopedLibraryContext use(&context);
    fs.MakeDirectory("C:\\WINDOWS");
    fs.MakeDirectory("F:\\TARVELLE");
    Write("C:\\WINDOWS\\TARVELL.INI", "[Tarvelle]\r\nProductDir=F:\\TARVELLE\r\n");
    {
      CLicenseData db;
      tarvelle::bench::AddNumberedProducts(db, n);
      if (!tarvelle::database::WriteDefinitionFile(db, "F:\\TARVELLE\\TARVELL.PDT", false)) {
        std::abort();
      }
    }
    char line[128];
    for (int k = 0; k < 4; ++k) {
      std::snprintf(line, sizeof line, "C:\\APPS\\TOOLS\\APP%05d.EXE|2F5A3C00|PC%d|_USER%d",
                    (k * 7 + 3) % n, k, k);
      requests.push_back(line);
    }
    for (const char* path :
         {"C:\\WINDOWS\\SYSTEM\\NOTEPAD.EXE", "F:\\USERS\\ANN\\WORD\\WINWORD.EXE",
          "\\\\SERVER\\SYS\\PUBLIC\\LOGIN.EXE", "C:\\APPS\\TOOLS\\APP.EXE"}) {
      requests.push_back(std::string(path) + "|2F5A3C00|PC9|_ANN");
    }

    IClassFactory* factory = nullptr;
    if (FAILED(DllGetClassObject(tarvelle::runtime::kLicenseEditClsid, IID_IClassFactory,
                                 reinterpret_cast<void**>(&factory))) ||
        FAILED(factory->CreateInstance(nullptr, IID_IDispatch, reinterpret_cast<void**>(&edit)))) {
      std::abort();
    }
    factory->Release();
    db = static_cast<CLicenseEdit*>(edit)->database();
    if (db->Products.GetCount() != n) std::abort();
  }

  Platform MakePlatform() {
    Platform p;
    p.file_system = &fs;
    p.clock = &clock;
    p.text = text.get();
    p.memory = Memory::Host();
    p.profile = &profile;
    p.messages = &messages;
    p.global_blocks = &blocks;
    return p;
  }

  void Write(const char* path, const std::string& content) {
    std::unique_ptr<File> f;
    if (!fs.Open(path, OpenOptions::CreateWrite(), &f).ok() ||
        !f->Write(content.data(), content.size()).ok() || !f->Close().ok()) {
      std::abort();
    }
  }

  // One call of member with the request as the engine makes it; the reply
  // is checked against the floor's finding.
  bool Call(DISPID id, const std::string& request, bool expect_match) {
    VARIANT arg;
    VariantInit(&arg);
    arg.vt = VT_BSTR;
    arg.bstrVal = SysAllocStringLen(request.data(), static_cast<UINT>(request.size()));
    DISPPARAMS params = {&arg, nullptr, 1, 0};
    VARIANT result;
    VariantInit(&result);
    EXCEPINFO exception{};
    UINT arg_error = 0;
    HRESULT hr = edit->Invoke(id, GUID_NULL, LOCALE_SYSTEM_DEFAULT, DISPATCH_METHOD, &params,
                              &result, &exception, &arg_error);
    bool ok = SUCCEEDED(hr) && result.vt == VT_BSTR && (result.bstrVal[0] == 'Y') == expect_match;
    VariantClear(&result);
    VariantClear(&arg);
    return ok;
  }

  // The floor: every product that matches the request, found by FindProduct.
  int Matches(const std::string& request) {
    int n = 0;
    for (CProduct* p = db->FindProduct(request.c_str(), nullptr); p != nullptr;
         p = db->FindProduct(request.c_str(), p)) {
      benchmark::DoNotOptimize(p);
      ++n;
    }
    return n;
  }

  ManualClock clock;
  MemFileSystem fs;
  std::unique_ptr<Text> text;
  MachineProfile profile;
  WindowMessages messages;
  GlobalBlocks blocks;
  LibraryContext context;
  std::vector<std::string> requests;
  IDispatch* edit = nullptr;
  CLicenseData* db = nullptr;
};

Fixture& FixtureOf(int n) {
  // Kept to the end of the process, as the object holds the database.
  static auto* fixtures = new std::map<int, std::unique_ptr<Fixture>>;
  std::unique_ptr<Fixture>& f = (*fixtures)[n];
  if (f == nullptr) f = std::make_unique<Fixture>(n);
  return *f;
}

// Times pass (the object) and the FindProduct floor over the same requests
// in each iteration; the iteration's time is that of pass.
template <class Pass>
void RunAgainstFloor(benchmark::State& state, Fixture& f, int calls_per_pass, Pass pass) {
  ScopedLibraryContext use(&f.context);
  std::vector<bool> match;
  for (const std::string& r : f.requests) match.push_back(f.Matches(r) > 0);
  double op_seconds = 0, floor_seconds = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    if (!pass(match)) {
      state.SkipWithError("a reply disagrees with FindProduct");
      break;
    }
    auto t1 = Clock::now();
    for (const std::string& r : f.requests) benchmark::DoNotOptimize(f.Matches(r));
    auto t2 = Clock::now();
    const double op = std::chrono::duration<double>(t1 - t0).count();
    state.SetIterationTime(op);
    op_seconds += op;
    floor_seconds += std::chrono::duration<double>(t2 - t1).count();
  }
  const double n = static_cast<double>(state.iterations());
  const double requests = static_cast<double>(f.requests.size());
  state.SetItemsProcessed(state.iterations() * calls_per_pass);
  state.counters["calls_per_s"] = benchmark::Counter(calls_per_pass * n / op_seconds);
  state.counters["floor_per_s"] = benchmark::Counter(requests * n / floor_seconds);
  // Time per request line of the object against the floor's.
  state.counters["ratio"] =
      benchmark::Counter((op_seconds / calls_per_pass) / (floor_seconds / requests));
}

void BM_UpdateLicense(benchmark::State& state) {
  Fixture& f = FixtureOf(static_cast<int>(state.range(0)));
  const int calls = static_cast<int>(f.requests.size());
  RunAgainstFloor(state, f, calls, [&](const std::vector<bool>& match) {
    for (size_t i = 0; i < f.requests.size(); ++i) {
      if (!f.Call(tarvelle::runtime::kDispUpdateLicense, f.requests[i], match[i])) return false;
    }
    return true;
  });
}

void BM_UpdateRelease(benchmark::State& state) {
  Fixture& f = FixtureOf(static_cast<int>(state.range(0)));
  const int calls = 2 * static_cast<int>(f.requests.size());
  RunAgainstFloor(state, f, calls, [&](const std::vector<bool>& match) {
    for (size_t i = 0; i < f.requests.size(); ++i) {
      if (!f.Call(tarvelle::runtime::kDispUpdateLicense, f.requests[i], match[i]) ||
          !f.Call(tarvelle::runtime::kDispReleaseLicense, f.requests[i], match[i])) {
        return false;
      }
    }
    return true;
  });
}

void BM_UpdateLicenseByName(benchmark::State& state) {
  Fixture& f = FixtureOf(static_cast<int>(state.range(0)));
  const int calls = static_cast<int>(f.requests.size());
  char member[] = "UpdateLicense";
  OLECHAR* names[] = {member};
  RunAgainstFloor(state, f, calls, [&](const std::vector<bool>& match) {
    for (size_t i = 0; i < f.requests.size(); ++i) {
      DISPID id = DISPID_UNKNOWN;
      if (FAILED(f.edit->GetIDsOfNames(GUID_NULL, names, 1, LOCALE_SYSTEM_DEFAULT, &id)) ||
          !f.Call(id, f.requests[i], match[i])) {
        return false;
      }
    }
    return true;
  });
}

BENCHMARK(BM_UpdateLicense)->Arg(10)->Arg(1000)->UseManualTime();
BENCHMARK(BM_UpdateRelease)->Arg(10)->Arg(1000)->UseManualTime();
BENCHMARK(BM_UpdateLicenseByName)->Arg(1000)->UseManualTime();

}  // namespace
