// The product strings a collection run has met, with what it worked out for
// each: the string upper-cased and the products whose definitions occur in
// it. Kept flat (one table of slots, one of entries, the texts and places
// in two shared arrays), so that a lookup touches a few contiguous lines.
//
//   RecordPaths paths;
//   RecordPaths::Found f;
//   if (!paths.Find(raw, &f)) f = paths.Add(raw, upper, candidates);
#ifndef TARVELLE_COLLECTION_RECORD_PATHS_H_
#define TARVELLE_COLLECTION_RECORD_PATHS_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarvelle::metering {

class RecordPaths {
 public:
  // What was kept for a string; valid until the next Add.
  struct Found {
    std::string_view work;
    const uint32_t* candidates = nullptr;
    size_t count = 0;
  };

  // False when raw was not added (since the last Clear).
  bool Find(std::string_view raw, Found* found) const;
  // Keeps work and candidates for raw, which Find does not know.
  Found Add(std::string_view raw, std::string_view work, const std::vector<uint32_t>& candidates);
  size_t size() const { return entries_.size(); }
  void Clear();

 private:
  struct Entry {
    uint64_t hash;
    uint32_t raw, raw_size;    // in texts_
    uint32_t work, work_size;  // in texts_
    uint32_t first, count;     // in places_
  };
  static uint64_t Hash(std::string_view s);
  Found Of(const Entry& e) const;
  void Grow();

  std::vector<uint32_t> slots_;  // entry index + 1; 0 = empty; a power of two
  std::vector<Entry> entries_;
  std::string texts_;
  std::vector<uint32_t> places_;
};

}  // namespace tarvelle::metering

#endif  // TARVELLE_COLLECTION_RECORD_PATHS_H_
