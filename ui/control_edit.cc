// Edit controls: text with a selection and a caret, a limit on what the
// user types, and the notifications of the parent.
#include <algorithm>

#include "ui/controls_internal.h"

namespace tarvelle::platform {
namespace {

constexpr int kLargestLimit = 65535;

int SelLow(const EditState& e) { return std::min(e.anchor, e.caret); }
int SelHigh(const EditState& e) { return std::max(e.anchor, e.caret); }

bool InCombo(const Window& w) {
  return w.parent != nullptr && w.parent->cls == WindowClass::kComboBox;
}

void Changed(WindowSystem& ws, HWND hwnd) {
  if (Window* w = ws.Find(hwnd)) {
    w->edit.modified = true;
    ws.Invalidate(hwnd);
  }
  ws.Notify(hwnd, EN_UPDATE);
  ws.Notify(hwnd, EN_CHANGE);
}

// Replaces the selection with s as the user would: refused (with a beep)
// when the text would pass the limit or the control is read-only.
bool ReplaceAsUser(WindowSystem& ws, HWND hwnd, const std::string& s) {
  Window* w = ws.Find(hwnd);
  if (w == nullptr) return false;
  if (w->style & ES_READONLY) {
    ws.Beep(0);
    return false;
  }
  std::string insert = s;
  const Text* text = LibraryContext::Current().platform().text;
  for (char& c : insert) {
    if (w->style & ES_UPPERCASE) c = text != nullptr ? text->ToUpper(c) : c;
    if (w->style & ES_LOWERCASE) c = text != nullptr ? text->ToLower(c) : c;
  }
  if (w->style & ES_NUMBER) {
    for (char c : insert) {
      if (c < '0' || c > '9') {
        ws.Beep(0);
        return false;
      }
    }
  }
  int lo = SelLow(w->edit), hi = SelHigh(w->edit);
  size_t kept = w->text.size() - static_cast<size_t>(hi - lo);
  if (kept + insert.size() > static_cast<size_t>(w->edit.limit)) {
    size_t room = static_cast<size_t>(w->edit.limit) > kept ? w->edit.limit - kept : 0;
    ws.Beep(0);
    ws.Notify(hwnd, EN_MAXTEXT);
    if ((w = ws.Find(hwnd)) == nullptr || room == 0) return false;
    insert.resize(room);
  }
  w->text.replace(static_cast<size_t>(lo), static_cast<size_t>(hi - lo), insert);
  w->edit.anchor = w->edit.caret = lo + static_cast<int>(insert.size());
  Changed(ws, hwnd);
  return true;
}

void SetSel(Window* w, int start, int end) {
  int n = static_cast<int>(w->text.size());
  if (start == -1) {
    w->edit.anchor = w->edit.caret;
    return;
  }
  if (end < 0 || end > n) end = n;
  start = std::clamp(start, 0, n);
  w->edit.anchor = start;
  w->edit.caret = end;
}

void KeyDown(WindowSystem& ws, HWND hwnd, UINT key) {
  Window* w = ws.Find(hwnd);
  const bool shift = ws.key_modifiers() & InputEvent::kShift;
  int n = static_cast<int>(w->text.size());
  auto move = [&](int to) {
    w->edit.caret = std::clamp(to, 0, n);
    if (!shift) w->edit.anchor = w->edit.caret;
    ws.Invalidate(hwnd);
  };
  switch (key) {
    case VK_LEFT:
      if (!shift && SelLow(w->edit) != SelHigh(w->edit))
        move(SelLow(w->edit));
      else
        move(w->edit.caret - 1);
      break;
    case VK_RIGHT:
      if (!shift && SelLow(w->edit) != SelHigh(w->edit))
        move(SelHigh(w->edit));
      else
        move(w->edit.caret + 1);
      break;
    case VK_HOME:
      move(0);
      break;
    case VK_END:
      move(n);
      break;
    case VK_DELETE:
      if (w->style & ES_READONLY) break;
      if (SelLow(w->edit) == SelHigh(w->edit)) {
        if (w->edit.caret >= n) break;
        w->edit.anchor = w->edit.caret + 1;
      }
      ReplaceAsUser(ws, hwnd, std::string());
      break;
    default:
      break;
  }
}

void Char(WindowSystem& ws, HWND hwnd, char c) {
  Window* w = ws.Find(hwnd);
  unsigned char u = static_cast<unsigned char>(c);
  if (u == '\b') {
    if (w->style & ES_READONLY) return;
    if (SelLow(w->edit) == SelHigh(w->edit)) {
      if (w->edit.caret == 0) return;
      w->edit.anchor = w->edit.caret - 1;
    }
    ReplaceAsUser(ws, hwnd, std::string());
    return;
  }
  if (u == '\r') {
    if ((w->style & ES_MULTILINE) && (w->style & ES_WANTRETURN)) ReplaceAsUser(ws, hwnd, "\r\n");
    return;
  }
  if (u < 0x20 || u == 0x7F) return;
  ReplaceAsUser(ws, hwnd, std::string(1, c));
}

}  // namespace

// Replaces the whole text as if typed (the front end's kSetText).
bool EditSetTextAsUser(WindowSystem& ws, HWND hwnd, const std::string& text) {
  Window* w = ws.Find(hwnd);
  if (w == nullptr) return false;
  w->edit.anchor = 0;
  w->edit.caret = static_cast<int>(w->text.size());
  return ReplaceAsUser(ws, hwnd, text);
}

LRESULT EditProc(WindowSystem& ws, HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  Window* w = ws.Find(hwnd);
  if (w == nullptr) return 0;
  switch (msg) {
    case WM_GETDLGCODE: {
      LRESULT code = DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
      if (w->style & ES_MULTILINE) code |= DLGC_WANTALLKEYS;
      if (InCombo(*w) && w->parent->combo.dropped) code |= DLGC_WANTALLKEYS;
      return code;
    }
    case WM_SETTEXT:
      w->text = lparam != 0 ? reinterpret_cast<const char*>(lparam) : "";
      w->edit.anchor = w->edit.caret = 0;
      w->edit.modified = false;
      ws.Invalidate(hwnd);
      ws.Notify(hwnd, EN_CHANGE);
      return TRUE;
    case EM_GETSEL: {
      int lo = SelLow(w->edit), hi = SelHigh(w->edit);
      if (wparam != 0) *reinterpret_cast<DWORD*>(wparam) = static_cast<DWORD>(lo);
      if (lparam != 0) *reinterpret_cast<DWORD*>(lparam) = static_cast<DWORD>(hi);
      return MAKELPARAM(static_cast<WORD>(lo), static_cast<WORD>(hi));
    }
    case EM_SETSEL:
      SetSel(w, static_cast<int>(static_cast<intptr_t>(wparam)), static_cast<int>(lparam));
      ws.Invalidate(hwnd);
      return 0;
    case EM_REPLACESEL: {
      std::string s = lparam != 0 ? reinterpret_cast<const char*>(lparam) : "";
      int lo = SelLow(w->edit), hi = SelHigh(w->edit);
      w->text.replace(static_cast<size_t>(lo), static_cast<size_t>(hi - lo), s);
      w->edit.anchor = w->edit.caret = lo + static_cast<int>(s.size());
      Changed(ws, hwnd);
      return 0;
    }
    case EM_LIMITTEXT: {
      int limit = static_cast<int>(std::min<WPARAM>(wparam, kLargestLimit));
      w->edit.limit = limit == 0 ? kLargestLimit : limit;
      return 0;
    }
    case EM_GETLIMITTEXT:
      return w->edit.limit;
    case EM_GETMODIFY:
      return w->edit.modified;
    case EM_SETMODIFY:
      w->edit.modified = wparam != 0;
      return 0;
    case EM_SETREADONLY:
      if (wparam)
        w->style |= ES_READONLY;
      else
        w->style &= ~ES_READONLY;
      return TRUE;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      bool had = ws.GetFocus() == hwnd;
      ws.SetFocus(hwnd);
      if ((w = ws.Find(hwnd)) == nullptr) return 0;
      int n = static_cast<int>(w->text.size());
      int at =
          std::clamp((PointX(lparam) - 2 + FontOf(*w).ave_width / 2) / FontOf(*w).ave_width, 0, n);
      if (msg == WM_LBUTTONDBLCLK) {
        SetSel(w, 0, -1);
      } else {
        w->edit.caret = at;
        if (!had || !(ws.key_modifiers() & InputEvent::kShift)) w->edit.anchor = at;
      }
      ws.Invalidate(hwnd);
      return 0;
    }
    case WM_KEYDOWN:
      if (InCombo(*w) &&
          (wparam == VK_UP || wparam == VK_DOWN || wparam == VK_F4 || wparam == VK_PRIOR ||
           wparam == VK_NEXT ||
           (w->parent->combo.dropped && (wparam == VK_RETURN || wparam == VK_ESCAPE)))) {
        return ws.SendMessage(w->parent->handle, WM_KEYDOWN, wparam, lparam);
      }
      KeyDown(ws, hwnd, static_cast<UINT>(wparam));
      return 0;
    case WM_CHAR:
      Char(ws, hwnd, static_cast<char>(wparam));
      return 0;
    case WM_SETFOCUS:
      ws.Invalidate(hwnd);
      ws.Notify(hwnd, EN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      ws.Invalidate(hwnd);
      ws.Notify(hwnd, EN_KILLFOCUS);
      return 0;
    default:
      return DefWindowProcImpl(ws, hwnd, msg, wparam, lparam);
  }
}

}  // namespace tarvelle::platform
