// What the window system knows of an object bound to a window. The
// framework's window objects implement it; the window system hands them the
// window's messages and input to pre-translate, and tells them their handle,
// without knowing the framework's classes.
#ifndef TARVELLE_UI_WINDOW_OBJECT_H_
#define TARVELLE_UI_WINDOW_OBJECT_H_

#include <memory>

#include "ui/ui_types.h"

namespace tarvelle::platform {

enum class WindowClass;

class WindowObject {
 public:
  virtual ~WindowObject() = default;
  // A message for the window, when messages are routed to the object.
  virtual LRESULT WindowProc(UINT msg, WPARAM wparam, LPARAM lparam) = 0;
  // Input on its way to a window at or below this one; true when handled.
  virtual BOOL PreTranslateMessage(MSG* msg) = 0;
  // The window the object stands for; nullptr once the window is gone.
  virtual void SetWindowHandle(HWND hwnd) = 0;
};

// Makes the temporary object that stands for a window of a class that has
// no permanent object.
using WindowWrapperFactory = std::unique_ptr<WindowObject> (*)(WindowClass cls);

}  // namespace tarvelle::platform

#endif  // TARVELLE_UI_WINDOW_OBJECT_H_
