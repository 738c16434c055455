// Counters of changes to exported records that the library's own indexes
// over them check before each use: an index built while both counts had
// the values it kept is still exact. Every change of a CStringDll's
// characters counts as a string edit; every insertion, replacement or
// removal in a product map counts as a product map edit.
//
//   uint64_t seen = StringEdits();
//   ...
//   if (StringEdits() != seen) { /* compare with what the index was built from */ }
#ifndef TARVELLE_FOUNDATION_EDIT_COUNTS_H_
#define TARVELLE_FOUNDATION_EDIT_COUNTS_H_

#include <atomic>
#include <cstdint>

namespace tarvelle::foundation {

extern std::atomic<uint64_t> g_string_edits;
extern std::atomic<uint64_t> g_product_map_edits;

inline void NoteStringEdit() { g_string_edits.fetch_add(1, std::memory_order_relaxed); }
inline uint64_t StringEdits() { return g_string_edits.load(std::memory_order_relaxed); }
inline void NoteProductMapEdit() { g_product_map_edits.fetch_add(1, std::memory_order_relaxed); }
inline uint64_t ProductMapEdits() { return g_product_map_edits.load(std::memory_order_relaxed); }

}  // namespace tarvelle::foundation

#endif  // TARVELLE_FOUNDATION_EDIT_COUNTS_H_
