// Agent data collection: the server side of the workstation agents' files.
//
// One run walks the agent directories of one kind below the product
// directory, learns each agent's names and installation location from the
// agent lists, reads the agent's meter file once, matches its records to the
// products and fills the database: the name map of that kind, the
// installation groups and locations, each product's running users (InUse),
// and in full mode the per-name meters with their daily usage and the
// products' hourly summary meters. Only agents whose network name begins
// with "_" (user agents) match products. Records of a product not used for
// the configured number of days raise the usage-underflow event once and are
// stamped; in full mode, records without a file date that match nothing get
// the date of their product string written back. Both changes go into the
// agent's file as in-place rewrites of the record's own bytes, so whatever
// an agent appends meanwhile survives. Where the file system may be read
// from several threads (the host's), the agents' meter files are read ahead
// by the reader threads of CollectionSettings; everything else stays on the
// caller's thread in the same order, with the same results.
//
//   CollectAgentData(db, CollectMode::kFull, "WSAGENT\\WINAGENT", db.ComputerNames);
//   CollectAgentData(db, CollectMode::kFull, "WSAGENT\\WINUSER", db.UserNames);
//
// A tool that shows progress installs a callback for the scope of a load:
//
//   ScopedCollectionProgress progress([&](const CollectionProgress& p) {
//     Draw(p.done, p.found);
//   });
//   CLicenseData* db = CLicenseData::AddRef(nullptr);
#ifndef TARVELLE_COLLECTION_AGENT_COLLECTION_H_
#define TARVELLE_COLLECTION_AGENT_COLLECTION_H_

#include <tarvelle/license_data.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/clock.h"
#include "platform/text.h"

namespace tarvelle::platform {
class LibraryContext;
}  // namespace tarvelle::platform

namespace tarvelle::metering {

// Collection constants, in seconds.
inline constexpr LONG kSamplingStep = 600;     // steps of the current-use test and Start
inline constexpr LONG kLocalUseWindow = 4200;  // agents below the product directory
inline constexpr LONG kRemoteUseWindow = 600;  // every other agent
inline constexpr LONG kDaySeconds = 86400;     // unit of the not-used period, usage slot
inline constexpr LONG kUsageUnit = 600;        // unit of the daily usage summary
inline constexpr LONG kSummarySlot = 3600;     // per-name meters end up in hourly slots

// The event type of a product not used for the configured number of days.
inline constexpr BYTE kUsageUnderflowEvent = 3;

enum class CollectMode {
  kFull,     // names, InUse, per-name and summary meters; fills in file dates
  kRefresh,  // names and InUse only; per-name and summary meters are left alone
};

// Collects the agents of db.ProductDir\subdirectory into names (emptied
// first), and their data into db as the mode says. With an empty ProductDir
// nothing is read or written and names stays empty. Unreadable directories,
// lists and files contribute nothing; errors writing an agent's file back
// are absorbed. Raises CMemoryException when memory runs out. Usage-underflow
// events are raised after the walk, when the collection holds no pointer into
// the database any more, so their receivers may call back into it. Returns
// 1.
int CollectAgentData(CLicenseData& db, CollectMode mode, const char* subdirectory,
                     CMapStringToNameInfo& names);

// When a name last used a product, as its agent's records show it: the
// second after the newest slot that is set, the later of the fine and the
// coarse slots (which reach further back; a stamp that moves a use out of
// the fine slots leaves the answer as it was). A record without a set slot
// says only that the program was not used since the oldest second it covers.
struct LastUse {
  LONG time = 0;
  bool before = false;  // no slot set: not used since time
};

// The last use of one record. Reads its slots only.
LastUse RecordLastUse(CMeterData& record);
// The later of two last uses; a use seen beats "not since".
LastUse LaterUse(const LastUse& a, const LastUse& b);

// Per product key, per agent network name: the last use over every record
// of that agent that matched the product.
using LastUseTable = std::map<std::string, std::map<std::string, LastUse>>;

// What the latest collections of db in the current library context saw, one
// run of each agent subdirectory merged. Recorded before a record is stamped,
// so the stamp of a not-used event does not hide it. Empty before any run;
// a run replaces its part when its agents are done (one without a product
// directory empties it).
LastUseTable LastUses(const CLicenseData& db);

// The product-not-used period of p in days, as collection applies it: the
// product's own when its override has the event's bit, else the database's.
int UnusedDaysOf(const CLicenseData& db, const CProduct& p);

// How far one run has come.
struct CollectionProgress {
  const char* subdirectory;  // the run's agent directory, as given
  int done;                  // agent directories handled so far
  int found;                 // agent directories of the run
  // When not null: why the meter file of the agent being handled could not
  // be read (no regular file, too large, a link on the way, locked), as
  // "could not read F:\...\WSAGENT.MET: ...". The run goes on with the
  // next agent.
  const char* problem = nullptr;
};
using CollectionProgressFn = std::function<void(const CollectionProgress&)>;

// Installs fn (may be empty) as the progress callback of the collections
// that run in the current library context while this object lives; the one
// it replaces comes back at destruction. fn is called once at the start of
// every run (done 0), after every agent directory, and for every problem.
class ScopedCollectionProgress {
 public:
  explicit ScopedCollectionProgress(CollectionProgressFn fn);
  ScopedCollectionProgress(const ScopedCollectionProgress&) = delete;
  ScopedCollectionProgress& operator=(const ScopedCollectionProgress&) = delete;
  ~ScopedCollectionProgress();

 private:
  platform::LibraryContext* context_;  // where it was installed
  CollectionProgressFn previous_;
};

// The end of the local day of now: now rounded down to the hour plus
// (24 - the local hour) hours, cut to 2^31 - 1.
LONG EndOfLocalDay(LONG now, platform::Clock& clock);

// True when path lies in dir or below it: dir is a prefix of path without
// regard to case, ending at a whole component ("F:\PD" holds "F:\PD\A" but
// not "F:\PD2"). An empty dir holds nothing.
bool IsBelowDirectory(std::string_view path, std::string_view dir, const platform::Text& text);

// True when name, as a directory search reported it, is one component that
// paths may be built from: not empty, no "." or "..", no separator, drive
// colon, wildcard, "|" or control character.
bool IsSafeAgentName(std::string_view name);

// The products of a database with their definitions prepared once, for
// matching many records: per record, the work does not grow with the number
// of products. Gives the same answers as ComparePathWithDefinition with each
// product's FileName in upper case and the date window test. The database's
// products and FileNames must not change while the matcher is used.
class ProductMatcher {
 public:
  ProductMatcher(const CMapStringToProduct& products, const platform::Text& text);
  ProductMatcher(const ProductMatcher&) = delete;
  ProductMatcher& operator=(const ProductMatcher&) = delete;

  // Stores in *out, in map order, the places of the products whose
  // definition occurs in path at whole components and whose date window
  // holds file_date.
  void Match(const char* path, LONG file_date, std::vector<uint32_t>* out);
  // The same in two steps: every product whose definition occurs in path,
  // whatever its date window, and then those of places (as Candidates
  // gives them) whose window holds file_date. Candidates depend on the
  // path alone, so a caller may keep them for a path that comes again.
  void Candidates(const char* path, std::vector<uint32_t>* out);
  void InWindow(const uint32_t* places, size_t count, LONG file_date,
                std::vector<uint32_t>* out) const;

  size_t size() const { return products_.size(); }
  CProduct* product(uint32_t place) const { return products_[place]; }
  const std::string& key(uint32_t place) const { return keys_[place]; }

 private:
  const platform::Text& text_;
  bool indexed_;                          // single-byte page: lookups by text
  std::vector<CProduct*> products_;       // in map order
  std::vector<std::string> keys_;         // their keys
  std::vector<std::string> definitions_;  // FileName upper-cased and normalised
  std::unordered_map<std::string_view, std::vector<uint32_t>> places_;  // by definition
  std::vector<bool> lengths_;  // lengths that some definition has
  std::string normal_;         // scratch: the normalised path
  std::vector<size_t> bars_;   // scratch: its backslashes
};

}  // namespace tarvelle::metering

#endif  // TARVELLE_COLLECTION_AGENT_COLLECTION_H_
