// The export of a save of the main database: at every agent installation
// location (the AgentDir of each entry of InstallNames) a directory MEDIA.DAT
// with the product definitions in the main-database form (TARVELL.PDT) and
// GROUP.MET, a meter file of the 4-byte export time and no records, from
// which the agents read them.
//
//   std::vector<ExportFailure> failures;
//   if (!ExportMedia(db, &failures)) {
//     for (const ExportFailure& f : failures) ... f.location, f.status ...
//   }
#ifndef TARVELLE_COLLECTION_MEDIA_EXPORT_H_
#define TARVELLE_COLLECTION_MEDIA_EXPORT_H_

#include <string>
#include <vector>

#include <tarvelle/license_data.h>

#include "platform/status.h"

namespace tarvelle::metering {

// One installation location that the export could not finish.
struct ExportFailure {
  std::string location;     // the entry's AgentDir as it was given
  platform::Status status;  // the first step that failed there
};

// Exports db at every installation location, in map order. Each file is
// written through an atomic replace, so a failed write leaves the previous
// file whole, and TARVELL.PDT before GROUP.MET, whose time tells the agents
// of a new export: a location whose TARVELL.PDT fails keeps its old
// GROUP.MET. A location that fails is added to *failures (may be null) and
// the export goes on with the next. Nothing is written through a symbolic
// link: a MEDIA.DAT that is a link or no directory, or a TARVELL.PDT or
// GROUP.MET that is a link or no regular file, fails its location, as does
// an empty AgentDir. Returns 1 when every location was exported, else 0.
// Never throws.
BOOL ExportMedia(CLicenseData& db, std::vector<ExportFailure>* failures = nullptr);

}  // namespace tarvelle::metering

#endif  // TARVELLE_COLLECTION_MEDIA_EXPORT_H_
