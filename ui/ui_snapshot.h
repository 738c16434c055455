// The seam between the dialog model and its front ends (the test driver, a
// browser page): what a front end sends (InputEvent) and what it reads back
// once the model is idle (UiSnapshot). Both are plain values, so that a
// front end can serialise them; nothing in them points into the model but
// handles, which stay valid only while their windows exist.
//
//   InputEvent click = InputEvent::Click(button);   // centre of the control
//   uint64_t seq = ws.Inject(click);
//   UiSnapshot state;
//   ws.WaitIdle(seq, std::chrono::seconds(10), &state);
//   for (const WindowState& w : state.windows) ...
#ifndef TARVELLE_UI_UI_SNAPSHOT_H_
#define TARVELLE_UI_UI_SNAPSHOT_H_

#include <cstdint>
#include <string>
#include <vector>

#include "ui/raster.h"
#include "ui/ui_types.h"

namespace tarvelle::platform {

// What kind of control a control is, from its class and style.
enum class ControlKind {
  kStatic,     // text (SS_LEFT, SS_CENTER, SS_RIGHT, SS_SIMPLE ...)
  kRectangle,  // filled static (SS_BLACKRECT, SS_GRAYRECT, SS_WHITERECT)
  kFrame,      // outlined static (SS_BLACKFRAME, SS_GRAYFRAME, SS_WHITEFRAME)
  kIcon,       // SS_ICON
  kEdit,
  kPushButton,
  kDefPushButton,  // the push button that Enter reaches
  kCheckBox,       // BS_CHECKBOX, BS_AUTOCHECKBOX, BS_3STATE, BS_AUTO3STATE
  kRadioButton,    // BS_RADIOBUTTON, BS_AUTORADIOBUTTON
  kGroupBox,
  kOwnerDrawButton,
  kComboSimple,        // CBS_SIMPLE: edit field and a list always shown
  kComboDropDown,      // CBS_DROPDOWN: edit field and a list that drops down
  kComboDropDownList,  // CBS_DROPDOWNLIST: selection field and a list that drops down
  kListBox,
  kTabControl,  // a property sheet's page tabs
  kOther,
};

// One entry of a list box or of a combo box's list.
struct ItemState {
  std::string text;    // the entry's text (empty for entries without strings)
  DWORD_PTR data = 0;  // the entry's item data
  bool selected = false;
  int height = 0;  // pixels
  RECT rect;  // in the list's client coordinates (a combo box's list: below its field); empty when
              // not shown
  std::vector<DrawOp> drawing;  // owner-drawn: what the owner drew for it, in client coordinates

  bool operator==(const ItemState&) const = default;
};

// The state of one control, as a front end shows it.
struct ControlState {
  HWND hwnd = nullptr;
  int id = -1;  // control number; -1 for none
  ControlKind kind = ControlKind::kOther;
  std::string class_name;  // "Button", "Edit", "Static", "ListBox", "ComboBox", "TabControl"
  std::string text;        // window text (combo box: the edit or selection field's text)
  std::string tooltip;     // the hint shown when the pointer rests on it; empty for none
  DWORD style = 0;
  RECT rect;             // in the client coordinates of its dialog, pixels
  bool enabled = true;   // itself (not its dialog)
  bool visible = true;   // itself and every parent up to its dialog
  bool focused = false;  // has the keyboard focus (combo box: its edit field has it)
  // Buttons.
  int check = 0;  // BST_UNCHECKED, BST_CHECKED, BST_INDETERMINATE
  // Edits and the edit field of combo boxes.
  int sel_start = 0;  // selection, as character positions
  int sel_end = 0;
  int caret = 0;  // the caret's position (the selection's moving end)
  int limit = 0;  // most characters the user can type
  bool read_only = false;
  // List boxes and combo boxes.
  std::vector<ItemState> items;
  int cur_sel = -1;           // single selection: the selected entry, -1 none
  int caret_index = -1;       // the entry with the focus rectangle
  int anchor_index = -1;      // extended selection: where a Shift range starts
  int top_index = 0;          // first entry shown
  int horizontal_extent = 0;  // pixels the list scrolls sideways; 0 none
  int left = 0;               // pixels scrolled sideways now
  RECT client;  // list boxes: the client area inside the frame and scroll bars, in the control's
                // coordinates
  std::vector<int> tab_stops;  // list boxes: tab stops in dialog template units
  bool owner_draw = false;
  bool has_strings = true;
  bool multiple = false;              // LBS_MULTIPLESEL or LBS_EXTENDEDSEL
  bool extended = false;              // LBS_EXTENDEDSEL
  bool redraw = true;                 // drawing is on (WM_SETREDRAW)
  bool dropped = false;               // combo box: the list is dropped down
  RECT list_rect;                     // combo box: its list, in the control's client coordinates
  std::vector<DrawOp> field_drawing;  // owner-drawn combo box: its selection field
  // Tab controls.
  std::vector<std::string> tabs;  // page captions
  int cur_tab = -1;

  bool operator==(const ControlState&) const = default;
};

enum class WindowKind {
  kDialog,  // from a template, modal or modeless
  kPage,    // a property page inside its sheet
  kPropertySheet,
  kMessageBox,
  kFrame,  // any other top-level window (a client's main window)
};

// The state of one dialog-like window and its controls.
struct WindowState {
  HWND hwnd = nullptr;
  HWND owner = nullptr;  // top-level: owner; page: its sheet
  WindowKind kind = WindowKind::kDialog;
  int template_id = 0;  // dialog template number; 0 for none
  std::string caption;
  RECT rect;    // window rectangle in screen pixels
  RECT client;  // client area in screen pixels
  bool enabled = true;
  bool visible = true;
  bool active = false;   // top-level: the active window; page: the sheet's current page
  bool modal = false;    // runs a modal loop now
  int default_id = 0;    // number of the button that Enter reaches
  int font_height = 13;  // pixels of the dialog font, for text layout
  int font_width = 6;
  std::vector<ControlState> controls;  // its own controls in tab order (a page's are its own)
  // Message boxes.
  std::string message;  // the question
  UINT box_type = 0;    // MB_* bits as shown

  bool operator==(const WindowState&) const = default;
};

// A call of the help system.
struct HelpCall {
  std::string file;  // help file path
  UINT command = 0;  // HELP_CONTEXT ...
  DWORD data = 0;    // context number for HELP_CONTEXT
};

// A message box as it was shown.
struct MessageBoxRecord {
  HWND owner = nullptr;
  std::string text;
  std::string caption;
  UINT type = 0;
  int answer = 0;  // 0 while it is open
};

// The whole model as a front end sees it once the model is idle.
struct UiSnapshot {
  uint64_t sequence = 0;  // events processed before this state
  bool running = false;   // a UI thread is running
  HWND focus = nullptr;   // the window with the keyboard focus
  HWND active = nullptr;  // the active top-level window
  std::vector<WindowState>
      windows;  // top-level windows in creation order, each followed by its pages
  COLORREF dialog_back = 0xFFFFFF;              // background of dialogs
  COLORREF dialog_text = 0x000000;              // text of dialogs
  bool wait_cursor = false;                     // the wait cursor is shown
  int wait_cursor_shows = 0;                    // times the wait cursor was shown so far
  std::vector<UINT> beeps;                      // MessageBeep calls so far, by type
  std::vector<HelpCall> help_calls;             // so far, in order
  std::vector<MessageBoxRecord> message_boxes;  // shown so far, in order
  int ignored_inputs = 0;                       // events dropped: target gone, disabled or hidden
};

// An input event from a front end. Mouse events hit the window at a point in
// its client coordinates; key and character events go to the window that has
// the focus, or to hwnd when it is set.
struct InputEvent {
  enum class Kind {
    kClick,  // left button pressed and released
    kDoubleClick,
    kRightClick,      // right button pressed and released
    kKey,             // a key pressed and released (virtual key)
    kChar,            // characters typed (text)
    kSetText,         // the text of an edit (or a combo box's edit field) replaced as if typed
    kClose,           // the close box of a top-level window
    kScroll,          // a list's scroll bar: the entry key becomes the first one shown
    kAbandon,         // every modal loop ends with IDCANCEL (a front end going away)
    kScrollSideways,  // a list's horizontal bar: key pixels become the left edge shown
  };
  enum Modifier : unsigned { kShift = 1, kControl = 2 };

  Kind kind = Kind::kClick;
  HWND hwnd = nullptr;     // target window
  POINT point;             // mouse: client coordinates of hwnd
  bool at_centre = true;   // mouse: ignore point, hit the centre of hwnd
  unsigned modifiers = 0;  // kShift | kControl
  UINT key = 0;            // kKey: virtual key
  bool repeat = false;     // kKey: the key was already down (auto-repeat)
  std::string text;        // kChar, kSetText

  static InputEvent Click(HWND h) {
    InputEvent e;
    e.hwnd = h;
    return e;
  }
  static InputEvent ClickAt(HWND h, POINT p, Kind k = Kind::kClick, unsigned mods = 0) {
    InputEvent e;
    e.kind = k;
    e.hwnd = h;
    e.point = p;
    e.at_centre = false;
    e.modifiers = mods;
    return e;
  }
  static InputEvent Key(UINT vk, unsigned mods = 0, HWND h = nullptr) {
    InputEvent e;
    e.kind = Kind::kKey;
    e.key = vk;
    e.modifiers = mods;
    e.hwnd = h;
    return e;
  }
  static InputEvent Chars(std::string s, HWND h = nullptr) {
    InputEvent e;
    e.kind = Kind::kChar;
    e.text = std::move(s);
    e.hwnd = h;
    return e;
  }
};

// Helpers for front ends.
const char* ControlKindName(ControlKind kind);

}  // namespace tarvelle::platform

#endif  // TARVELLE_UI_UI_SNAPSHOT_H_
