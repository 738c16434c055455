// The whole-database operations behind CLicenseData::Load, Refresh and Save,
// with results that say what happened. The exported members run these and
// return 1 whatever they report; library code that must know (a member that
// deletes a file once it was read, a tool that reports a missing product
// directory) calls these.
//
//   Status s = LoadDatabase(db, nullptr);   // the main database
//   if (!s.ok()) Report(s.ToString());      // but db holds what could be had
//
// An empty product directory is never used: no database file is read or
// written at the root of a drive, no agent data is collected there, and the
// result says so.
#ifndef TARVELLE_COLLECTION_LOAD_SAVE_H_
#define TARVELLE_COLLECTION_LOAD_SAVE_H_

#include <string>
#include <vector>

#include <tarvelle/license_data.h>

#include "collection/media_export.h"
#include "platform/status.h"

namespace tarvelle::database {

// The longest client network name and product directory kept from
// "TARVELL.INI", in bytes.
inline constexpr size_t kMaxClientNetworkName = 30;
inline constexpr size_t kMaxProductDir = 259;

// The agent directories below the product directory.
inline constexpr const char* kComputerAgents = "WSAGENT\\WINAGENT";
inline constexpr const char* kUserAgents = "WSAGENT\\WINUSER";

// What "TARVELL.INI" configures for the main database.
struct Configuration {
  std::string client_network_name;  // "Network", "ClientNetworkName"; "" when missing
  std::string product_dir;          // "Tarvelle", "ProductDir"; "" when missing
};

// Reads "TARVELL.INI" in the Windows directory of the platform's machine
// profile, each value cut to its width at a character boundary. A missing
// file or key gives empty values. A file that is there but cannot be read
// (no regular file, larger than platform::kMaxIniBytes, a read error) gives
// empty values too, and, when status is not null, *status says why ("could
// not read C:\WINDOWS\TARVELL.INI: ..."); *status is OK otherwise.
Configuration ReadConfiguration(platform::Status* status = nullptr);

// ProductDir and "TARVELL.PDT" with one backslash between them; empty when
// ProductDir is empty.
std::string MainDefinitionPath(const CLicenseData& db);

// Load: shows the wait cursor, sets LoadTime and RefreshTime, resets the
// global options; then reads the self-contained file at path (non-empty), or
// the configuration, the main definition file and both agent directories in
// full mode, compresses every summary meter to hourly slots and drops the
// per-name meters that lost their group or have no path. Returns OK when
// every file named was read whole; else the cause that ReadDefinitionFile
// gives ("could not read F:\TARVELLE\TARVELL.PDT: ..."; kNotFound for a
// missing file, which for the main database is a network without products
// yet): what the file held before its first bad section is kept, and the
// main load goes on; kInvalidArgument when the
// configuration names no product directory, after which no definition file
// is read and no agent data collected, or the cause that ReadConfiguration
// gives when TARVELL.INI is there but cannot be read. Raises CMemoryException when memory
// runs out outside the definition file reader.
platform::Status LoadDatabase(CLicenseData& db, const char* path);

// Refresh: shows the wait cursor, sets RefreshTime, empties every product's
// InUse and collects both agent directories in refresh mode. Returns OK, or
// kInvalidArgument without collecting when ProductDir is empty. Raises
// CMemoryException when memory runs out.
platform::Status RefreshDatabase(CLicenseData& db);

// Save: writes the self-contained form to path, or when path is empty to
// Name; when both are empty, writes the main definition file and exports the
// definitions to every installation location of InstallNames (the locations
// that failed are added to *failures, which may be null). Returns OK when
// everything was written; the cause that WriteDefinitionFile gives ("could
// not write F:\TARVELLE\TARVELL.PDT: ...") or kIOError with the count of
// failed locations otherwise; kInvalidArgument, writing nothing, for the main
// database with an empty ProductDir. Failed writes never throw.
platform::Status SaveDatabase(CLicenseData& db, const char* path,
                              std::vector<metering::ExportFailure>* failures = nullptr);

// The result of the last CLicenseData::Load, Refresh or Save that ran on the
// calling thread (through AddRef and the automation object too): what
// LoadDatabase, RefreshDatabase or SaveDatabase returned, or kOutOfMemory
// when it raised CMemoryException; OK before the first. The exported members
// return 1 whatever happened; a caller that must know asks here right after.
platform::Status LastDatabaseStatus();

}  // namespace tarvelle::database

#endif  // TARVELLE_COLLECTION_LOAD_SAVE_H_
