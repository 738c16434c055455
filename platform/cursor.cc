#include "platform/cursor.h"

#include "platform/library_context.h"

namespace tarvelle::platform {

CursorShape RecordingCursor::Set(CursorShape shape) {
  std::lock_guard<std::mutex> lock(mu_);
  CursorShape previous = current_;
  current_ = shape;
  history_.push_back(shape);
  return previous;
}

CursorShape RecordingCursor::current() const {
  std::lock_guard<std::mutex> lock(mu_);
  return current_;
}

std::vector<CursorShape> RecordingCursor::history() const {
  std::lock_guard<std::mutex> lock(mu_);
  return history_;
}

void RecordingCursor::clear_history() {
  std::lock_guard<std::mutex> lock(mu_);
  history_.clear();
}

ScopedWaitCursor::ScopedWaitCursor()
    : cursor_(LibraryContext::Current().platform().cursor), previous_(CursorShape::kArrow) {
  if (cursor_ != nullptr) previous_ = cursor_->Set(CursorShape::kWait);
}

ScopedWaitCursor::~ScopedWaitCursor() {
  if (cursor_ != nullptr) cursor_->Set(previous_);
}

}  // namespace tarvelle::platform
