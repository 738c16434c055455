// Whether the caller is the process's only thread, as the C library knows
// it: while it is, a lock that only this process's threads take cannot be
// contended, and an atomic update needs no locked instruction. Once the
// answer is false it may stay false after the other threads are gone.
//
//   if (platform::OnlyThread()) { Update(); } else { std::lock_guard hold(lock); Update(); }
#ifndef TARVELLE_PLATFORM_ONLY_THREAD_H_
#define TARVELLE_PLATFORM_ONLY_THREAD_H_

#if defined(__has_include)
#if __has_include(<sys/single_threaded.h>)
#include <sys/single_threaded.h>
#define TARVELLE_HAS_SINGLE_THREADED 1
#endif
#endif

namespace tarvelle::platform {

// True only while no other thread exists; false wherever that is not known.
inline bool OnlyThread() {
#ifdef TARVELLE_HAS_SINGLE_THREADED
  return __libc_single_threaded != 0;
#else
  return false;
#endif
}

}  // namespace tarvelle::platform

#endif  // TARVELLE_PLATFORM_ONLY_THREAD_H_
