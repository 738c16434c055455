// List boxes: single, multiple and extended selection, owner-drawn fixed
// and variable entries, sorting, tab stops, the horizontal extent, the
// caret and the top index, and the keyboard and mouse.
#include <algorithm>
#include <cstring>

#include "ui/controls_internal.h"
#include "ui/list_model.h"

namespace tarvelle::platform {
namespace {

int Count(const Window* w) { return static_cast<int>(w->list.entries.size()); }
bool Valid(const Window* w, int i) { return i >= 0 && i < Count(w); }

// The height the entries are shown in.
int ListAreaHeight(const WindowSystem& ws, const Window* w) {
  if (w->cls == WindowClass::kComboBox) {
    return ComboType(*w) == CBS_SIMPLE
               ? std::max(0, CRect(w->rect).Height() - w->combo.field_height)
               : w->combo.list_height;
  }
  return CRect(ws.ClientRect(w->handle)).Height();
}

void NotifySelChange(WindowSystem& ws, HWND h) {
  Window* w = ws.Find(h);
  if (w != nullptr && TraitsOf(*w).notify) ws.Notify(h, LBN_SELCHANGE);
}

void ClearAll(Window* w) {
  for (auto& e : w->list.entries) e.selected = false;
}

void SelectRange(Window* w, int a, int b, bool on) {
  if (a > b) std::swap(a, b);
  for (int i = std::max(a, 0); i <= b && i < Count(w); ++i)
    w->list.entries[static_cast<size_t>(i)].selected = on;
}

// Makes i the current entry as a click or a navigation key does.
void UserSelect(WindowSystem& ws, HWND h, int i, bool toggle_click) {
  Window* w = ws.Find(h);
  if (w == nullptr || !Valid(w, i)) return;
  ListTraits t = TraitsOf(*w);
  unsigned mods = ws.key_modifiers();
  bool shift = mods & InputEvent::kShift, ctrl = mods & InputEvent::kControl;
  ListState& l = w->list;
  if (!t.multiple) {
    l.cur_sel = i;
  } else if (!t.extended) {
    if (toggle_click)
      l.entries[static_cast<size_t>(i)].selected = !l.entries[static_cast<size_t>(i)].selected;
  } else if (shift) {
    if (!ctrl) ClearAll(w);
    SelectRange(w, l.anchor < 0 ? i : l.anchor, i, true);
  } else if (ctrl) {
    if (toggle_click) {
      l.entries[static_cast<size_t>(i)].selected = !l.entries[static_cast<size_t>(i)].selected;
      l.anchor = i;
    }
  } else {
    ClearAll(w);
    l.entries[static_cast<size_t>(i)].selected = true;
    l.anchor = i;
  }
  l.caret = i;
  ws.ScrollIntoView(h, i);
  ws.Invalidate(h);
  NotifySelChange(ws, h);
}

int ItemFromPoint(WindowSystem& ws, HWND h, int x, int y, bool* outside) {
  Window* w = ws.Find(h);
  *outside = true;
  int first = 0, last = 0;
  ws.VisibleEntries(h, &first, &last);
  int width = CRect(ws.ClientRect(h)).Width();
  int top = 0;
  for (int i = first; i < last; ++i) {
    int hgt = EntryHeight(*w, i);
    if (y >= top && y < top + hgt) {
      *outside = x < 0 || x >= width;
      return i;
    }
    top += hgt;
  }
  return last > first ? last - 1 : -1;
}

// Without LBS_NOINTEGRALHEIGHT a list of fixed entries is as high as a
// whole number of them (at least one), from the height it was asked for.
void FitIntegralHeight(WindowSystem& ws, HWND h) {
  Window* w = ws.Find(h);
  if (w == nullptr || w->cls != WindowClass::kListBox) return;
  CRect r(w->rect);
  if ((w->style & LBS_NOINTEGRALHEIGHT) || TraitsOf(*w).owner_variable || w->list.asked_height <= 0)
    return;
  const int frame = r.Height() - CRect(ws.ClientRect(h)).Height();
  const int row = std::max(1, w->list.item_height);
  const int rows = std::max(1, (w->list.asked_height - frame) / row);
  w->rect.bottom = w->rect.top + std::min(w->list.asked_height, frame + rows * row);
}

// Scrolls sideways to left pixels, within the extent.
void ScrollSideways(WindowSystem& ws, HWND h, int left) {
  Window* w = ws.Find(h);
  const int most = std::max(0, w->list.horizontal_extent - CRect(ws.ClientRect(h)).Width());
  w->list.left = std::clamp(left, 0, most);
  ws.Invalidate(h);
}

// The default handling of a navigation or selection key.
void DefaultKey(WindowSystem& ws, HWND h, UINT key) {
  Window* w = ws.Find(h);
  ListTraits t = TraitsOf(*w);
  int n = Count(w);
  if (n == 0) return;
  int caret = std::clamp(w->list.caret, 0, n - 1);
  if (!t.multiple && w->list.cur_sel >= 0) caret = w->list.cur_sel;
  int first = 0, last = 0;
  ws.VisibleEntries(h, &first, &last);
  int page = std::max(1, last - first - 1);
  int target = -1;
  switch (key) {
    case VK_UP:
      target = caret - 1;
      break;
    case VK_DOWN:
      target = (!t.multiple && w->list.cur_sel < 0) ? 0 : caret + 1;
      break;
    case VK_HOME:
      target = 0;
      break;
    case VK_END:
      target = n - 1;
      break;
    case VK_PRIOR:
      target = caret - page;
      break;
    case VK_NEXT:
      target = caret + page;
      break;
    case VK_SPACE:
      if (t.multiple && (!t.extended || (ws.key_modifiers() & InputEvent::kControl))) {
        ListEntry& e = w->list.entries[static_cast<size_t>(caret)];
        e.selected = !e.selected;
        w->list.caret = caret;
        if (t.extended) w->list.anchor = caret;
        ws.Invalidate(h);
        NotifySelChange(ws, h);
      }
      return;
    default:
      return;
  }
  target = std::clamp(target, 0, n - 1);
  if (t.multiple && !t.extended) {
    w->list.caret = target;
    ws.ScrollIntoView(h, target);
    ws.Invalidate(h);
    return;
  }
  if (t.extended && (ws.key_modifiers() & InputEvent::kControl) &&
      !(ws.key_modifiers() & InputEvent::kShift)) {
    w->list.caret = target;
    ws.ScrollIntoView(h, target);
    ws.Invalidate(h);
    return;
  }
  UserSelect(ws, h, target, false);
}

void KeyDown(WindowSystem& ws, HWND h, UINT key) {
  Window* w = ws.Find(h);
  ListTraits t = TraitsOf(*w);
  if (t.wants_keys) {
    int caret = std::max(w->list.caret, 0);
    LRESULT r =
        ws.SendMessage(ws.OwnerOf(h), WM_VKEYTOITEM,
                       MAKEWPARAM(static_cast<WORD>(key), static_cast<WORD>(caret)), ParamOf(h));
    if ((w = ws.Find(h)) == nullptr || r == -2) return;
    if (r >= 0 && Valid(w, static_cast<int>(r))) {
      w->list.caret = static_cast<int>(r);
      if (!t.multiple) w->list.cur_sel = static_cast<int>(r);
    }
  }
  DefaultKey(ws, h, key);
}

void Char(WindowSystem& ws, HWND h, char c) {
  Window* w = ws.Find(h);
  ListTraits t = TraitsOf(*w);
  if (t.wants_keys && !t.has_strings) {
    int caret = std::max(w->list.caret, 0);
    LRESULT r = ws.SendMessage(
        ws.OwnerOf(h), WM_CHARTOITEM,
        MAKEWPARAM(static_cast<WORD>(static_cast<unsigned char>(c)), static_cast<WORD>(caret)),
        ParamOf(h));
    if ((w = ws.Find(h)) == nullptr || r == -2) return;
    if (r >= 0) UserSelect(ws, h, static_cast<int>(r), false);
    return;
  }
  if (!t.has_strings || static_cast<unsigned char>(c) < 0x20) return;
  char s[2] = {c, 0};
  int start = t.multiple ? w->list.caret : w->list.cur_sel;
  int i = FindEntry(ws, h, start, reinterpret_cast<LPARAM>(s), false);
  if (i >= 0) UserSelect(ws, h, i, false);
}

void Click(WindowSystem& ws, HWND h, LPARAM point, bool dbl) {
  ws.SetFocus(h);
  Window* w = ws.Find(h);
  if (w == nullptr) return;
  bool outside = true;
  int i = ItemFromPoint(ws, h, PointX(point), PointY(point), &outside);
  if (outside || i < 0) return;
  UserSelect(ws, h, i, true);
  if (dbl && (w = ws.Find(h)) != nullptr && TraitsOf(*w).notify) ws.Notify(h, LBN_DBLCLK);
}

void SetCaret(WindowSystem& ws, HWND h, int i) {
  Window* w = ws.Find(h);
  w->list.caret = i;
  ws.ScrollIntoView(h, i);
  ws.Invalidate(h);
}

}  // namespace

void WindowSystem::VisibleEntries(HWND list, int* first, int* last) const {
  const Window* w = Find(list);
  *first = *last = 0;
  if (w == nullptr) return;
  int n = Count(w);
  int height = ListAreaHeight(*this, w);
  int i = std::clamp(w->list.top, 0, n);
  *first = i;
  int y = 0;
  while (i < n && y < height) y += EntryHeight(*w, i++);
  *last = i;
}

RECT WindowSystem::EntryRect(HWND list, int index) const {
  const Window* w = Find(list);
  if (w == nullptr || !Valid(w, index)) return RECT();
  int y = 0;
  if (index >= w->list.top) {
    for (int i = w->list.top; i < index; ++i) y += EntryHeight(*w, i);
  } else {
    for (int i = index; i < w->list.top; ++i) y -= EntryHeight(*w, i);
  }
  // Scrolled sideways, an entry is as wide as the extent and starts left
  // of the client area.
  const int width = std::max(CRect(ClientRect(list)).Width(), w->list.horizontal_extent);
  if (w->cls == WindowClass::kComboBox) y += w->combo.field_height;
  return CRect(-w->list.left, y, width - w->list.left, y + EntryHeight(*w, index));
}

void WindowSystem::ScrollIntoView(HWND list, int index) {
  Window* w = Find(list);
  if (w == nullptr || !Valid(w, index)) return;
  if (index < w->list.top) {
    w->list.top = index;
    return;
  }
  int height = ListAreaHeight(*this, w);
  while (w->list.top < index) {
    int y = 0;
    for (int i = w->list.top; i <= index; ++i) y += EntryHeight(*w, i);
    if (y <= height) break;
    ++w->list.top;
  }
}

LRESULT ListBoxProc(WindowSystem& ws, HWND h, UINT msg, WPARAM wparam, LPARAM lparam) {
  Window* w = ws.Find(h);
  if (w == nullptr) return 0;
  ListTraits t = TraitsOf(*w);
  ListState& l = w->list;
  const int n = Count(w);
  const int index = static_cast<int>(static_cast<intptr_t>(wparam));
  switch (msg) {
    case WM_CREATE: {
      l.item_height = FontOf(*w).height;
      if (t.owner_fixed) {
        MEASUREITEMSTRUCT mis;
        mis.CtlType = ODT_LISTBOX;
        mis.CtlID = static_cast<UINT>(w->id);
        mis.itemHeight = static_cast<UINT>(l.item_height);
        ws.SendMessage(ws.OwnerOf(h), WM_MEASUREITEM, static_cast<WPARAM>(w->id),
                       reinterpret_cast<LPARAM>(&mis));
        if ((w = ws.Find(h)) != nullptr)
          w->list.item_height = std::max(1, static_cast<int>(mis.itemHeight));
      }
      if ((w = ws.Find(h)) != nullptr) w->list.asked_height = CRect(w->rect).Height();
      FitIntegralHeight(ws, h);
      return 0;
    }
    case WM_SIZE:
      l.asked_height = CRect(w->rect).Height();
      FitIntegralHeight(ws, h);
      ScrollSideways(ws, h, l.left);
      return 0;
    case WM_SETFONT:
      w->font = reinterpret_cast<CFont*>(wparam);
      if (!t.owner_draw()) l.item_height = FontOf(*w).height;
      FitIntegralHeight(ws, h);
      ws.Invalidate(h);
      return 0;
    case WM_HSCROLL: {
      const int width = CRect(ws.ClientRect(h)).Width();
      const int line = FontOf(*w).ave_width;
      switch (LOWORD(static_cast<LPARAM>(wparam))) {
        case SB_LINELEFT:
          ScrollSideways(ws, h, l.left - line);
          break;
        case SB_LINERIGHT:
          ScrollSideways(ws, h, l.left + line);
          break;
        case SB_PAGELEFT:
          ScrollSideways(ws, h, l.left - width);
          break;
        case SB_PAGERIGHT:
          ScrollSideways(ws, h, l.left + width);
          break;
        case SB_THUMBPOSITION:
        case SB_THUMBTRACK:
          ScrollSideways(ws, h, HIWORD(static_cast<LPARAM>(wparam)));
          break;
        case SB_LEFT:
          ScrollSideways(ws, h, 0);
          break;
        case SB_RIGHT:
          ScrollSideways(ws, h, l.horizontal_extent);
          break;
        default:
          break;
      }
      return 0;
    }
    case WM_GETDLGCODE:
      return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case LB_ADDSTRING:
    case LB_INSERTSTRING: {
      bool sort = msg == LB_ADDSTRING;
      int at = AddEntry(ws, h, sort ? -1 : index, sort, reinterpret_cast<const char*>(lparam),
                        static_cast<DWORD_PTR>(lparam));
      if (at == LB_ERRSPACE) ws.Notify(h, LBN_ERRSPACE);
      return at;
    }
    case LB_DELETESTRING:
      return DeleteEntry(ws, h, index);
    case LB_RESETCONTENT:
      ResetEntries(ws, h);
      return 0;
    case LB_GETCOUNT:
      return n;
    case LB_GETTEXT: {
      if (!Valid(w, index) || lparam == 0) return LB_ERR;
      const ListEntry& e = l.entries[static_cast<size_t>(index)];
      if (!t.has_strings) {
        std::memcpy(reinterpret_cast<void*>(lparam), &e.data, sizeof e.data);
        return sizeof e.data;
      }
      std::memcpy(reinterpret_cast<char*>(lparam), e.text.c_str(), e.text.size() + 1);
      return static_cast<LRESULT>(e.text.size());
    }
    case LB_GETTEXTLEN:
      if (!Valid(w, index)) return LB_ERR;
      return t.has_strings ? static_cast<LRESULT>(l.entries[static_cast<size_t>(index)].text.size())
                           : static_cast<LRESULT>(sizeof(DWORD_PTR));
    case LB_GETITEMDATA:
      if (!Valid(w, index)) return LB_ERR;
      return static_cast<LRESULT>(l.entries[static_cast<size_t>(index)].data);
    case LB_SETITEMDATA:
      if (!Valid(w, index)) return LB_ERR;
      l.entries[static_cast<size_t>(index)].data = static_cast<DWORD_PTR>(lparam);
      ws.Invalidate(h);
      return LB_OKAY;
    case LB_FINDSTRING:
    case LB_FINDSTRINGEXACT:
      return FindEntry(ws, h, index, lparam, msg == LB_FINDSTRINGEXACT);
    case LB_SELECTSTRING: {
      if (t.multiple) return LB_ERR;
      int i = FindEntry(ws, h, index, lparam, false);
      if (i < 0) return LB_ERR;
      if ((w = ws.Find(h)) == nullptr) return LB_ERR;
      w->list.cur_sel = w->list.caret = i;
      ws.ScrollIntoView(h, i);
      ws.Invalidate(h);
      return i;
    }
    case LB_SETCURSEL:
      if (t.multiple) return LB_ERR;
      l.cur_sel = Valid(w, index) ? index : -1;
      if (l.cur_sel >= 0) {
        l.caret = l.cur_sel;
        ws.ScrollIntoView(h, l.cur_sel);
      }
      ws.Invalidate(h);
      return l.cur_sel >= 0 ? l.cur_sel : LB_ERR;
    case LB_GETCURSEL:
      return t.multiple ? (n > 0 ? std::max(l.caret, 0) : LB_ERR) : l.cur_sel;
    case LB_SETSEL: {
      if (!t.multiple) return LB_ERR;
      int i = static_cast<int>(lparam);
      if (i == -1) {
        SelectRange(w, 0, n - 1, wparam != 0);
      } else {
        if (!Valid(w, i)) return LB_ERR;
        l.entries[static_cast<size_t>(i)].selected = wparam != 0;
        // Selecting moves the caret there, and the entry into view.
        if (wparam) SetCaret(ws, h, i);
      }
      ws.Invalidate(h);
      return LB_OKAY;
    }
    case LB_GETSEL:
      if (!Valid(w, index)) return LB_ERR;
      return t.multiple ? (l.entries[static_cast<size_t>(index)].selected ? 1 : 0)
                        : (l.cur_sel == index ? 1 : 0);
    case LB_GETSELCOUNT: {
      if (!t.multiple) return LB_ERR;
      return std::count_if(l.entries.begin(), l.entries.end(),
                           [](const ListEntry& e) { return e.selected; });
    }
    case LB_GETSELITEMS: {
      if (!t.multiple) return LB_ERR;
      int* out = reinterpret_cast<int*>(lparam);
      int got = 0;
      for (int i = 0; i < n && got < index; ++i) {
        if (l.entries[static_cast<size_t>(i)].selected) out[got++] = i;
      }
      return got;
    }
    case LB_SELITEMRANGE:
      if (!t.multiple) return LB_ERR;
      SelectRange(w, LOWORD(lparam), HIWORD(lparam), wparam != 0);
      ws.Invalidate(h);
      return LB_OKAY;
    case LB_SETCARETINDEX:
      if (!Valid(w, index)) return LB_ERR;
      SetCaret(ws, h, index);
      return LB_OKAY;
    case LB_GETCARETINDEX:
      return n > 0 ? std::max(l.caret, 0) : (t.multiple ? 0 : LB_ERR);
    case LB_SETANCHORINDEX:
      if (!Valid(w, index)) return LB_ERR;
      l.anchor = index;
      return LB_OKAY;
    case LB_GETANCHORINDEX:
      return l.anchor;
    case LB_GETTOPINDEX:
      return l.top;
    case LB_SETTOPINDEX:
      if (index < 0 || (index >= n && n > 0)) return LB_ERR;
      l.top = index;
      ws.Invalidate(h);
      return LB_OKAY;
    case LB_GETITEMRECT: {
      if (!Valid(w, index) || lparam == 0) return LB_ERR;
      *reinterpret_cast<RECT*>(lparam) = ws.EntryRect(h, index);
      return LB_OKAY;
    }
    case LB_ITEMFROMPOINT: {
      bool outside = true;
      int i = ItemFromPoint(ws, h, PointX(lparam), PointY(lparam), &outside);
      return MAKELPARAM(static_cast<WORD>(std::max(i, 0)), outside || i < 0 ? 1 : 0);
    }
    case LB_SETITEMHEIGHT: {
      int height = std::clamp(static_cast<int>(LOWORD(lparam)), 1, 255);
      if (t.owner_variable) {
        if (!Valid(w, index)) return LB_ERR;
        l.entries[static_cast<size_t>(index)].height = height;
      } else {
        l.item_height = height;
        FitIntegralHeight(ws, h);
      }
      ws.Invalidate(h);
      return LB_OKAY;
    }
    case LB_GETITEMHEIGHT:
      return t.owner_variable ? (Valid(w, index) ? EntryHeight(*w, index) : LB_ERR) : l.item_height;
    case LB_SETTABSTOPS: {
      l.tab_stops.clear();
      l.tab_pixels.clear();
      const int* stops = reinterpret_cast<const int*>(lparam);
      if (wparam == 0 || stops == nullptr) {
        l.tab_stops.push_back(32);  // the default: every 32 template units
      } else {
        for (WPARAM i = 0; i < wparam && i < 64; ++i) l.tab_stops.push_back(stops[i]);
      }
      for (int u : l.tab_stops) l.tab_pixels.push_back(TabStopPixels(ws, *w, u));
      ws.Invalidate(h);
      return TRUE;
    }
    case LB_SETHORIZONTALEXTENT:
      // The horizontal bar comes or goes with it, and the height with the bar.
      l.horizontal_extent = static_cast<int>(std::min<WPARAM>(wparam, 32767));
      FitIntegralHeight(ws, h);
      ScrollSideways(ws, h, l.left);
      return 0;
    case LB_GETHORIZONTALEXTENT:
      return l.horizontal_extent;
    case WM_LBUTTONDOWN:
      Click(ws, h, lparam, false);
      return 0;
    case WM_LBUTTONDBLCLK:
      Click(ws, h, lparam, true);
      return 0;
    case WM_KEYDOWN:
      KeyDown(ws, h, static_cast<UINT>(wparam));
      return 0;
    case WM_CHAR:
      Char(ws, h, static_cast<char>(wparam));
      return 0;
    case WM_SETFOCUS:
      ws.Invalidate(h);
      if (t.notify) ws.Notify(h, LBN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      ws.Invalidate(h);
      if (t.notify) ws.Notify(h, LBN_KILLFOCUS);
      return 0;
    case WM_DESTROY:
      // Owner-drawn entries are given back to the owner.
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
