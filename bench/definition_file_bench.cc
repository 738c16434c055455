// The product definition file of 10,000 products with 10 meter keys each, in
// the main-database form, on the memory file system:
//   Write: WriteDefinitionFile against replacing the same file with its bytes
//          in one write (one_piece), and against only visiting every product
//          and meter key in the maps (walk).
//   Read:  ReadDefinitionFile into an empty database against reading the
//          file's bytes in one read (one_piece), and against building the
//          same maps from rows in memory (maps).
//   Sqlite: the same products and meter keys read from two SQLite tables (in
//          memory) into the same maps, with the same fresh summary meters,
//          against ReadDefinitionFile.
// Each iteration runs every side once; the counters give each side's time
// per run in milliseconds and the ratio of the first side to each other.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <tarvelle/license_data.h>

#include "database/definition_file.h"
#include "platform/file_system.h"
#include "platform/library_context.h"
#include "platform/memory.h"
#include "platform/testing/manual_clock.h"
#include "platform/testing/mem_file_system.h"
#include "platform/text.h"

namespace {

namespace platform = tarvelle::platform;
using tarvelle::database::NextLocalMidnight;
using tarvelle::database::ReadDefinitionFile;
using tarvelle::database::WriteDefinitionFile;
using Clock = std::chrono::steady_clock;

constexpr int kProducts = 10000;
constexpr int kKeysPerProduct = 10;
constexpr char kPath[] = "C:\\TARVELL.PDT";
constexpr char kPlainPath[] = "C:\\PLAIN.PDT";

void Require(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "benchmark setup failed: %s\n", what);
    std::abort();
  }
}

double Seconds(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

// Files in memory, a fixed clock, code page 1252, the host's memory.
struct BenchPlatform {
  BenchPlatform()
      : clock(1000000),
        fs("C", &clock),
        text(platform::Text::Create(1252, "en_US")),
        context(MakePlatform()),
        use(&context) {}
  platform::Platform MakePlatform() {
    platform::Platform p;
    p.file_system = &fs;
    p.clock = &clock;
    p.text = text.get();
    p.memory = platform::Memory::Host();
    return p;
  }
  std::string ReadAll(const char* path) {
    std::unique_ptr<platform::File> f;
    Require(fs.Open(path, platform::OpenOptions::Read(), &f).ok(), "open");
    uint64_t length = 0;
    Require(f->GetLength(&length).ok(), "length");
    std::string bytes(length, '\0');
    size_t got = 0;
    Require(f->Read(bytes.data(), bytes.size(), &got).ok() && got == length, "read");
    f->Close();
    return bytes;
  }

  platform::ManualClock clock;
  platform::MemFileSystem fs;
  std::unique_ptr<platform::Text> text;
  platform::LibraryContext context;
  platform::ScopedLibraryContext use;
};

struct KeyRow {
  std::string key;
  LONG state;
};

struct ProductRow {
  std::string description, owner, vendor, file_name;
  LONG date_from, date_to;
  DWORD event_mask, event_override;
  WORD unused_days;
  std::vector<KeyRow> keys;
};

// The products of the benchmark: five group keys and five user keys each.
std::vector<ProductRow> MakeRows() {
  std::vector<ProductRow> rows;
  char buf[64];
  for (int i = 0; i < kProducts; ++i) {
    ProductRow r;
    std::snprintf(buf, sizeof buf, "Product %05d", i);
    r.description = buf;
    r.owner = "Owner " + std::to_string(i % 37);
    r.vendor = "Vendor " + std::to_string(i % 101);
    std::snprintf(buf, sizeof buf, "C:\\APPS\\P%05d\\PROGRAM.EXE", i);
    r.file_name = buf;
    r.date_from = i % 4 == 0 ? 0x2F000000 : 0;
    r.date_to = 0x7FFFFFFF;
    r.event_mask = static_cast<DWORD>(i & 0x308);
    r.event_override = static_cast<DWORD>(i & 8);
    r.unused_days = static_cast<WORD>(7 + i % 5);
    for (int k = 0; k < kKeysPerProduct; ++k) {
      if (k < 5) {
        std::snprintf(buf, sizeof buf, "#Group %02d", (i + k) % 40);
      } else {
        std::snprintf(buf, sizeof buf, "USER%04d", (i * 7 + k * 131) % 5000);
      }
      r.keys.push_back({buf, (i + k) % 8});
    }
    rows.push_back(std::move(r));
  }
  return rows;
}

// Gives p the fields and meter keys of r.
void SetFromRow(CProduct* p, const ProductRow& r) {
  p->Description = r.description;
  p->Owner = r.owner;
  p->Vendor = r.vendor;
  p->FileName = r.file_name;
  p->DateFrom = r.date_from;
  p->DateTo = r.date_to;
  p->EventMask = r.event_mask;
  p->EventOverride = r.event_override;
  p->UnusedDays = r.unused_days;
  for (const KeyRow& k : r.keys) p->Meters.Add(k.key.c_str())->State = k.state;
}

void Fill(CLicenseData& db, const std::vector<ProductRow>& rows) {
  for (const ProductRow& r : rows) SetFromRow(db.Products.Add(r.description.c_str()), r);
}

struct Side {
  const char* name;
  std::function<double()> run;  // runs once, returns the seconds it took
};

// Runs every side once per iteration. The benchmark's time is the first
// side's; the counters give each side's milliseconds per run and the ratio of
// the first side to each other one.
void Compare(benchmark::State& state, const std::vector<Side>& sides) {
  std::vector<double> total(sides.size(), 0);
  for (auto _ : state) {
    for (size_t i = 0; i < sides.size(); ++i) {
      double t = sides[i].run();
      if (i == 0) state.SetIterationTime(t);
      total[i] += t;
    }
  }
  const double n = static_cast<double>(state.iterations());
  for (size_t i = 0; i < sides.size(); ++i) {
    state.counters[std::string(sides[i].name) + "_ms"] = total[i] * 1e3 / n;
    if (i > 0) state.counters[std::string("ratio_to_") + sides[i].name] = total[0] / total[i];
  }
}

double TimedDefinitionRead() {
  auto db = std::make_unique<CLicenseData>();
  auto t0 = Clock::now();
  bool ok = ReadDefinitionFile(*db, kPath, false);
  auto t1 = Clock::now();
  Require(ok && db->Products.GetCount() == kProducts, "definition read");
  db.reset();  // not timed
  return Seconds(t0, t1);
}

// Visits every product and meter key and the fields the writer writes: the
// part of a write that any format would pay.
double TimedWalk(CLicenseData& db) {
  auto t0 = Clock::now();
  size_t sum = 0;
  CStringDll key, meter_key;
  CProduct* p;
  CMeterData* m;
  for (POSITION pos = db.Products.GetStartPosition(); pos != nullptr;) {
    db.Products.GetNextAssoc(pos, key, p);
    sum += key.GetLength() + p->Description.GetLength() + p->Owner.GetLength() +
           p->Vendor.GetLength() + p->FileName.GetLength() + p->UnusedDays;
    for (POSITION q = p->Meters.GetStartPosition(); q != nullptr;) {
      p->Meters.GetNextAssoc(q, meter_key, m);
      sum += meter_key.GetLength() + static_cast<size_t>(m->State);
    }
  }
  benchmark::DoNotOptimize(sum);
  return Seconds(t0, Clock::now());
}

void BM_WriteDefinitionFile(benchmark::State& state) {
  BenchPlatform bp;
  CLicenseData db;
  Fill(db, MakeRows());
  Require(WriteDefinitionFile(db, kPath, false), "first write");
  const std::string bytes = bp.ReadAll(kPath);
  Compare(state, {{"definition",
                   [&] {
                     auto t0 = Clock::now();
                     bool ok = WriteDefinitionFile(db, kPath, false);
                     auto t1 = Clock::now();
                     Require(ok, "write");
                     return Seconds(t0, t1);
                   }},
                  {"one_piece",
                   [&] {
                     auto t0 = Clock::now();
                     platform::Status s = platform::ReplaceFile(
                         &bp.fs, kPlainPath,
                         [&](platform::File* f) { return f->Write(bytes.data(), bytes.size()); });
                     auto t1 = Clock::now();
                     Require(s.ok(), "plain write");
                     return Seconds(t0, t1);
                   }},
                  {"walk", [&] { return TimedWalk(db); }}});
  state.counters["file_bytes"] = static_cast<double>(bytes.size());
}
BENCHMARK(BM_WriteDefinitionFile)->UseManualTime()->Unit(benchmark::kMillisecond);

// Builds the same maps from rows in memory, with the same fresh summary
// meters: the part of a read that any format would pay.
double TimedMaps(const std::vector<ProductRow>& rows) {
  auto db = std::make_unique<CLicenseData>();
  auto t0 = Clock::now();
  const LONG midnight = NextLocalMidnight(1000000);
  for (const ProductRow& r : rows) {
    auto p = std::make_unique<CProduct>();
    SetFromRow(p.get(), r);
    p->Meter.Init("", 0, midnight - 30 * 86400, midnight, 720, 3600, 0, 0, 16);
    db->Products.SetAt(r.description.c_str(), p.release());
  }
  auto t1 = Clock::now();
  db.reset();
  return Seconds(t0, t1);
}

void BM_ReadDefinitionFile(benchmark::State& state) {
  BenchPlatform bp;
  const std::vector<ProductRow> rows = MakeRows();
  {
    CLicenseData db;
    Fill(db, rows);
    Require(WriteDefinitionFile(db, kPath, false), "write");
  }
  Compare(state, {{"definition", TimedDefinitionRead},
                  {"one_piece",
                   [&] {
                     auto t0 = Clock::now();
                     std::string bytes = bp.ReadAll(kPath);
                     auto t1 = Clock::now();
                     benchmark::DoNotOptimize(bytes.data());
                     return Seconds(t0, t1);
                   }},
                  {"maps", [&] { return TimedMaps(rows); }}});
}
BENCHMARK(BM_ReadDefinitionFile)->UseManualTime()->Unit(benchmark::kMillisecond);

void Exec(sqlite3* db, const char* sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
    std::fprintf(stderr, "%s: %s\n", sql, error);
    std::abort();
  }
}

// The products and their meter keys in two tables, rows in product order.
sqlite3* MakeSqlite(const std::vector<ProductRow>& rows) {
  sqlite3* db = nullptr;
  Require(sqlite3_open(":memory:", &db) == SQLITE_OK, "sqlite open");
  Exec(db,
       "CREATE TABLE products(id INTEGER PRIMARY KEY, description TEXT, owner TEXT, "
       "vendor TEXT, file_name TEXT, date_from INTEGER, date_to INTEGER, event_mask INTEGER, "
       "event_override INTEGER, unused_days INTEGER);"
       "CREATE TABLE meter_keys(product_id INTEGER, key TEXT, state INTEGER);"
       "BEGIN;");
  sqlite3_stmt* product = nullptr;
  sqlite3_stmt* key = nullptr;
  Require(sqlite3_prepare_v2(db, "INSERT INTO products VALUES(?,?,?,?,?,?,?,?,?,?)", -1, &product,
                             nullptr) == SQLITE_OK,
          "prepare");
  Require(sqlite3_prepare_v2(db, "INSERT INTO meter_keys VALUES(?,?,?)", -1, &key, nullptr) ==
              SQLITE_OK,
          "prepare");
  for (size_t i = 0; i < rows.size(); ++i) {
    const ProductRow& r = rows[i];
    sqlite3_bind_int64(product, 1, static_cast<sqlite3_int64>(i));
    sqlite3_bind_text(product, 2, r.description.data(), static_cast<int>(r.description.size()),
                      SQLITE_STATIC);
    sqlite3_bind_text(product, 3, r.owner.data(), static_cast<int>(r.owner.size()), SQLITE_STATIC);
    sqlite3_bind_text(product, 4, r.vendor.data(), static_cast<int>(r.vendor.size()),
                      SQLITE_STATIC);
    sqlite3_bind_text(product, 5, r.file_name.data(), static_cast<int>(r.file_name.size()),
                      SQLITE_STATIC);
    sqlite3_bind_int64(product, 6, r.date_from);
    sqlite3_bind_int64(product, 7, r.date_to);
    sqlite3_bind_int64(product, 8, r.event_mask);
    sqlite3_bind_int64(product, 9, r.event_override);
    sqlite3_bind_int64(product, 10, r.unused_days);
    Require(sqlite3_step(product) == SQLITE_DONE, "insert product");
    sqlite3_reset(product);
    for (const KeyRow& k : r.keys) {
      sqlite3_bind_int64(key, 1, static_cast<sqlite3_int64>(i));
      sqlite3_bind_text(key, 2, k.key.data(), static_cast<int>(k.key.size()), SQLITE_STATIC);
      sqlite3_bind_int64(key, 3, k.state);
      Require(sqlite3_step(key) == SQLITE_DONE, "insert key");
      sqlite3_reset(key);
    }
  }
  sqlite3_finalize(product);
  sqlite3_finalize(key);
  Exec(db, "COMMIT;");
  return db;
}

void SetText(CStringDll* s, sqlite3_stmt* stmt, int column) {
  const char* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
  *s = std::string(text != nullptr ? text : "",
                   static_cast<size_t>(sqlite3_column_bytes(stmt, column)));
}

// Reads the tables into db as the main-form reader would fill it.
void ReadSqlite(sqlite3* sql, CLicenseData& db) {
  const LONG midnight =
      NextLocalMidnight(platform::LibraryContext::Current().platform().clock->Now());
  std::vector<CProduct*> by_id;
  sqlite3_stmt* stmt = nullptr;
  Require(sqlite3_prepare_v2(sql,
                             "SELECT description, owner, vendor, file_name, date_from, date_to, "
                             "event_mask, event_override, unused_days FROM products ORDER BY id",
                             -1, &stmt, nullptr) == SQLITE_OK,
          "prepare products");
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    auto p = std::make_unique<CProduct>();
    SetText(&p->Description, stmt, 0);
    SetText(&p->Owner, stmt, 1);
    SetText(&p->Vendor, stmt, 2);
    SetText(&p->FileName, stmt, 3);
    p->DateFrom = static_cast<LONG>(sqlite3_column_int64(stmt, 4));
    p->DateTo = static_cast<LONG>(sqlite3_column_int64(stmt, 5));
    p->EventMask = static_cast<DWORD>(sqlite3_column_int64(stmt, 6));
    p->EventOverride = static_cast<DWORD>(sqlite3_column_int64(stmt, 7));
    p->UnusedDays = static_cast<WORD>(sqlite3_column_int64(stmt, 8));
    p->Meter.Init("", 0, midnight - 30 * 86400, midnight, 720, 3600, 0, 0, 16);
    db.Products.SetAt(p->Description, p.get());
    by_id.push_back(p.release());
  }
  sqlite3_finalize(stmt);
  Require(sqlite3_prepare_v2(sql, "SELECT product_id, key, state FROM meter_keys ORDER BY rowid",
                             -1, &stmt, nullptr) == SQLITE_OK,
          "prepare keys");
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    CProduct* p = by_id[static_cast<size_t>(sqlite3_column_int64(stmt, 0))];
    const char* key = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1));
    p->Meters.Add(key)->State = static_cast<LONG>(sqlite3_column_int64(stmt, 2));
  }
  sqlite3_finalize(stmt);
}

void BM_SqliteAgainstDefinitionFile(benchmark::State& state) {
  BenchPlatform bp;
  const std::vector<ProductRow> rows = MakeRows();
  {
    CLicenseData db;
    Fill(db, rows);
    Require(WriteDefinitionFile(db, kPath, false), "write");
  }
  sqlite3* sql = MakeSqlite(rows);
  Compare(state, {{"sqlite",
                   [&] {
                     auto db = std::make_unique<CLicenseData>();
                     auto t0 = Clock::now();
                     ReadSqlite(sql, *db);
                     auto t1 = Clock::now();
                     Require(db->Products.GetCount() == kProducts, "sqlite read");
                     db.reset();
                     return Seconds(t0, t1);
                   }},
                  {"definition", TimedDefinitionRead}});
  sqlite3_close(sql);
}
BENCHMARK(BM_SqliteAgainstDefinitionFile)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
