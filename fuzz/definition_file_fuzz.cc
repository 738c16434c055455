// Feeds arbitrary bytes to the product definition file reader. The first
// byte picks the form (bit 0: self-contained) and the way in (bit 1: a file
// of the memory file system read by path, else a memory file); the rest is
// the file. Checks: no product is left with an empty description, in the
// main form every product has its fresh hourly meter, a file that read whole
// writes out, reads back whole and, after a second round trip, writes the
// same bytes again, and no meter storage is left behind.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include <tarvelle/file.h>
#include <tarvelle/license_data.h>

#include "database/definition_file.h"
#include "fuzz/fuzz_support.h"
#include "metering/meter_pool.h"

namespace {

namespace platform = tarvelle::platform;
using tarvelle::database::ReadDefinition;
using tarvelle::database::ReadDefinitionFile;
using tarvelle::database::WriteDefinition;
using tarvelle::fuzzing::Check;
using tarvelle::fuzzing::MemoryFilesContext;
using tarvelle::metering::MeterPool;

constexpr char kPath[] = "C:\\TARVELL.PDT";

MemoryFilesContext& Context() {
  static MemoryFilesContext* fuzz = new MemoryFilesContext("C", false);
  return *fuzz;
}

std::string Written(CLicenseData& db, bool self_contained) {
  CMemFile f;
  Check(WriteDefinition(db, f, self_contained));
  return std::string(reinterpret_cast<const char*>(f.GetData()), f.GetLength());
}

// A product can read more meters (key list and data list together) than one
// list of the file can hold; such a database rightly fails to save.
bool Savable(CLicenseData& db) {
  CStringDll key;
  CProduct* p;
  for (POSITION pos = db.Products.GetStartPosition(); pos != nullptr;) {
    db.Products.GetNextAssoc(pos, key, p);
    if (p->Meters.GetCount() > tarvelle::database::kMaxEntries) return false;
  }
  return true;
}

bool ReadFrom(CLicenseData& db, const std::string& bytes, bool self_contained) {
  CMemFile f;
  if (!bytes.empty()) f.Write(bytes.data(), static_cast<UINT>(bytes.size()));
  f.SeekToBegin();
  return ReadDefinition(db, f, self_contained);
}

void CheckProducts(CLicenseData& db, bool self_contained) {
  CStringDll key;
  CProduct* p;
  for (POSITION pos = db.Products.GetStartPosition(); pos != nullptr;) {
    db.Products.GetNextAssoc(pos, key, p);
    Check(p != nullptr && !p->Description.IsEmpty());
    if (!self_contained) {
      Check(p->Meter.FineSlot == 3600 && p->Meter.End == 1036800);
      Check(p->Meter.Fine.Count == 720 && p->Meter.Fine.Width == 16);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MemoryFilesContext& fuzz = Context();
  MeterPool& pool = fuzz.context.Get<MeterPool>();
  if (size == 0) return 0;
  const bool self_contained = (data[0] & 1) != 0;
  const bool by_path = (data[0] & 2) != 0;
  const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  {
    CLicenseData db;
    bool ok;
    if (by_path) {
      std::unique_ptr<platform::File> f;
      Check(fuzz.fs.Open(kPath, platform::OpenOptions::CreateWrite(), &f).ok());
      Check(f->Write(bytes.data(), bytes.size()).ok());
      Check(f->Close().ok());
      ok = ReadDefinitionFile(db, kPath, self_contained);
    } else {
      ok = ReadFrom(db, bytes, self_contained);
    }
    CheckProducts(db, self_contained);
    if (ok && Savable(db)) {
      // Reading puts each key at the head of its bucket, so a round trip
      // reverses the order of keys that share a bucket; two restore it.
      const std::string first = Written(db, self_contained);
      CLicenseData again;
      Check(ReadFrom(again, first, self_contained));
      CheckProducts(again, self_contained);
      const std::string second = Written(again, self_contained);
      Check(second.size() == first.size());
      CLicenseData third;
      Check(ReadFrom(third, second, self_contained));
      Check(Written(third, self_contained) == first);
    }
  }
  Check(pool.GetStats().live_blocks == 0);
  return 0;
}
