#include "platform/only_thread.h"

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

namespace tarvelle::platform {
namespace {

// While a second thread runs, neither it nor the first may skip a lock.
TEST(OnlyThreadTest, FalseWhileAnotherThreadRuns) {
  std::atomic<bool> seen_inside{true};
  std::atomic<bool> release{false};
  std::thread other([&] {
    seen_inside = OnlyThread();
    while (!release) std::this_thread::yield();
  });
  EXPECT_FALSE(OnlyThread());
  release = true;
  other.join();
  EXPECT_FALSE(seen_inside.load());
}

}  // namespace
}  // namespace tarvelle::platform
