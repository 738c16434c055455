// The agents whose data a load or refresh could not read, gathered for the
// tool to show:
//
//   CollectionProblems problems;            // from now on
//   CLicenseData* db = CLicenseData::AddRef(nullptr);
//   for (const std::string& p : problems.Take()) std::cerr << p << "\n";
#ifndef TARVELLE_TOOLS_COLLECTION_PROBLEMS_H_
#define TARVELLE_TOOLS_COLLECTION_PROBLEMS_H_

#include <string>
#include <vector>

#include "collection/agent_collection.h"

namespace tarvelle::tools {

// While it lives, the progress callback of the current library context:
// keeps every problem that a collection reports (each names the file, as
// "could not read F:\...\WSAGENT.MET: ...") and passes every other report to
// show (may be empty).
class CollectionProblems {
 public:
  explicit CollectionProblems(metering::CollectionProgressFn show = {});

  // The problems reported since the last call, in order.
  std::vector<std::string> Take();

 private:
  std::vector<std::string> problems_;
  metering::ScopedCollectionProgress scope_;
};

}  // namespace tarvelle::tools

#endif  // TARVELLE_TOOLS_COLLECTION_PROBLEMS_H_
