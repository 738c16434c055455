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

#include "platform/only_thread.h"

namespace tarvelle::foundation {

extern std::atomic<uint64_t> g_string_edits;
extern std::atomic<uint64_t> g_product_map_edits;

// One more change; the only thread adds without a locked instruction.
inline void CountEdit(std::atomic<uint64_t>& count) {
  if (platform::OnlyThread()) {
    count.store(count.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  } else {
    count.fetch_add(1, std::memory_order_relaxed);
  }
}

inline void NoteStringEdit() { CountEdit(g_string_edits); }
inline uint64_t StringEdits() { return g_string_edits.load(std::memory_order_relaxed); }
inline void NoteProductMapEdit() { CountEdit(g_product_map_edits); }
inline uint64_t ProductMapEdits() { return g_product_map_edits.load(std::memory_order_relaxed); }

}  // namespace tarvelle::foundation

#endif  // TARVELLE_FOUNDATION_EDIT_COUNTS_H_
