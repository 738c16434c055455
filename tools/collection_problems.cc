#include "tools/collection_problems.h"

#include <utility>

namespace tarvelle::tools {

CollectionProblems::CollectionProblems(metering::CollectionProgressFn show)
    : scope_([this, show = std::move(show)](const metering::CollectionProgress& p) {
        if (p.problem != nullptr) {
          problems_.emplace_back(p.problem);
        } else if (show) {
          show(p);
        }
      }) {}

std::vector<std::string> CollectionProblems::Take() {
  std::vector<std::string> out;
  out.swap(problems_);
  return out;
}

}  // namespace tarvelle::tools
