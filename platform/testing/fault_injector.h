// Countdown fault injection shared by the test implementations of the platform.
//
// A test arms a rule ("fail the 3rd write from now, once") and the test
// implementation asks ShouldFail() before every call of that kind. Raising N
// from 1 until the operation succeeds exercises every failure path in turn:
//
//   for (int n = 1;; ++n) {
//     faults.FailNth(FaultKind::kWrite, n);
//     bool ok = file.SaveToFile("C:\\OUT.DAT");
//     if (!faults.fired()) { EXPECT_TRUE(ok); break; }
//     EXPECT_FALSE(ok);
//   }
#ifndef TARVELLE_PLATFORM_TESTING_FAULT_INJECTOR_H_
#define TARVELLE_PLATFORM_TESTING_FAULT_INJECTOR_H_

#include <array>
#include <cstddef>

namespace tarvelle::platform {

enum class FaultKind {
  kOpen,           // opening or creating a file
  kRead,           // reading from an open file
  kWrite,          // writing to an open file
  kSeek,           // moving the position of an open file
  kSetLength,      // changing the length of an open file
  kSync,           // flushing a file or a directory to stable storage
  kClose,          // closing an open file
  kRename,         // renaming or replacing a file
  kDelete,         // deleting a file or a directory
  kMakeDirectory,  // creating a directory
  kList,           // searching a directory
  kStatus,         // reading a file's status or changing its time
  kAllocate,       // allocating or enlarging a memory block
  kAny,            // any of the above: counts every call
};

class FaultInjector {
 public:
  FaultInjector() = default;
  FaultInjector(const FaultInjector&) = delete;
  FaultInjector& operator=(const FaultInjector&) = delete;

  // Arms one rule: the n-th call of kind from now on fails (n >= 1); with
  // persistent, every call from then on fails too. Replaces any earlier rule.
  void FailNth(FaultKind kind, int n, bool persistent = false);
  // Disarms the rule; calls succeed again. The counters keep counting.
  void Clear();
  // Counts one call of kind and says whether it must fail.
  bool ShouldFail(FaultKind kind);
  // True once the armed rule has made at least one call fail.
  bool fired() const { return fired_; }
  // Calls of kind counted since construction (kAny: all calls).
  long calls(FaultKind kind) const { return calls_[static_cast<size_t>(kind)]; }

 private:
  static constexpr size_t kKinds = static_cast<size_t>(FaultKind::kAny) + 1;
  bool armed_ = false;
  FaultKind kind_ = FaultKind::kAny;
  int countdown_ = 0;        // calls of kind_ left before the first failure
  bool persistent_ = false;  // keep failing after the first failure
  bool failing_ = false;     // the persistent failure has begun
  bool fired_ = false;
  std::array<long, kKinds> calls_{};
};

}  // namespace tarvelle::platform

#endif  // TARVELLE_PLATFORM_TESTING_FAULT_INJECTOR_H_
