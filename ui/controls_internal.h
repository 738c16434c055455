// Helpers shared by the control procedures of the dialog model.
#ifndef TARVELLE_UI_CONTROLS_INTERNAL_H_
#define TARVELLE_UI_CONTROLS_INTERNAL_H_

#include <string>
#include <vector>

#include "ui/window.h"
#include "ui/window_system.h"

namespace tarvelle::platform {

// The metrics of the font a window draws with (its own, else the system
// font).
FontMetrics FontOf(const Window& w);

// The siblings in w's group: from the nearest sibling at or before w with
// WS_GROUP (or the first) up to the next one with WS_GROUP.
std::vector<Window*> GroupOf(Window* w);

// Copies text into a WM_GETTEXT buffer of size bytes (NUL included);
// returns the characters copied.
LRESULT CopyText(const std::string& text, WPARAM size, LPARAM buffer);

// The button kind bits of a button's style.
inline DWORD ButtonType(const Window& w) { return w.style & BS_TYPEMASK; }
inline bool IsPushButton(const Window& w) {
  return w.cls == WindowClass::kButton &&
         (ButtonType(w) == BS_PUSHBUTTON || ButtonType(w) == BS_DEFPUSHBUTTON);
}
inline bool IsRadioButton(const Window& w) {
  return w.cls == WindowClass::kButton &&
         (ButtonType(w) == BS_RADIOBUTTON || ButtonType(w) == BS_AUTORADIOBUTTON);
}

// A combo box's kind: CBS_SIMPLE, CBS_DROPDOWN or CBS_DROPDOWNLIST.
inline DWORD ComboType(const Window& w) { return w.style & CBS_TYPEMASK; }

// Replaces an edit's whole text as if the user typed it: the limit holds
// and the parent hears EN_CHANGE. Returns false when refused.
bool EditSetTextAsUser(WindowSystem& ws, HWND edit, const std::string& text);

// The pixels a dialog-unit tab stop stands for in a list of that dialog.
int TabStopPixels(const WindowSystem& ws, const Window& list, int units);

}  // namespace tarvelle::platform

#endif  // TARVELLE_UI_CONTROLS_INTERNAL_H_
