#include "platform/library_context.h"

namespace tarvelle::platform {
namespace {
LibraryContext* g_current = nullptr;  // installed by ScopedLibraryContext
}  // namespace

LibraryContext::~LibraryContext() {
  while (!states_.empty()) states_.pop_back();
}

LibraryContext& LibraryContext::Current() {
  if (g_current != nullptr) return *g_current;
  static LibraryContext* host = new LibraryContext(Platform::Host());
  return *host;
}

int32_t Now() {
  Clock* clock = LibraryContext::Current().platform().clock;
  return clock != nullptr ? clock->Now() : 0;
}

ScopedLibraryContext::ScopedLibraryContext(LibraryContext* context) : previous_(g_current) {
  g_current = context;
}

ScopedLibraryContext::~ScopedLibraryContext() { g_current = previous_; }

}  // namespace tarvelle::platform
