// The default window procedure, static controls and buttons.
#include <algorithm>
#include <cstring>

#include "ui/controls_internal.h"

namespace tarvelle::platform {

FontMetrics FontOf(const Window& w) {
  if (w.font != nullptr && !w.font->empty()) return w.font->metrics();
  return GetStockFont(SYSTEM_FONT)->metrics();
}

std::vector<Window*> GroupOf(Window* w) {
  std::vector<Window*> group;
  if (w == nullptr || w->parent == nullptr) return group;
  const auto& sib = w->parent->children;
  auto it = std::find(sib.begin(), sib.end(), w);
  if (it == sib.end()) return group;
  size_t start = static_cast<size_t>(it - sib.begin());
  while (start > 0 && !(sib[start]->style & WS_GROUP)) --start;
  for (size_t i = start; i < sib.size(); ++i) {
    if (i > start && (sib[i]->style & WS_GROUP)) break;
    group.push_back(sib[i]);
  }
  return group;
}

LRESULT CopyText(const std::string& text, WPARAM size, LPARAM buffer) {
  if (buffer == 0 || size == 0) return 0;
  char* out = reinterpret_cast<char*>(buffer);
  size_t n = std::min<size_t>(text.size(), size - 1);
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
  return static_cast<LRESULT>(n);
}

int TabStopPixels(const WindowSystem& ws, const Window& list, int units) {
  // Dialog template units: a quarter of the dialog font's average width.
  const Window* dlg = list.parent;
  FontMetrics m = FontOf(list);
  if (dlg != nullptr && dlg->dialog.font) m = dlg->dialog.font->metrics();
  (void)ws;
  return (units * m.ave_width + 2) / 4;
}

LRESULT DefWindowProcImpl(WindowSystem& ws, HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  Window* w = ws.Find(hwnd);
  if (w == nullptr) return 0;
  switch (msg) {
    case WM_SETTEXT:
      w->text = lparam != 0 ? reinterpret_cast<const char*>(lparam) : "";
      ws.Invalidate(hwnd);
      return TRUE;
    case WM_GETTEXT:
      return CopyText(w->text, wparam, lparam);
    case WM_GETTEXTLENGTH:
      return static_cast<LRESULT>(w->text.size());
    case WM_SETFONT:
      w->font = reinterpret_cast<CFont*>(wparam);
      ws.Invalidate(hwnd);
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(w->font);
    case WM_SETREDRAW:
      w->redraw = wparam != 0;
      if (w->redraw) ws.Invalidate(hwnd);
      return 0;
    case WM_SYSCOMMAND:
      if ((wparam & 0xFFF0) == SC_CLOSE) ws.SendMessage(hwnd, WM_CLOSE);
      return 0;
    case WM_CLOSE:
      ws.DestroyWindow(hwnd);
      return 0;
    case WM_LBUTTONDOWN:
      if (w->cls == WindowClass::kFrame) ws.SetFocus(hwnd);
      return 0;
    case WM_DRAWITEM:
    case WM_MEASUREITEM:
    case WM_DELETEITEM:
      return 0;
    case WM_COMPAREITEM:
      return 0;
    case WM_CHARTOITEM:
    case WM_VKEYTOITEM:
      return -1;
    default:
      return 0;
  }
}

LRESULT StaticProc(WindowSystem& ws, HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_GETDLGCODE) return DLGC_STATIC;
  if (msg == WM_LBUTTONDOWN || msg == WM_LBUTTONDBLCLK) return 0;
  return DefWindowProcImpl(ws, hwnd, msg, wparam, lparam);
}

namespace {

// A click: automatic buttons change their check, then the parent is told.
void Click(WindowSystem& ws, HWND hwnd) {
  Window* w = ws.Find(hwnd);
  if (w == nullptr || !w->enabled_self()) return;
  switch (ButtonType(*w)) {
    case BS_AUTOCHECKBOX:
      w->button.check = w->button.check ? 0 : 1;
      break;
    case BS_AUTO3STATE:
      w->button.check = (w->button.check + 1) % 3;
      break;
    case BS_AUTORADIOBUTTON:
      for (Window* s : GroupOf(w)) {
        if (s != w && s->cls == WindowClass::kButton && ButtonType(*s) == BS_AUTORADIOBUTTON &&
            s->button.check) {
          s->button.check = 0;
          ws.Invalidate(s->handle);
        }
      }
      w->button.check = 1;
      break;
    default:
      break;
  }
  ws.Invalidate(hwnd);
  ws.Notify(hwnd, BN_CLICKED);
}

}  // namespace

LRESULT ButtonProc(WindowSystem& ws, HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  Window* w = ws.Find(hwnd);
  if (w == nullptr) return 0;
  const DWORD type = ButtonType(*w);
  switch (msg) {
    case WM_GETDLGCODE:
      if (type == BS_GROUPBOX) return DLGC_STATIC;
      if (type == BS_DEFPUSHBUTTON) return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
      if (type == BS_PUSHBUTTON || type == BS_OWNERDRAW) return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
      if (type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON)
        return DLGC_BUTTON | DLGC_RADIOBUTTON;
      return DLGC_BUTTON;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      if (type == BS_GROUPBOX) return 0;
      ws.SetFocus(hwnd);
      if ((w = ws.Find(hwnd)) != nullptr) w->button.pushed = true;
      return 0;
    case WM_LBUTTONUP: {
      if (!w->button.pushed) return 0;
      w->button.pushed = false;
      CRect client = ws.ClientRect(hwnd);
      if (client.PtInRect(CPoint(PointX(lparam), PointY(lparam)))) Click(ws, hwnd);
      return 0;
    }
    case WM_KEYDOWN:
      if (wparam == VK_SPACE && type != BS_GROUPBOX) w->button.pushed = true;
      return 0;
    case WM_KEYUP:
      if (wparam == VK_SPACE && w->button.pushed) {
        w->button.pushed = false;
        Click(ws, hwnd);
      }
      return 0;
    case WM_KILLFOCUS:
      w->button.pushed = false;
      return 0;
    case BM_CLICK:
      Click(ws, hwnd);
      return 0;
    case BM_GETCHECK:
      return w->button.check;
    case BM_SETCHECK:
      w->button.check = static_cast<int>(std::min<WPARAM>(wparam, 2));
      ws.Invalidate(hwnd);
      return 0;
    case BM_GETSTATE:
      return w->button.check | (w->button.pushed ? BST_PUSHED : 0) |
             (ws.GetFocus() == hwnd ? BST_FOCUS : 0);
    case BM_SETSTATE:
      w->button.pushed = wparam != 0;
      return 0;
    case BM_SETSTYLE:
      w->style = (w->style & ~BS_TYPEMASK) | (static_cast<DWORD>(wparam) & BS_TYPEMASK);
      ws.Invalidate(hwnd);
      return 0;
    default:
      return DefWindowProcImpl(ws, hwnd, msg, wparam, lparam);
  }
}

}  // namespace tarvelle::platform
