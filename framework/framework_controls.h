// The framework's control objects: buttons, edits, statics, list boxes and
// combo boxes, each a CWnd whose members send the control's messages.
//
// Owner-drawn list and combo boxes that a CListBox or CComboBox object has
// subclassed get their own WM_DRAWITEM, WM_MEASUREITEM, WM_COMPAREITEM and
// WM_DELETEITEM back from the owner, as calls of DrawItem, MeasureItem,
// CompareItem and DeleteItem (and WM_CHARTOITEM, WM_VKEYTOITEM as CharToItem
// and VKeyToItem). A list without strings keeps a pointer-sized value per
// entry instead: AddString's pointer is then the entry.
//
//   CListBox* list = static_cast<CListBox*>(GetDlgItem(1038));
//   list->AddString("Text Editor");
//   list->SetCurSel(0);
#ifndef TARVELLE_FRAMEWORK_FRAMEWORK_CONTROLS_H_
#define TARVELLE_FRAMEWORK_FRAMEWORK_CONTROLS_H_

#include <string>

#include "framework/framework_window.h"

namespace tarvelle::platform {

class CButton : public CWnd {
 public:
  BOOL Create(const char* text, DWORD style, const RECT& rect, CWnd* parent, UINT id);
  int GetCheck() const;
  // Owner-drawn buttons draw here.
  virtual void DrawItem(LPDRAWITEMSTRUCT dis);
  BOOL OnChildNotify(UINT msg, WPARAM wparam, LPARAM lparam, LRESULT* result) override;
};

class CEdit : public CWnd {
 public:
  BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
  // The selection; start may equal end (the caret).
  void GetSel(int& start, int& end) const;
  DWORD GetSel() const;
  // end -1: to the end of the text; start -1: nothing selected.
  void SetSel(int start, int end, BOOL no_scroll = FALSE);
  // The most characters the user can type; 0 gives the largest (65535).
  void LimitText(int count = 0);
  void SetLimitText(UINT count) { LimitText(static_cast<int>(count)); }
};

class CStatic : public CWnd {
 public:
  BOOL Create(const char* text, DWORD style, const RECT& rect, CWnd* parent, UINT id = 0xFFFF);
};

// What the list box class does; the class itself, CListBox, is named by the
// exported interface and so lives in the global namespace below.
class ListBoxBase : public CWnd {
 public:
  BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);

  int GetCount() const;
  // Single selection: the selected entry, LB_ERR for none. Multiple: the
  // caret entry.
  int GetCurSel() const;
  // Single selection only; -1 clears it.
  int SetCurSel(int index);
  int GetSel(int index) const;
  // Multiple selection only; index -1: every entry.
  int SetSel(int index, BOOL select = TRUE);
  int GetSelCount() const;
  // Stores up to max indices of the selected entries, in ascending order;
  // returns how many.
  int GetSelItems(int max, int* indices) const;
  // Copies the entry's text into buffer, which must hold its length
  // (LB_GETTEXTLEN) + 1.
  int GetText(int index, char* buffer) const;
  void GetText(int index, std::string& text) const;
  int AddString(const char* text);
  int InsertString(int index, const char* text);
  int DeleteString(UINT index);
  void ResetContent();
  int FindString(int start, const char* text) const;
  int FindStringExact(int start, const char* text) const;
  int SelectString(int start, const char* text);
  DWORD_PTR GetItemData(int index) const;
  int SetItemData(int index, DWORD_PTR data);
  void* GetItemDataPtr(int index) const;
  int SetItemDataPtr(int index, void* data);
  int GetTopIndex() const;
  int SetTopIndex(int index);
  int GetCaretIndex() const;
  int SetCaretIndex(int index, BOOL scroll = TRUE);
  int GetItemRect(int index, LPRECT rect) const;
  int GetItemHeight(int index) const;
  int SetItemHeight(int index, UINT height);
  // Tab stops in dialog template units: every 32, every each, or at stops.
  void SetTabStops();
  BOOL SetTabStops(const int& each);
  BOOL SetTabStops(int count, const int* stops);
  void SetHorizontalExtent(int extent);
  int GetHorizontalExtent() const;
  // The entry at point (client coordinates); outside is set when the point
  // lies beyond the entries shown.
  UINT ItemFromPoint(CPoint point, BOOL& outside) const;

  // Owner-drawn lists: the requests their owner reflects.
  virtual void DrawItem(LPDRAWITEMSTRUCT dis);
  virtual void MeasureItem(LPMEASUREITEMSTRUCT mis);
  virtual int CompareItem(LPCOMPAREITEMSTRUCT cis);
  virtual void DeleteItem(LPDELETEITEMSTRUCT dis);
  virtual int VKeyToItem(UINT key, UINT caret);
  virtual int CharToItem(UINT ch, UINT caret);
  BOOL OnChildNotify(UINT msg, WPARAM wparam, LPARAM lparam, LRESULT* result) override;
};

class CComboBox : public CWnd {
 public:
  BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);

  int GetCount() const;
  int GetCurSel() const;
  int SetCurSel(int index);
  int GetLBText(int index, char* buffer) const;
  void GetLBText(int index, std::string& text) const;
  int AddString(const char* text);
  int InsertString(int index, const char* text);
  int DeleteString(UINT index);
  void ResetContent();
  int FindString(int start, const char* text) const;
  int FindStringExact(int start, const char* text) const;
  int SelectString(int start, const char* text);
  DWORD_PTR GetItemData(int index) const;
  int SetItemData(int index, DWORD_PTR data);
  void* GetItemDataPtr(int index) const;
  int SetItemDataPtr(int index, void* data);
  BOOL LimitText(int count);
  // index -1: the selection field.
  int GetItemHeight(int index) const;
  int SetItemHeight(int index, UINT height);

  virtual void DrawItem(LPDRAWITEMSTRUCT dis);
  virtual void MeasureItem(LPMEASUREITEMSTRUCT mis);
  virtual int CompareItem(LPCOMPAREITEMSTRUCT cis);
  virtual void DeleteItem(LPDELETEITEMSTRUCT dis);
  BOOL OnChildNotify(UINT msg, WPARAM wparam, LPARAM lparam, LRESULT* result) override;
};

}  // namespace tarvelle::platform

// The list box of the dialog model, the class that the exported interface
// names (GetSoftwareItems takes the caller's): in the global namespace as the
// exported classes are, and reached from the framework's namespace too.
class CListBox : public tarvelle::platform::ListBoxBase {};

namespace tarvelle::platform {
using ::CListBox;
}  // namespace tarvelle::platform

#endif  // TARVELLE_FRAMEWORK_FRAMEWORK_CONTROLS_H_
