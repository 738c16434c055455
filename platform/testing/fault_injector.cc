#include "platform/testing/fault_injector.h"

namespace tarvelle::platform {

void FaultInjector::FailNth(FaultKind kind, int n, bool persistent) {
  armed_ = n >= 1;
  kind_ = kind;
  countdown_ = n;
  persistent_ = persistent;
  failing_ = false;
  fired_ = false;
}

void FaultInjector::Clear() {
  armed_ = false;
  failing_ = false;
}

bool FaultInjector::ShouldFail(FaultKind kind) {
  ++calls_[static_cast<size_t>(kind)];
  ++calls_[static_cast<size_t>(FaultKind::kAny)];
  if (!armed_ || (kind_ != FaultKind::kAny && kind_ != kind)) return false;
  if (failing_) return true;
  if (--countdown_ > 0) return false;
  fired_ = true;
  if (persistent_) {
    failing_ = true;
  } else {
    armed_ = false;
  }
  return true;
}

}  // namespace tarvelle::platform
