// The products a workstation agent meters: the definitions that the export
// leaves at its installation location (MEDIA.DAT\TARVELL.PDT, the
// main-database form), read again whenever the export replaces them.
//
//   AgentProducts products({"F:\\TARVELLE\\WSAGENT\\WINUSER"});
//   if (products.Refresh()) ... forget what was identified with the old ones ...
//   CProduct* p = products.database().FindProduct(path, file_date, user, computer, nullptr);
#ifndef TARVELLE_WORKSTATION_WORKSTATION_AGENT_PRODUCTS_H_
#define TARVELLE_WORKSTATION_WORKSTATION_AGENT_PRODUCTS_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <tarvelle/license_data.h>

namespace tarvelle::metering {

class AgentProducts {
 public:
  // locations: installation directories (DOS paths in local form), in the
  // order they are tried; the first that holds a product file counts.
  explicit AgentProducts(std::vector<std::string> locations);
  AgentProducts(const AgentProducts&) = delete;
  AgentProducts& operator=(const AgentProducts&) = delete;
  ~AgentProducts();

  // Looks at the product file and reads it when its size or time changed
  // since the last reading, or when it was written within a second of that
  // reading (a change in the same second would not show). Returns true when
  // the products changed. A file that does not read whole (cut, damaged,
  // unreadable) is not used: the products stay those read last, and the same
  // file is not tried again until it changes. A missing file leaves them too.
  bool Refresh();

  // The products read last (none before the first good reading). Valid
  // until the next Refresh that returns true.
  CLicenseData& database() { return *database_; }
  // The product file the products came from; empty before the first.
  const std::string& source() const { return source_; }
  // Readings of a product file that was not used.
  uint64_t refused() const { return refused_; }

 private:
  std::vector<std::string> paths_;  // location\MEDIA.DAT\TARVELL.PDT
  std::unique_ptr<CLicenseData> database_;
  std::string source_;
  // What the last reading saw, to notice a change.
  std::string seen_path_;
  uint64_t seen_size_ = 0;
  int32_t seen_mtime_ = 0;
  bool seen_ = false;
  bool racy_ = false;  // the file was written in the second it was read
  std::string bytes_;  // the content of the file in use
  uint64_t refused_ = 0;
};

}  // namespace tarvelle::metering

#endif  // TARVELLE_WORKSTATION_WORKSTATION_AGENT_PRODUCTS_H_
