// Load, Refresh and Save of CLicenseData: the definition file, the agent data
// collection and the export to the agents, tied together.
#include "collection/load_save.h"

#include <new>
#include <string>
#include <utility>
#include <vector>

#include <tarvelle/exceptions.h>

#include "collection/agent_collection.h"
#include "database/definition_file.h"
#include "platform/cursor.h"
#include "platform/ini_file.h"
#include "platform/library_context.h"

namespace tarvelle::database {
namespace {

using platform::LibraryContext;
using platform::Now;
using platform::Status;

constexpr DWORD kDefaultEventMask = 0x0008;  // the product-not-used event only
constexpr WORD kDefaultUnusedDays = 7;
constexpr const char* kDefinitionFileName = "TARVELL.PDT";
constexpr const char* kConfigurationFileName = "TARVELL.INI";

// value cut to at most max bytes, never inside a double-byte character.
std::string CutToWidth(std::string value, size_t max) {
  if (value.size() <= max) return value;
  const platform::Text* text = LibraryContext::Current().platform().text;
  size_t keep = 0;
  while (keep < max) {
    size_t next = keep + ((text != nullptr && text->IsLeadByte(value[keep])) ? 2 : 1);
    if (next > max) break;
    keep = next;
  }
  value.resize(keep);
  return value;
}

std::string JoinPath(const std::string& dir, const char* name) {
  std::string path = dir;
  if (path.back() != '\\') path += '\\';
  return path + name;
}

// The status of the last exported Load, Refresh or Save of this thread.
thread_local Status last_status;

// Drops the per-name meters of product that a main load must not keep: a
// "#" key whose group is gone, and a name whose meter has no product string.
void DropStaleMeters(CLicenseData& db, CProduct& product) {
  std::vector<CStringDll> stale;
  POSITION pos = product.Meters.GetStartPosition();
  while (pos != nullptr) {
    CStringDll key;
    CMeterData* meter = nullptr;
    product.Meters.GetNextAssoc(pos, key, meter);
    const char* k = key;
    bool drop;
    if (k[0] == '#') {
      CGroup* group = nullptr;
      drop = !db.Groups.Lookup(k, group);
    } else {
      char path[2] = {0, 0};
      if (meter != nullptr) meter->GetPath(path, sizeof path);
      drop = path[0] == '\0';
    }
    if (drop) stale.push_back(key);
  }
  for (const CStringDll& key : stale) product.Meters.RemoveKey(key);
}

void Collect(CLicenseData& db, metering::CollectMode mode) {
  metering::CollectAgentData(db, mode, kComputerAgents, db.ComputerNames);
  metering::CollectAgentData(db, mode, kUserAgents, db.UserNames);
}

Status NoProductDirectory(const char* what) {
  return Status::InvalidArgument(std::string("no product directory: ") + kConfigurationFileName +
                                 " names no [Tarvelle] ProductDir; " + what);
}

}  // namespace

Configuration ReadConfiguration(platform::Status* status) {
  if (status != nullptr) *status = Status::OK();
  const platform::Platform& p = LibraryContext::Current().platform();
  std::string windows = p.profile != nullptr ? p.profile->windows_directory : "C:\\WINDOWS";
  Configuration config;
  platform::IniFile ini;
  if (windows.empty() || p.file_system == nullptr) return config;
  const std::string path = JoinPath(windows, kConfigurationFileName);
  Status read = platform::IniFile::Load(p.file_system, path, &ini);
  if (!read.ok()) {
    if (status != nullptr && !read.IsNotFound()) *status = platform::CouldNot("read", path, read);
    return config;
  }
  config.client_network_name =
      CutToWidth(ini.GetString("Network", "ClientNetworkName", ""), kMaxClientNetworkName);
  config.product_dir = CutToWidth(ini.GetString("Tarvelle", "ProductDir", ""), kMaxProductDir);
  return config;
}

std::string MainDefinitionPath(const CLicenseData& db) {
  std::string dir(static_cast<LPCSTR>(db.ProductDir));
  return dir.empty() ? std::string() : JoinPath(dir, kDefinitionFileName);
}

Status LoadDatabase(CLicenseData& db, const char* path) {
  platform::ScopedWaitCursor wait;
  db.LoadTime = db.RefreshTime = Now();
  db.EventMask = kDefaultEventMask;
  db.UnusedDays = kDefaultUnusedDays;

  if (path != nullptr && *path != '\0') {
    Status read;
    ReadDefinitionFile(db, path, true, &read);
    return read;
  }

  Status result;
  Configuration config = ReadConfiguration(&result);
  db.ClientNetworkName = config.client_network_name;
  db.ProductDir = config.product_dir;
  // The root of a drive is no product directory: without one the maps keep
  // what they held, as for a missing definition file, and no agents are read.
  bool have_dir = !config.product_dir.empty();
  if (!result.ok()) {
    // TARVELL.INI could not be read: its cause, not a missing key.
  } else if (!have_dir) {
    result = NoProductDirectory("no definition file read, no agent data collected");
  } else {
    std::string pdt = MainDefinitionPath(db);
    ReadDefinitionFile(db, pdt.c_str(), false, &result);
  }
  db.InstallNames.RemoveAll();
  if (have_dir) Collect(db, metering::CollectMode::kFull);

  POSITION pos = db.Products.GetStartPosition();
  while (pos != nullptr) {
    CStringDll key;
    CProduct* product = nullptr;
    db.Products.GetNextAssoc(pos, key, product);
    if (product == nullptr) continue;
    product->Meter.Compress(HourlyCompressFactor(product->Meter));
    DropStaleMeters(db, *product);
  }
  return result;
}

Status RefreshDatabase(CLicenseData& db) {
  platform::ScopedWaitCursor wait;
  db.RefreshTime = Now();
  POSITION pos = db.Products.GetStartPosition();
  while (pos != nullptr) {
    CStringDll key;
    CProduct* product = nullptr;
    db.Products.GetNextAssoc(pos, key, product);
    if (product != nullptr) product->InUse.RemoveAll();
  }
  if (db.ProductDir.IsEmpty()) return NoProductDirectory("no agent data collected");
  Collect(db, metering::CollectMode::kRefresh);
  return Status::OK();
}

Status SaveDatabase(CLicenseData& db, const char* path,
                    std::vector<metering::ExportFailure>* failures) {
  std::string target = (path != nullptr && *path != '\0') ? path : static_cast<LPCSTR>(db.Name);
  platform::ScopedWaitCursor wait;
  if (!target.empty()) {
    Status written;
    WriteDefinitionFile(db, target.c_str(), true, &written);
    return written;
  }
  if (db.ProductDir.IsEmpty()) return NoProductDirectory("nothing written, nothing exported");

  Status result;
  std::string pdt = MainDefinitionPath(db);
  WriteDefinitionFile(db, pdt.c_str(), false, &result);
  std::vector<metering::ExportFailure> failed;
  if (!metering::ExportMedia(db, &failed) && result.ok()) {
    result = Status::IOError("the export failed at " + std::to_string(failed.size()) +
                             " installation location" + (failed.size() == 1 ? "" : "s"));
  }
  if (failures != nullptr) {
    for (metering::ExportFailure& f : failed) failures->push_back(std::move(f));
  }
  return result;
}

}  // namespace tarvelle::database

namespace tarvelle::database {

Status LastDatabaseStatus() { return last_status; }

}  // namespace tarvelle::database

namespace {

// Runs body and keeps its status for LastDatabaseStatus, turning the
// standard library's allocation failure into the library's out-of-memory
// exception.
template <class Body>
void Recording(Body body) {
  using tarvelle::database::last_status;
  last_status = tarvelle::platform::Status::OK();
  try {
    last_status = body();
  } catch (const std::bad_alloc&) {
    last_status = tarvelle::platform::Status::OutOfMemory("out of memory");
    throw CMemoryException();
  } catch (const CMemoryException&) {
    last_status = tarvelle::platform::Status::OutOfMemory("out of memory");
    throw;
  }
}

}  // namespace

int CLicenseData::Load(LPCSTR path) {
  Recording([&] { return tarvelle::database::LoadDatabase(*this, path); });
  return 1;
}

int CLicenseData::Refresh() {
  Recording([&] { return tarvelle::database::RefreshDatabase(*this); });
  return 1;
}

int CLicenseData::Save(LPCSTR path) {
  Recording([&] { return tarvelle::database::SaveDatabase(*this, path); });
  return 1;
}
