// The mouse pointer's shape, which long operations turn into the wait cursor
// while they run.
//
// The host has no pointer of its own (a command-line run shows none), so its
// platform may carry no cursor at all; a user interface or a test puts one
// in. Library code uses the scoped form, which does nothing without one:
//
//   {
//     ScopedWaitCursor wait;   // the wait cursor from here...
//     ... a long operation ...
//   }                          // ...to here, then the shape shown before
#ifndef TARVELLE_PLATFORM_CURSOR_H_
#define TARVELLE_PLATFORM_CURSOR_H_

#include <mutex>
#include <vector>

namespace tarvelle::platform {

enum class CursorShape {
  kArrow,  // the normal pointer
  kWait,   // the system's wait cursor (an hourglass)
};

class Cursor {
 public:
  Cursor() = default;
  Cursor(const Cursor&) = delete;
  Cursor& operator=(const Cursor&) = delete;
  virtual ~Cursor() = default;

  // Shows shape and returns the shape shown before (SetCursor).
  virtual CursorShape Set(CursorShape shape) = 0;
};

// A cursor that keeps the shape set on it and every change, in order, for a
// user interface to draw and for tests to read. Starts as kArrow.
class RecordingCursor : public Cursor {
 public:
  CursorShape Set(CursorShape shape) override;

  CursorShape current() const;
  // The shapes set so far, in order.
  std::vector<CursorShape> history() const;
  void clear_history();

 private:
  mutable std::mutex mu_;
  CursorShape current_ = CursorShape::kArrow;
  std::vector<CursorShape> history_;
};

// Shows the wait cursor of the current library context's platform for the
// lifetime of the object, then restores the shape shown before. Without a
// cursor in the platform it does nothing. Restores through the cursor it
// started with, even if the current context changes meanwhile.
class ScopedWaitCursor {
 public:
  ScopedWaitCursor();
  ScopedWaitCursor(const ScopedWaitCursor&) = delete;
  ScopedWaitCursor& operator=(const ScopedWaitCursor&) = delete;
  ~ScopedWaitCursor();

 private:
  Cursor* cursor_;        // null: nothing shown
  CursorShape previous_;  // restored at the end
};

}  // namespace tarvelle::platform

#endif  // TARVELLE_PLATFORM_CURSOR_H_
