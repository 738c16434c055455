#include "framework/framework_controls.h"

#include "ui/window_system.h"

namespace tarvelle::platform {
namespace {

LPARAM TextParam(const char* s) { return reinterpret_cast<LPARAM>(s); }
WPARAM Index(int i) { return static_cast<WPARAM>(static_cast<intptr_t>(i)); }

// What list boxes and combo boxes share, over their own messages.
int SendIndexed(const CWnd& w, UINT msg, int index, LPARAM lparam = 0) {
  return static_cast<int>(w.SendMessage(msg, Index(index), lparam));
}

// An entry's whole text: room for its length and for the item data that an
// owner-drawn list without strings copies instead.
void EntryText(const CWnd& w, UINT length_msg, UINT text_msg, int index, std::string& text) {
  int n = SendIndexed(w, length_msg, index);
  if (n < 0) {
    text.clear();
    return;
  }
  std::string buf(static_cast<size_t>(n) + sizeof(DWORD_PTR) + 1, '\0');
  int got = SendIndexed(w, text_msg, index, reinterpret_cast<LPARAM>(buf.data()));
  buf.resize(got < 0 ? 0 : static_cast<size_t>(got));
  text = buf;
}

// The owner-draw requests reflected to a list box or combo box; false for
// any other message.
template <typename Control>
bool OwnerDrawNotify(Control* c, UINT msg, LPARAM lparam, LRESULT* r) {
  switch (msg) {
    case WM_DRAWITEM:
      c->DrawItem(reinterpret_cast<LPDRAWITEMSTRUCT>(lparam));
      *r = TRUE;
      return true;
    case WM_MEASUREITEM:
      c->MeasureItem(reinterpret_cast<LPMEASUREITEMSTRUCT>(lparam));
      *r = TRUE;
      return true;
    case WM_COMPAREITEM:
      *r = c->CompareItem(reinterpret_cast<LPCOMPAREITEMSTRUCT>(lparam));
      return true;
    case WM_DELETEITEM:
      c->DeleteItem(reinterpret_cast<LPDELETEITEMSTRUCT>(lparam));
      *r = TRUE;
      return true;
    default:
      return false;
  }
}

}  // namespace

// --- CButton

BOOL CButton::Create(const char* text, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return CreateEx(0, "BUTTON", text, style, rect, parent, id);
}
int CButton::GetCheck() const { return static_cast<int>(SendMessage(BM_GETCHECK)); }
void CButton::DrawItem(LPDRAWITEMSTRUCT) {}

BOOL CButton::OnChildNotify(UINT msg, WPARAM, LPARAM lparam, LRESULT* result) {
  if (msg != WM_DRAWITEM) return FALSE;
  DrawItem(reinterpret_cast<LPDRAWITEMSTRUCT>(lparam));
  if (result != nullptr) *result = TRUE;
  return TRUE;
}

// --- CEdit

BOOL CEdit::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return CreateEx(0, "EDIT", "", style, rect, parent, id);
}

void CEdit::GetSel(int& start, int& end) const {
  DWORD s = 0, e = 0;
  SendMessage(EM_GETSEL, reinterpret_cast<WPARAM>(&s), reinterpret_cast<LPARAM>(&e));
  start = static_cast<int>(s);
  end = static_cast<int>(e);
}

DWORD CEdit::GetSel() const { return static_cast<DWORD>(SendMessage(EM_GETSEL)); }
void CEdit::SetSel(int start, int end, BOOL) { SendMessage(EM_SETSEL, Index(start), end); }
void CEdit::LimitText(int count) {
  SendMessage(EM_LIMITTEXT, static_cast<WPARAM>(count < 0 ? 0 : count));
}

BOOL CStatic::Create(const char* text, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return CreateEx(0, "STATIC", text, style, rect, parent, id);
}

// --- CListBox

BOOL ListBoxBase::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return CreateEx(0, "LISTBOX", "", style, rect, parent, id);
}
int ListBoxBase::GetCount() const { return static_cast<int>(SendMessage(LB_GETCOUNT)); }
int ListBoxBase::GetCurSel() const { return static_cast<int>(SendMessage(LB_GETCURSEL)); }
int ListBoxBase::SetCurSel(int index) {
  return static_cast<int>(SendMessage(LB_SETCURSEL, Index(index)));
}
int ListBoxBase::GetSel(int index) const {
  return static_cast<int>(SendMessage(LB_GETSEL, Index(index)));
}
int ListBoxBase::SetSel(int index, BOOL select) {
  return static_cast<int>(SendMessage(LB_SETSEL, select ? 1 : 0, index));
}
int ListBoxBase::GetSelCount() const { return static_cast<int>(SendMessage(LB_GETSELCOUNT)); }
int ListBoxBase::GetSelItems(int max, int* indices) const {
  return static_cast<int>(
      SendMessage(LB_GETSELITEMS, Index(max), reinterpret_cast<LPARAM>(indices)));
}
int ListBoxBase::GetText(int index, char* buffer) const {
  return SendIndexed(*this, LB_GETTEXT, index, reinterpret_cast<LPARAM>(buffer));
}
void ListBoxBase::GetText(int index, std::string& text) const {
  EntryText(*this, LB_GETTEXTLEN, LB_GETTEXT, index, text);
}
int ListBoxBase::AddString(const char* text) {
  return static_cast<int>(SendMessage(LB_ADDSTRING, 0, TextParam(text)));
}
int ListBoxBase::InsertString(int index, const char* text) {
  return SendIndexed(*this, LB_INSERTSTRING, index, TextParam(text));
}
int ListBoxBase::DeleteString(UINT index) {
  return static_cast<int>(SendMessage(LB_DELETESTRING, index));
}
void ListBoxBase::ResetContent() { SendMessage(LB_RESETCONTENT); }
int ListBoxBase::FindString(int start, const char* text) const {
  return SendIndexed(*this, LB_FINDSTRING, start, TextParam(text));
}
int ListBoxBase::FindStringExact(int start, const char* text) const {
  return SendIndexed(*this, LB_FINDSTRINGEXACT, start, TextParam(text));
}
int ListBoxBase::SelectString(int start, const char* text) {
  return SendIndexed(*this, LB_SELECTSTRING, start, TextParam(text));
}
DWORD_PTR ListBoxBase::GetItemData(int index) const {
  return static_cast<DWORD_PTR>(SendMessage(LB_GETITEMDATA, Index(index)));
}
int ListBoxBase::SetItemData(int index, DWORD_PTR data) {
  return SendIndexed(*this, LB_SETITEMDATA, index, static_cast<LPARAM>(data));
}
void* ListBoxBase::GetItemDataPtr(int index) const {
  return reinterpret_cast<void*>(GetItemData(index));
}
int ListBoxBase::SetItemDataPtr(int index, void* data) {
  return SetItemData(index, reinterpret_cast<DWORD_PTR>(data));
}
int ListBoxBase::GetTopIndex() const { return static_cast<int>(SendMessage(LB_GETTOPINDEX)); }
int ListBoxBase::SetTopIndex(int index) {
  return static_cast<int>(SendMessage(LB_SETTOPINDEX, Index(index)));
}
int ListBoxBase::GetCaretIndex() const { return static_cast<int>(SendMessage(LB_GETCARETINDEX)); }
int ListBoxBase::SetCaretIndex(int index, BOOL) {
  return static_cast<int>(SendMessage(LB_SETCARETINDEX, Index(index)));
}
int ListBoxBase::GetItemRect(int index, LPRECT rect) const {
  return static_cast<int>(
      SendMessage(LB_GETITEMRECT, Index(index), reinterpret_cast<LPARAM>(rect)));
}
int ListBoxBase::GetItemHeight(int index) const {
  return static_cast<int>(SendMessage(LB_GETITEMHEIGHT, Index(index)));
}
int ListBoxBase::SetItemHeight(int index, UINT height) {
  return static_cast<int>(
      SendMessage(LB_SETITEMHEIGHT, Index(index), MAKELPARAM(static_cast<WORD>(height), 0)));
}
void ListBoxBase::SetTabStops() { SendMessage(LB_SETTABSTOPS, 0, 0); }
BOOL ListBoxBase::SetTabStops(const int& each) { return SetTabStops(1, &each); }
BOOL ListBoxBase::SetTabStops(int count, const int* stops) {
  return SendMessage(LB_SETTABSTOPS, Index(count), reinterpret_cast<LPARAM>(stops)) != 0;
}
void ListBoxBase::SetHorizontalExtent(int extent) {
  SendMessage(LB_SETHORIZONTALEXTENT, Index(extent));
}
int ListBoxBase::GetHorizontalExtent() const {
  return static_cast<int>(SendMessage(LB_GETHORIZONTALEXTENT));
}
UINT ListBoxBase::ItemFromPoint(CPoint point, BOOL& outside) const {
  LRESULT r = SendMessage(LB_ITEMFROMPOINT, 0, PointParam(point.x, point.y));
  outside = HIWORD(r) != 0;
  return LOWORD(r);
}

void ListBoxBase::DrawItem(LPDRAWITEMSTRUCT) {}
void ListBoxBase::MeasureItem(LPMEASUREITEMSTRUCT) {}
int ListBoxBase::CompareItem(LPCOMPAREITEMSTRUCT) { return 0; }
void ListBoxBase::DeleteItem(LPDELETEITEMSTRUCT) {}
int ListBoxBase::VKeyToItem(UINT, UINT) { return -1; }
int ListBoxBase::CharToItem(UINT, UINT) { return -1; }

BOOL ListBoxBase::OnChildNotify(UINT msg, WPARAM wparam, LPARAM lparam, LRESULT* result) {
  LRESULT r = 0;
  if (!OwnerDrawNotify(this, msg, lparam, &r)) {
    switch (msg) {
      case WM_VKEYTOITEM:
        r = VKeyToItem(LOWORD(static_cast<LPARAM>(wparam)), HIWORD(static_cast<LPARAM>(wparam)));
        break;
      case WM_CHARTOITEM:
        r = CharToItem(LOWORD(static_cast<LPARAM>(wparam)), HIWORD(static_cast<LPARAM>(wparam)));
        break;
      default:
        return FALSE;
    }
  }
  if (result != nullptr) *result = r;
  return TRUE;
}

// --- CComboBox

BOOL CComboBox::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return CreateEx(0, "COMBOBOX", "", style, rect, parent, id);
}
int CComboBox::GetCount() const { return static_cast<int>(SendMessage(CB_GETCOUNT)); }
int CComboBox::GetCurSel() const { return static_cast<int>(SendMessage(CB_GETCURSEL)); }
int CComboBox::SetCurSel(int index) {
  return static_cast<int>(SendMessage(CB_SETCURSEL, Index(index)));
}
int CComboBox::GetLBText(int index, char* buffer) const {
  return SendIndexed(*this, CB_GETLBTEXT, index, reinterpret_cast<LPARAM>(buffer));
}
void CComboBox::GetLBText(int index, std::string& text) const {
  EntryText(*this, CB_GETLBTEXTLEN, CB_GETLBTEXT, index, text);
}
int CComboBox::AddString(const char* text) {
  return static_cast<int>(SendMessage(CB_ADDSTRING, 0, TextParam(text)));
}
int CComboBox::InsertString(int index, const char* text) {
  return SendIndexed(*this, CB_INSERTSTRING, index, TextParam(text));
}
int CComboBox::DeleteString(UINT index) {
  return static_cast<int>(SendMessage(CB_DELETESTRING, index));
}
void CComboBox::ResetContent() { SendMessage(CB_RESETCONTENT); }
int CComboBox::FindString(int start, const char* text) const {
  return SendIndexed(*this, CB_FINDSTRING, start, TextParam(text));
}
int CComboBox::FindStringExact(int start, const char* text) const {
  return SendIndexed(*this, CB_FINDSTRINGEXACT, start, TextParam(text));
}
int CComboBox::SelectString(int start, const char* text) {
  return SendIndexed(*this, CB_SELECTSTRING, start, TextParam(text));
}
DWORD_PTR CComboBox::GetItemData(int index) const {
  return static_cast<DWORD_PTR>(SendMessage(CB_GETITEMDATA, Index(index)));
}
int CComboBox::SetItemData(int index, DWORD_PTR data) {
  return SendIndexed(*this, CB_SETITEMDATA, index, static_cast<LPARAM>(data));
}
void* CComboBox::GetItemDataPtr(int index) const {
  return reinterpret_cast<void*>(GetItemData(index));
}
int CComboBox::SetItemDataPtr(int index, void* data) {
  return SetItemData(index, reinterpret_cast<DWORD_PTR>(data));
}
BOOL CComboBox::LimitText(int count) { return SendMessage(CB_LIMITTEXT, Index(count)) == TRUE; }
int CComboBox::GetItemHeight(int index) const {
  return static_cast<int>(SendMessage(CB_GETITEMHEIGHT, Index(index)));
}
int CComboBox::SetItemHeight(int index, UINT height) {
  return static_cast<int>(SendMessage(CB_SETITEMHEIGHT, Index(index), static_cast<LPARAM>(height)));
}

void CComboBox::DrawItem(LPDRAWITEMSTRUCT) {}
void CComboBox::MeasureItem(LPMEASUREITEMSTRUCT) {}
int CComboBox::CompareItem(LPCOMPAREITEMSTRUCT) { return 0; }
void CComboBox::DeleteItem(LPDELETEITEMSTRUCT) {}

BOOL CComboBox::OnChildNotify(UINT msg, WPARAM, LPARAM lparam, LRESULT* result) {
  LRESULT r = 0;
  if (!OwnerDrawNotify(this, msg, lparam, &r)) return FALSE;
  if (result != nullptr) *result = r;
  return TRUE;
}

}  // namespace tarvelle::platform
