// Combo boxes in their three styles: simple (an edit field over a list
// always shown), drop-down (an edit field and a list that drops down) and
// drop-down list (a selection field and a list that drops down).
#include <algorithm>
#include <cstring>

#include "ui/controls_internal.h"
#include "ui/list_model.h"

namespace tarvelle::platform {
namespace {

constexpr int kButtonWidth = 16;  // the drop-down button at the right of the field

int Count(const Window* w) { return static_cast<int>(w->list.entries.size()); }
bool Valid(const Window* w, int i) { return i >= 0 && i < Count(w); }

// Shows the selected entry's text in the edit field.
void SyncEdit(WindowSystem& ws, HWND h) {
  Window* w = ws.Find(h);
  if (w == nullptr || w->combo.edit == nullptr) return;
  std::string text = Valid(w, w->list.cur_sel) ? EntryText(*w, w->list.cur_sel) : std::string();
  w->combo.syncing = true;
  ws.SetText(w->combo.edit, text);
  if ((w = ws.Find(h)) == nullptr) return;
  w->combo.syncing = false;
  ws.SendMessage(w->combo.edit, EM_SETSEL, 0, -1);
}

void Drop(WindowSystem& ws, HWND h, bool down, bool accept) {
  Window* w = ws.Find(h);
  if (w == nullptr || ComboType(*w) == CBS_SIMPLE || w->combo.dropped == down) return;
  if (down) {
    ws.Notify(h, CBN_DROPDOWN);
    if ((w = ws.Find(h)) == nullptr) return;
    w->combo.dropped = true;
    if (Valid(w, w->list.cur_sel)) ws.ScrollIntoView(h, w->list.cur_sel);
  } else {
    w->combo.dropped = false;
    ws.Notify(h, accept ? CBN_SELENDOK : CBN_SELENDCANCEL);
    ws.Notify(h, CBN_CLOSEUP);
  }
  ws.Invalidate(h);
}

// The user chose entry i.
void Choose(WindowSystem& ws, HWND h, int i) {
  Window* w = ws.Find(h);
  if (w == nullptr || !Valid(w, i)) return;
  w->list.cur_sel = w->list.caret = i;
  ws.ScrollIntoView(h, i);
  ws.Invalidate(h);
  SyncEdit(ws, h);
  ws.Notify(h, CBN_SELCHANGE);
}

int EntryAt(WindowSystem& ws, HWND h, int y) {
  Window* w = ws.Find(h);
  int first = 0, last = 0;
  ws.VisibleEntries(h, &first, &last);
  int top = w->combo.field_height;
  for (int i = first; i < last; ++i) {
    int hgt = EntryHeight(*w, i);
    if (y >= top && y < top + hgt) return i;
    top += hgt;
  }
  return -1;
}

void Click(WindowSystem& ws, HWND h, LPARAM point) {
  Window* w = ws.Find(h);
  int x = PointX(point), y = PointY(point);
  DWORD type = ComboType(*w);
  if (y < w->combo.field_height) {
    if (type == CBS_DROPDOWNLIST)
      ws.SetFocus(h);
    else if (w->combo.edit != nullptr && ws.GetFocus() != w->combo.edit)
      ws.SetFocus(w->combo.edit);
    if ((w = ws.Find(h)) == nullptr) return;
    bool on_button = x >= CRect(w->rect).Width() - kButtonWidth;
    if (type == CBS_DROPDOWNLIST || (type == CBS_DROPDOWN && on_button))
      Drop(ws, h, !w->combo.dropped, false);
    return;
  }
  if (type != CBS_SIMPLE && !w->combo.dropped) return;
  int i = EntryAt(ws, h, y);
  if (i < 0) return;
  Choose(ws, h, i);
  if ((w = ws.Find(h)) != nullptr && w->combo.dropped) Drop(ws, h, false, true);
}

void KeyDown(WindowSystem& ws, HWND h, UINT key) {
  Window* w = ws.Find(h);
  int n = Count(w);
  int cur = w->list.cur_sel;
  switch (key) {
    case VK_F4:
      Drop(ws, h, !w->combo.dropped, true);
      return;
    case VK_RETURN:
      Drop(ws, h, false, true);
      return;
    case VK_ESCAPE:
      Drop(ws, h, false, false);
      return;
    case VK_UP:
      if (n > 0) Choose(ws, h, cur < 0 ? 0 : std::max(cur - 1, 0));
      return;
    case VK_DOWN:
      if (ws.key_modifiers() & InputEvent::kControl) {  // stands in for Alt+Down
        Drop(ws, h, true, false);
        return;
      }
      if (n > 0) Choose(ws, h, cur < 0 ? 0 : std::min(cur + 1, n - 1));
      return;
    case VK_HOME:
      if (n > 0 && ComboType(*w) == CBS_DROPDOWNLIST) Choose(ws, h, 0);
      return;
    case VK_END:
      if (n > 0 && ComboType(*w) == CBS_DROPDOWNLIST) Choose(ws, h, n - 1);
      return;
    default:
      return;
  }
}

}  // namespace

LRESULT ComboBoxProc(WindowSystem& ws, HWND h, UINT msg, WPARAM wparam, LPARAM lparam) {
  Window* w = ws.Find(h);
  if (w == nullptr) return 0;
  ListTraits t = TraitsOf(*w);
  const int n = Count(w);
  const int index = static_cast<int>(static_cast<intptr_t>(wparam));
  const DWORD type = ComboType(*w);
  switch (msg) {
    case WM_CREATE: {
      FontMetrics m = FontOf(*w);
      w->list.item_height = m.height;
      w->combo.field_height = m.height + 6;
      if (t.owner_draw()) {
        for (int item : {-1, 0}) {
          if (item == 0 && !t.owner_fixed) break;
          MEASUREITEMSTRUCT mis;
          mis.CtlType = ODT_COMBOBOX;
          mis.CtlID = static_cast<UINT>(w->id);
          mis.itemID = static_cast<UINT>(item);
          mis.itemHeight = static_cast<UINT>(m.height);
          ws.SendMessage(ws.OwnerOf(h), WM_MEASUREITEM, static_cast<WPARAM>(w->id),
                         reinterpret_cast<LPARAM>(&mis));
          if ((w = ws.Find(h)) == nullptr) return -1;
          int measured = std::max(1, static_cast<int>(mis.itemHeight));
          if (item == -1)
            w->combo.field_height = measured + 6;
          else
            w->list.item_height = measured;
        }
      }
      CRect r(w->rect);
      if (type != CBS_SIMPLE) {
        // The template gives the height with the list dropped down.
        w->combo.list_height = std::max(0, r.Height() - w->combo.field_height);
        w->rect.bottom = w->rect.top + w->combo.field_height;
      }
      if (type == CBS_DROPDOWN || type == CBS_SIMPLE) {
        WindowParams p;
        p.cls = WindowClass::kEdit;
        p.style = WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL;
        p.rect = CRect(0, 0, type == CBS_SIMPLE ? r.Width() : std::max(0, r.Width() - kButtonWidth),
                       w->combo.field_height);
        p.parent = h;
        p.id = kIdComboEdit;
        p.font = w->font;
        HWND edit = ws.CreateWindowEx(p);
        if ((w = ws.Find(h)) == nullptr) return -1;
        w->combo.edit = edit;
      }
      return 0;
    }
    case WM_SETFONT:
      w->font = reinterpret_cast<CFont*>(wparam);
      if (!t.owner_draw()) {
        w->list.item_height = FontOf(*w).height;
      }
      if (w->combo.edit != nullptr) ws.SendMessage(w->combo.edit, WM_SETFONT, wparam, lparam);
      ws.Invalidate(h);
      return 0;
    case WM_GETDLGCODE:
      return DLGC_WANTARROWS | DLGC_WANTCHARS | (w->combo.dropped ? DLGC_WANTALLKEYS : 0);
    case WM_SETTEXT: {
      const char* s = lparam != 0 ? reinterpret_cast<const char*>(lparam) : "";
      if (w->combo.edit != nullptr) {
        w->combo.syncing = true;
        ws.SetText(w->combo.edit, s);
        if ((w = ws.Find(h)) != nullptr) w->combo.syncing = false;
        return TRUE;
      }
      int i = FindEntry(ws, h, -1, reinterpret_cast<LPARAM>(s), true);
      if (i < 0) return CB_ERR;
      if ((w = ws.Find(h)) != nullptr) w->list.cur_sel = i;
      ws.Invalidate(h);
      return TRUE;
    }
    case WM_GETTEXT:
      if (w->combo.edit != nullptr)
        return ws.SendMessage(w->combo.edit, WM_GETTEXT, wparam, lparam);
      return CopyText(EntryText(*w, w->list.cur_sel), wparam, lparam);
    case WM_GETTEXTLENGTH:
      if (w->combo.edit != nullptr) return ws.SendMessage(w->combo.edit, WM_GETTEXTLENGTH);
      return static_cast<LRESULT>(EntryText(*w, w->list.cur_sel).size());
    case WM_COMMAND: {
      // From the edit field.
      WORD code = HIWORD(wparam);
      if (code == EN_CHANGE && !w->combo.syncing) {
        ws.Notify(h, CBN_EDITUPDATE);
        ws.Notify(h, CBN_EDITCHANGE);
      } else if (code == EN_SETFOCUS) {
        ws.Invalidate(h);
        ws.Notify(h, CBN_SETFOCUS);
      } else if (code == EN_KILLFOCUS) {
        Drop(ws, h, false, false);
        ws.Notify(h, CBN_KILLFOCUS);
      }
      return 0;
    }
    case CB_ADDSTRING:
    case CB_INSERTSTRING: {
      bool sort = msg == CB_ADDSTRING;
      int at = AddEntry(ws, h, sort ? -1 : index, sort, reinterpret_cast<const char*>(lparam),
                        static_cast<DWORD_PTR>(lparam));
      if (at == CB_ERRSPACE) ws.Notify(h, CBN_ERRSPACE);
      return at;
    }
    case CB_DELETESTRING:
      return DeleteEntry(ws, h, index);
    case CB_RESETCONTENT:
      ResetEntries(ws, h);
      if (type != CBS_DROPDOWNLIST) SyncEdit(ws, h);
      return CB_OKAY;
    case CB_GETCOUNT:
      return n;
    case CB_GETLBTEXT: {
      if (!Valid(w, index) || lparam == 0) return CB_ERR;
      const ListEntry& e = w->list.entries[static_cast<size_t>(index)];
      if (!t.has_strings) {
        std::memcpy(reinterpret_cast<void*>(lparam), &e.data, sizeof e.data);
        return sizeof e.data;
      }
      std::memcpy(reinterpret_cast<char*>(lparam), e.text.c_str(), e.text.size() + 1);
      return static_cast<LRESULT>(e.text.size());
    }
    case CB_GETLBTEXTLEN:
      if (!Valid(w, index)) return CB_ERR;
      return t.has_strings
                 ? static_cast<LRESULT>(w->list.entries[static_cast<size_t>(index)].text.size())
                 : static_cast<LRESULT>(sizeof(DWORD_PTR));
    case CB_GETITEMDATA:
      if (!Valid(w, index)) return CB_ERR;
      return static_cast<LRESULT>(w->list.entries[static_cast<size_t>(index)].data);
    case CB_SETITEMDATA:
      if (!Valid(w, index)) return CB_ERR;
      w->list.entries[static_cast<size_t>(index)].data = static_cast<DWORD_PTR>(lparam);
      return CB_OKAY;
    case CB_FINDSTRING:
    case CB_FINDSTRINGEXACT:
      return FindEntry(ws, h, index, lparam, msg == CB_FINDSTRINGEXACT);
    case CB_SELECTSTRING: {
      int i = FindEntry(ws, h, index, lparam, false);
      if (i < 0) return CB_ERR;
      if ((w = ws.Find(h)) == nullptr) return CB_ERR;
      w->list.cur_sel = w->list.caret = i;
      ws.Invalidate(h);
      SyncEdit(ws, h);
      return i;
    }
    case CB_SETCURSEL:
      w->list.cur_sel = Valid(w, index) ? index : -1;
      if (w->list.cur_sel >= 0) {
        w->list.caret = index;
        ws.ScrollIntoView(h, index);
      }
      ws.Invalidate(h);
      SyncEdit(ws, h);
      if ((w = ws.Find(h)) == nullptr) return CB_ERR;
      return w->list.cur_sel >= 0 ? w->list.cur_sel : CB_ERR;
    case CB_GETCURSEL:
      return w->list.cur_sel;
    case CB_SHOWDROPDOWN:
      Drop(ws, h, wparam != 0, true);
      return TRUE;
    case CB_GETDROPPEDSTATE:
      return w->combo.dropped ? TRUE : FALSE;
    case CB_LIMITTEXT:
      if (w->combo.edit == nullptr) return CB_ERR;
      ws.SendMessage(w->combo.edit, EM_LIMITTEXT, wparam);
      return TRUE;
    case CB_SETEDITSEL:
      if (w->combo.edit == nullptr) return CB_ERR;
      ws.SendMessage(w->combo.edit, EM_SETSEL,
                     static_cast<WPARAM>(static_cast<int16_t>(LOWORD(lparam))),
                     static_cast<int16_t>(HIWORD(lparam)));
      return TRUE;
    case CB_GETEDITSEL:
      if (w->combo.edit == nullptr) return CB_ERR;
      return ws.SendMessage(w->combo.edit, EM_GETSEL, wparam, lparam);
    case CB_SETITEMHEIGHT: {
      int height = std::clamp(static_cast<int>(lparam), 1, 255);
      if (index == -1) {
        w->combo.field_height = height + 6;
        if (type != CBS_SIMPLE) w->rect.bottom = w->rect.top + w->combo.field_height;
      } else if (t.owner_variable) {
        if (!Valid(w, index)) return CB_ERR;
        w->list.entries[static_cast<size_t>(index)].height = height;
      } else {
        w->list.item_height = height;
      }
      ws.Invalidate(h);
      return CB_OKAY;
    }
    case CB_GETITEMHEIGHT:
      if (index == -1) return w->combo.field_height - 6;
      return t.owner_variable ? (Valid(w, index) ? EntryHeight(*w, index) : CB_ERR)
                              : w->list.item_height;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      Click(ws, h, lparam);
      return 0;
    case WM_KEYDOWN:
      KeyDown(ws, h, static_cast<UINT>(wparam));
      return 0;
    case WM_CHAR: {
      if (type != CBS_DROPDOWNLIST || !t.has_strings) return 0;
      char s[2] = {static_cast<char>(wparam), 0};
      if (static_cast<unsigned char>(s[0]) < 0x20) return 0;
      int i = FindEntry(ws, h, w->list.cur_sel, reinterpret_cast<LPARAM>(s), false);
      if (i >= 0) Choose(ws, h, i);
      return 0;
    }
    case WM_SETFOCUS:
      ws.Invalidate(h);
      ws.Notify(h, CBN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      Drop(ws, h, false, false);
      ws.Notify(h, CBN_KILLFOCUS);
      return 0;
    case WM_DESTROY:
      if (t.owner_draw()) {
        while ((w = ws.Find(h)) != nullptr && !w->list.entries.empty()) {
          DeleteEntry(ws, h, Count(w) - 1);
        }
      }
      return 0;
    default:
      return DefWindowProcImpl(ws, h, msg, wparam, lparam);
  }
}

}  // namespace tarvelle::platform
