// The tab control of a property sheet: one tab per page along its top; the
// parent may refuse a change (TCN_SELCHANGING) and hears of every change
// (TCN_SELCHANGE).
#include <algorithm>

#include "ui/controls_internal.h"

namespace tarvelle::platform {
namespace {

constexpr int kTabHeight = 20;
constexpr int kTabPadding = 12;

// Asks the parent, then changes to tab i. Returns false when refused.
bool ChangeTo(WindowSystem& ws, HWND h, int i) {
  Window* w = ws.Find(h);
  if (w == nullptr || i < 0 || i >= static_cast<int>(w->tab.captions.size()) || i == w->tab.cur) {
    return false;
  }
  NMHDR hdr;
  hdr.hwndFrom = h;
  hdr.idFrom = static_cast<UINT>(w->id);
  hdr.code = TCN_SELCHANGING;
  HWND parent = ws.OwnerOf(h);
  if (ws.SendMessage(parent, WM_NOTIFY, static_cast<WPARAM>(w->id),
                     reinterpret_cast<LPARAM>(&hdr)) != 0) {
    return false;
  }
  if ((w = ws.Find(h)) == nullptr) return false;
  w->tab.cur = i;
  ws.Invalidate(h);
  hdr.code = TCN_SELCHANGE;
  ws.SendMessage(parent, WM_NOTIFY, static_cast<WPARAM>(w->id), reinterpret_cast<LPARAM>(&hdr));
  return true;
}

}  // namespace

RECT WindowSystem::TabRect(HWND tab, int index) const {
  const Window* w = Find(tab);
  if (w == nullptr || index < 0 || index >= static_cast<int>(w->tab.captions.size())) return RECT();
  FontMetrics m = FontOf(*w);
  int x = 2;
  for (int i = 0; i <= index; ++i) {
    int width = static_cast<int>(w->tab.captions[static_cast<size_t>(i)].size()) * m.ave_width +
                kTabPadding;
    if (i == index) return CRect(x, 0, x + width, kTabHeight);
    x += width;
  }
  return RECT();
}

LRESULT TabControlProc(WindowSystem& ws, HWND h, UINT msg, WPARAM wparam, LPARAM lparam) {
  Window* w = ws.Find(h);
  if (w == nullptr) return 0;
  int count = static_cast<int>(w->tab.captions.size());
  switch (msg) {
    case TCM_INSERTITEM: {
      int at = std::clamp(static_cast<int>(wparam), 0, count);
      w->tab.captions.insert(w->tab.captions.begin() + at,
                             lparam != 0 ? reinterpret_cast<const char*>(lparam) : "");
      if (w->tab.cur < 0)
        w->tab.cur = 0;
      else if (w->tab.cur >= at && count > 0)
        ++w->tab.cur;
      ws.Invalidate(h);
      return at;
    }
    case TCM_GETITEMCOUNT:
      return count;
    case TCM_GETCURSEL:
      return w->tab.cur;
    case TCM_SETCURSEL: {
      int old = w->tab.cur;
      if (static_cast<int>(wparam) < 0 || static_cast<int>(wparam) >= count) return -1;
      w->tab.cur = static_cast<int>(wparam);
      ws.Invalidate(h);
      return old;
    }
    case WM_GETDLGCODE:
      return DLGC_WANTARROWS;
    case WM_LBUTTONDOWN: {
      ws.SetFocus(h);
      CPoint p(PointX(lparam), PointY(lparam));
      for (int i = 0; i < count; ++i) {
        if (CRect(ws.TabRect(h, i)).PtInRect(p)) {
          ChangeTo(ws, h, i);
          break;
        }
      }
      return 0;
    }
    case WM_KEYDOWN:
      if (wparam == VK_LEFT)
        ChangeTo(ws, h, w->tab.cur - 1);
      else if (wparam == VK_RIGHT)
        ChangeTo(ws, h, w->tab.cur + 1);
      return 0;
    default:
      return DefWindowProcImpl(ws, h, msg, wparam, lparam);
  }
}

}  // namespace tarvelle::platform
