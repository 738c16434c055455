#include "collection/record_paths.h"

#include <functional>

namespace tarvelle::metering {

uint64_t RecordPaths::Hash(std::string_view s) { return std::hash<std::string_view>()(s); }

RecordPaths::Found RecordPaths::Of(const Entry& e) const {
  return Found{std::string_view(texts_.data() + e.work, e.work_size), places_.data() + e.first,
               e.count};
}

bool RecordPaths::Find(std::string_view raw, Found* found) const {
  if (slots_.empty()) return false;
  const uint64_t h = Hash(raw);
  const size_t mask = slots_.size() - 1;
  for (size_t i = h & mask;; i = (i + 1) & mask) {
    const uint32_t slot = slots_[i];
    if (slot == 0) return false;
    const Entry& e = entries_[slot - 1];
    if (e.hash == h && std::string_view(texts_.data() + e.raw, e.raw_size) == raw) {
      *found = Of(e);
      return true;
    }
  }
}

RecordPaths::Found RecordPaths::Add(std::string_view raw, std::string_view work,
                                    const std::vector<uint32_t>& candidates) {
  if ((entries_.size() + 1) * 2 > slots_.size()) Grow();
  Entry e;
  e.hash = Hash(raw);
  e.raw = static_cast<uint32_t>(texts_.size());
  e.raw_size = static_cast<uint32_t>(raw.size());
  texts_.append(raw);
  e.work = static_cast<uint32_t>(texts_.size());
  e.work_size = static_cast<uint32_t>(work.size());
  texts_.append(work);
  e.first = static_cast<uint32_t>(places_.size());
  e.count = static_cast<uint32_t>(candidates.size());
  places_.insert(places_.end(), candidates.begin(), candidates.end());
  entries_.push_back(e);
  const size_t mask = slots_.size() - 1;
  size_t i = e.hash & mask;
  while (slots_[i] != 0) i = (i + 1) & mask;
  slots_[i] = static_cast<uint32_t>(entries_.size());
  return Of(e);
}

void RecordPaths::Grow() {
  slots_.assign(slots_.empty() ? 256 : slots_.size() * 2, 0);
  const size_t mask = slots_.size() - 1;
  for (size_t k = 0; k < entries_.size(); ++k) {
    size_t i = entries_[k].hash & mask;
    while (slots_[i] != 0) i = (i + 1) & mask;
    slots_[i] = static_cast<uint32_t>(k + 1);
  }
}

void RecordPaths::Clear() {
  slots_.clear();
  entries_.clear();
  texts_.clear();
  places_.clear();
}

}  // namespace tarvelle::metering
