// The entries of a list box and of a combo box's list: insertion in sorted
// order (by text, or by asking the owner with WM_COMPAREITEM), measuring
// owner-drawn entries, deleting with WM_DELETEITEM, searching and the
// selection. Used by the two control procedures.
#ifndef TARVELLE_UI_LIST_MODEL_H_
#define TARVELLE_UI_LIST_MODEL_H_

#include <string>

#include "ui/window.h"
#include "ui/window_system.h"

namespace tarvelle::platform {

// What the style of a list or combo box says about its entries.
struct ListTraits {
  bool sorted = false;
  bool has_strings = true;  // entries keep text (not owner-drawn without strings)
  bool owner_fixed = false;
  bool owner_variable = false;
  bool multiple = false;    // list boxes: LBS_MULTIPLESEL or LBS_EXTENDEDSEL
  bool extended = false;    // LBS_EXTENDEDSEL
  bool notify = true;       // list boxes: LBS_NOTIFY (combo boxes always notify)
  bool wants_keys = false;  // LBS_WANTKEYBOARDINPUT
  UINT ctl_type = 2;        // ODT_LISTBOX or ODT_COMBOBOX
  bool owner_draw() const { return owner_fixed || owner_variable; }
};

ListTraits TraitsOf(const Window& w);

// Height of entry i in pixels.
int EntryHeight(const Window& w, int i);

// Adds an entry: at index (-1: the end), or, with sorted and sort true, at
// its place in the order. text is used with strings; data is the item data
// (without strings it is the entry). Returns the index, or LB_ERRSPACE when
// the list is full.
int AddEntry(WindowSystem& ws, HWND control, int index, bool sort, const char* text,
             DWORD_PTR data);
// Deletes entry index (WM_DELETEITEM to the owner for owner-drawn lists).
// Returns the count left, or LB_ERR for a bad index.
int DeleteEntry(WindowSystem& ws, HWND control, int index);
void ResetEntries(WindowSystem& ws, HWND control);
// Searches from the entry after start (-1: from the first), wrapping: with
// strings an entry equal to text without regard to case (exact) or
// beginning with it; without strings one the owner compares equal (sorted)
// or with the same data. Returns the index or LB_ERR.
int FindEntry(WindowSystem& ws, HWND control, int start, LPARAM key, bool exact);
// The text an entry shows: its text, or nothing without strings.
const std::string& EntryText(const Window& w, int i);

}  // namespace tarvelle::platform

#endif  // TARVELLE_UI_LIST_MODEL_H_
