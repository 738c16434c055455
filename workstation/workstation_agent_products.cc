#include "workstation/workstation_agent_products.h"

#include <tarvelle/exceptions.h>
#include <tarvelle/file.h>

#include "database/definition_file.h"
#include "platform/bounded_file.h"
#include "platform/library_context.h"
#include "workstation/workstation_agent_names.h"

namespace tarvelle::metering {
namespace {

using platform::Status;

// A product file larger than this is no export.
constexpr uint64_t kMaxProductFile = uint64_t{64} << 20;

}  // namespace

AgentProducts::AgentProducts(std::vector<std::string> locations)
    : database_(std::make_unique<CLicenseData>()) {
  for (const std::string& location : locations) {
    paths_.push_back(JoinDosPath(location, kMediaProducts));
  }
}

AgentProducts::~AgentProducts() = default;

bool AgentProducts::Refresh() {
  const platform::Platform& p = platform::LibraryContext::Current().platform();
  if (p.file_system == nullptr) return false;
  platform::FileStatus st;
  const std::string* path = nullptr;
  for (const std::string& candidate : paths_) {
    if (p.file_system->GetStatus(candidate, &st).ok() &&
        (st.attributes & platform::kAttrDirectory) == 0) {
      path = &candidate;
      break;
    }
  }
  if (path == nullptr) return false;
  if (seen_ && *path == seen_path_ && st.size == seen_size_ && st.mtime == seen_mtime_ && !racy_) {
    return false;
  }
  const int32_t now = p.clock != nullptr ? p.clock->Now() : 0;
  seen_ = true;
  seen_path_ = *path;
  seen_size_ = st.size;
  seen_mtime_ = st.mtime;
  racy_ = static_cast<int64_t>(st.mtime) >= static_cast<int64_t>(now) - 1;

  try {
    std::string bytes;
    if (!platform::ReadBounded(p.file_system, *path, platform::OpenOptions::Read(), kMaxProductFile,
                               &bytes)
             .ok()) {
      ++refused_;
      return false;
    }
    if (bytes == bytes_ && source_ == *path) return false;
    CMemFile file;
    if (!bytes.empty()) file.Write(bytes.data(), static_cast<UINT>(bytes.size()));
    file.SeekToBegin();
    auto database = std::make_unique<CLicenseData>();
    if (!database::ReadDefinition(*database, file, false)) {
      ++refused_;
      return false;
    }
    database_ = std::move(database);
    bytes_ = std::move(bytes);
    source_ = *path;
    return true;
  } catch (const CMemoryException&) {
    ++refused_;
    return false;
  }
}

}  // namespace tarvelle::metering
