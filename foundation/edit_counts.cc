#include "foundation/edit_counts.h"

namespace tarvelle::foundation {

std::atomic<uint64_t> g_string_edits{0};
std::atomic<uint64_t> g_product_map_edits{0};

}  // namespace tarvelle::foundation
