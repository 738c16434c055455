// The dialog model's record of one window: what the window system keeps per
// handle, and the state of each kind of control. Only the window system and
// the control procedures use it; everything else goes through handles.
#ifndef TARVELLE_UI_WINDOW_H_
#define TARVELLE_UI_WINDOW_H_

#include <memory>
#include <string>
#include <vector>

#include "ui/device_context.h"
#include "ui/raster.h"
#include "ui/ui_types.h"
#include "ui/window_object.h"

namespace tarvelle::platform {

class WindowSystem;

enum class WindowClass {
  kFrame,       // a plain top-level window
  kDialog,      // a dialog, a property sheet or a property page
  kMessageBox,  // a message box of the model
  kButton,
  kEdit,
  kStatic,
  kListBox,
  kComboBox,
  kTabControl,
};

// The class of a template's control class name ("BUTTON" ...); kStatic for
// an unknown one.
WindowClass ClassFromName(const std::string& upper_name);
const char* ClassName(WindowClass cls);

struct ListEntry {
  std::string text;    // with strings: the entry's text
  DWORD_PTR data = 0;  // item data (without strings: the entry itself)
  bool selected = false;
  int height = 0;               // variable owner-drawn entries: their own height
  std::vector<DrawOp> drawing;  // owner-drawn: the last drawing
};

// A list box, or the list of a combo box.
struct ListState {
  std::vector<ListEntry> entries;
  int cur_sel = -1;             // single selection: the selected entry
  int caret = -1;               // the focus entry
  int anchor = -1;              // extended selection: start of a Shift range
  int top = 0;                  // first entry shown
  int item_height = 13;         // fixed entries' height
  std::vector<int> tab_stops;   // as given, in dialog template units
  std::vector<int> tab_pixels;  // the same in pixels
  int horizontal_extent = 0;
  int left = 0;          // pixels scrolled sideways
  int asked_height = 0;  // list boxes: the height asked for, before integral height
};

struct EditState {
  int anchor = 0;  // where the selection started
  int caret = 0;   // the selection's moving end
  int limit = 32767;
  bool modified = false;
};

struct ButtonState {
  int check = 0;
  bool pushed = false;  // the left button went down on it
};

struct ComboState {
  HWND edit = nullptr;  // drop-down and simple: the edit field (control 1001)
  bool dropped = false;
  int field_height = 19;              // the selection field's height
  int list_height = 0;                // pixels of the list when shown
  std::vector<DrawOp> field_drawing;  // owner-drawn: the selection field
  bool syncing = false;               // the edit field's text is being set from the list
};

struct TabState {
  std::vector<std::string> captions;
  int cur = -1;
};

struct DialogState {
  int template_id = 0;
  int def_id = 1;              // the default button's number (IDOK without one)
  HWND saved_focus = nullptr;  // the control that had the focus last
  bool modal = false;          // a modal loop runs for it
  bool ended = false;          // EndDialog was called
  int result = 0;
  bool sheet = false;           // a property sheet
  bool page = false;            // a property page
  std::unique_ptr<CFont> font;  // the template's font
  // Message boxes.
  std::string message;
  UINT box_type = 0;
};

struct Window {
  HWND handle = nullptr;
  WindowClass cls = WindowClass::kFrame;
  int id = 0;  // control number of a child
  std::string text;
  std::string tooltip;  // shown when the pointer rests on it; empty for none
  DWORD style = 0;
  RECT rect;                 // window rectangle: parent's client coordinates (screen for top-level)
  Window* parent = nullptr;  // child windows: the parent
  Window* owner = nullptr;   // top-level windows: the owner
  std::vector<Window*> children;          // in creation (tab) order
  WindowObject* object = nullptr;         // the permanent framework object, if any
  bool routed = false;                    // messages go to object (subclassed or created by it)
  std::unique_ptr<WindowObject> wrapper;  // a temporary object standing for the window
  CFont* font = nullptr;                  // WM_SETFONT; not owned
  bool redraw = true;                     // WM_SETREDRAW
  bool invalid = true;                    // owner-drawn: to be drawn again
  bool destroying = false;

  ListState list;
  EditState edit;
  ButtonState button;
  ComboState combo;
  TabState tab;
  DialogState dialog;

  bool child() const;
  bool visible_self() const;
  bool enabled_self() const;
};

}  // namespace tarvelle::platform

#endif  // TARVELLE_UI_WINDOW_H_
