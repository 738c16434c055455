// Dialogs of the window system: creation from templates, the default dialog
// procedure, the dialog keys and the tab order.
#include <algorithm>

#include "ui/controls_internal.h"

namespace tarvelle::platform {
namespace {

// The controls of a dialog in tab order, descending into visible child
// dialogs (the current page of a sheet).
void Flatten(Window* dlg, std::vector<Window*>* out) {
  for (Window* c : dlg->children) {
    if (c->cls == WindowClass::kDialog) {
      if (c->visible_self()) Flatten(c, out);
    } else {
      out->push_back(c);
    }
  }
}

// The control of the list that is focus or holds it (a combo box's edit).
int IndexOfFocus(const std::vector<Window*>& list, Window* focus) {
  for (Window* f = focus; f != nullptr; f = f->parent) {
    auto it = std::find(list.begin(), list.end(), f);
    if (it != list.end()) return static_cast<int>(it - list.begin());
  }
  return -1;
}

bool InDialog(const Window* w, const Window* dlg) {
  for (; w != nullptr; w = w->parent) {
    if (w == dlg) return true;
  }
  return false;
}

HWND FirstTabStop(WindowSystem& ws, Window* dlg) {
  std::vector<Window*> list;
  Flatten(dlg, &list);
  for (Window* c : list) {
    if ((c->style & WS_TABSTOP) && ws.TakesInput(c->handle)) return c->handle;
  }
  return nullptr;
}

}  // namespace

HWND WindowSystem::GetDlgItem(HWND dialog, int id) const {
  const Window* d = Find(dialog);
  if (d == nullptr) return nullptr;
  for (const Window* c : d->children) {
    if (c->id == id) return c->handle;
  }
  return nullptr;
}

RECT WindowSystem::MapDialogRect(HWND dialog, RECT u) const {
  const Window* d = Find(dialog);
  FontMetrics m;
  if (d != nullptr && d->dialog.font) m = d->dialog.font->metrics();
  auto x = [&](int v) { return (v * m.ave_width + (v >= 0 ? 2 : -2)) / 4; };
  auto y = [&](int v) { return (v * m.height + (v >= 0 ? 4 : -4)) / 8; };
  return CRect(x(u.left), y(u.top), x(u.right), y(u.bottom));
}

HWND WindowSystem::CreateDialogFromTemplate(const DialogTemplate& t, HWND parent,
                                            WindowObject* object) {
  auto font = std::make_unique<CFont>();
  font->CreatePointFont(t.font_points * 10, t.font_face.c_str());
  FontMetrics m = font->metrics();
  auto px = [&](int v) { return (v * m.ave_width + 2) / 4; };
  auto py = [&](int v) { return (v * m.height + 4) / 8; };
  const bool child = (t.style & WS_CHILD) != 0;
  CRect client(0, 0, px(t.cx), py(t.cy));
  CRect rect;
  if (child) {
    rect = CRect(px(t.x), py(t.y), px(t.x) + client.Width(), py(t.y) + client.Height());
  } else {
    // The frame: border and caption around the client area.
    int border = (t.style & (WS_CAPTION | WS_DLGFRAME | WS_THICKFRAME | DS_MODALFRAME))
                     ? kFrameBorder
                 : (t.style & WS_BORDER) ? 1
                                         : 0;
    int caption = (t.style & WS_CAPTION) == WS_CAPTION ? kCaptionHeight : 0;
    POINT origin;
    if (Find(parent) != nullptr && !(t.style & DS_ABSALIGN))
      origin = ClientOrigin(TopLevel(parent));
    int left = origin.x + px(t.x), top = origin.y + py(t.y);
    rect = CRect(left, top, left + client.Width() + 2 * border,
                 top + client.Height() + 2 * border + caption);
  }
  WindowParams p;
  p.cls = WindowClass::kDialog;
  p.text = t.caption;
  p.style = t.style & ~WS_VISIBLE;
  p.rect = rect;
  p.parent = parent;
  p.object = object;
  p.font = font.get();
  if (parent != nullptr && Find(parent) == nullptr) return nullptr;
  HWND h = CreateWindowEx(p);
  Window* w = Find(h);
  if (w == nullptr) return nullptr;
  try {
    return FinishDialog(t, h, std::move(font));
  } catch (...) {
    DestroyWindow(h);  // a handler threw: no window is left behind
    throw;
  }
}

HWND WindowSystem::FinishDialog(const DialogTemplate& t, HWND h, std::unique_ptr<CFont> font) {
  Window* w = Find(h);
  FontMetrics m = font->metrics();
  auto px = [&](int v) { return (v * m.ave_width + 2) / 4; };
  auto py = [&](int v) { return (v * m.height + 4) / 8; };
  const bool child = (t.style & WS_CHILD) != 0;
  w->dialog.template_id = t.id;
  w->dialog.page = child;
  w->dialog.font = std::move(font);
  w->font = w->dialog.font.get();
  for (const ControlTemplate& c : t.controls) {
    WindowParams cp;
    cp.cls = ClassFromName(c.class_name);
    cp.text = c.text;
    cp.style = c.style;
    cp.rect = CRect(px(c.x), py(c.y), px(c.x) + px(c.cx), py(c.y) + py(c.cy));
    cp.parent = h;
    cp.id = c.id;
    cp.font = w->font;
    HWND ctl = CreateWindowEx(cp);
    if ((w = Find(h)) == nullptr) return nullptr;
    if (ctl != nullptr) SendMessage(ctl, WM_SETFONT, reinterpret_cast<WPARAM>(w->font), 0);
    if ((w = Find(h)) == nullptr) return nullptr;
  }
  if (t.style & DS_CENTER) CenterWindow(h, nullptr);
  HWND first = FirstTabStop(*this, w);
  LRESULT focus_first = SendMessage(h, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), 0);
  if ((w = Find(h)) == nullptr) return nullptr;
  // A page leaves the focus to its sheet.
  if (focus_first && first != nullptr && Find(first) != nullptr && !child) DialogFocus(first);
  if ((w = Find(h)) == nullptr) return nullptr;
  if (t.style & WS_VISIBLE) ShowWindow(h, SW_SHOW);
  return h;
}

bool WindowSystem::EndDialog(HWND hwnd, int result) {
  Window* w = Find(hwnd);
  if (w == nullptr) return false;
  w->dialog.ended = true;
  w->dialog.result = result;
  ShowWindow(hwnd, SW_HIDE);
  return true;
}

void WindowSystem::DialogFocus(HWND control) {
  if (Find(control) == nullptr) return;
  SetFocus(control);
  HWND f = focus_;
  if (f != nullptr && (SendMessage(f, WM_GETDLGCODE) & DLGC_HASSETSEL))
    SendMessage(f, EM_SETSEL, 0, -1);
}

void WindowSystem::NextDialogControl(HWND dialog, bool previous) {
  Window* dlg = Find(dialog);
  if (dlg == nullptr) return;
  std::vector<Window*> all;
  Flatten(dlg, &all);
  std::vector<Window*> stops;
  for (Window* c : all) {
    if ((c->style & WS_TABSTOP) && TakesInput(c->handle)) stops.push_back(c);
  }
  if (stops.empty()) return;
  int at = IndexOfFocus(stops, Find(focus_));
  int n = static_cast<int>(stops.size());
  int next;
  if (at < 0) {
    next = previous ? n - 1 : 0;
  } else {
    next = (at + (previous ? n - 1 : 1)) % n;
  }
  Window* target = stops[static_cast<size_t>(next)];
  if (IsRadioButton(*target)) {
    // Into a group of radio buttons: its checked button.
    for (Window* s : GroupOf(target)) {
      if (IsRadioButton(*s) && s->button.check && TakesInput(s->handle)) {
        target = s;
        break;
      }
    }
  }
  DialogFocus(target->handle);
}

bool WindowSystem::IsDialogMessage(HWND dialog, MSG* msg) {
  Window* dlg = Find(dialog);
  if (dlg == nullptr) return false;
  Window* focus = Find(focus_);
  if (focus != nullptr && !InDialog(focus, dlg)) focus = nullptr;
  UINT code = focus != nullptr
                  ? static_cast<UINT>(SendMessage(focus->handle, WM_GETDLGCODE, msg->wParam,
                                                  reinterpret_cast<LPARAM>(msg)))
                  : 0;
  if (msg->message == WM_CHAR) {
    char c = static_cast<char>(msg->wParam);
    if ((c == '\r' || c == 0x1B) && !(code & DLGC_WANTALLKEYS)) return true;
    if (c == '\t' && !(code & (DLGC_WANTTAB | DLGC_WANTALLKEYS))) return true;
    return false;
  }
  if (msg->message != WM_KEYDOWN) return false;
  const UINT key = static_cast<UINT>(msg->wParam);
  switch (key) {
    case VK_TAB:
      if (code & (DLGC_WANTTAB | DLGC_WANTALLKEYS)) return false;
      NextDialogControl(dialog, (key_modifiers_ & InputEvent::kShift) != 0);
      return true;
    case VK_RETURN: {
      if (code & DLGC_WANTALLKEYS) return false;
      int id;
      HWND button;
      if (focus != nullptr && (code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON))) {
        id = focus->id;
        button = focus->handle;
      } else {
        id = LOWORD(SendMessage(dialog, DM_GETDEFID));
        button = GetDlgItem(dialog, id);
      }
      if (button != nullptr && !TakesInput(button)) {
        Beep(0);
        return true;
      }
      SendMessage(dialog, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), BN_CLICKED),
                  ParamOf(button));
      return true;
    }
    case VK_ESCAPE: {
      if (code & DLGC_WANTALLKEYS) return false;
      HWND cancel = GetDlgItem(dialog, IDCANCEL);
      if (cancel != nullptr && !TakesInput(cancel)) {
        Beep(0);
        return true;
      }
      SendMessage(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), ParamOf(cancel));
      return true;
    }
    case VK_LEFT:
    case VK_UP:
    case VK_RIGHT:
    case VK_DOWN: {
      if (focus == nullptr || (code & DLGC_WANTARROWS)) return false;
      std::vector<Window*> group;
      for (Window* s : GroupOf(focus)) {
        if (TakesInput(s->handle) && s->cls == WindowClass::kButton &&
            ButtonType(*s) != BS_GROUPBOX) {
          group.push_back(s);
        }
      }
      auto it = std::find(group.begin(), group.end(), focus);
      if (group.size() < 2 || it == group.end()) return true;
      int n = static_cast<int>(group.size());
      int at = static_cast<int>(it - group.begin());
      bool back = key == VK_LEFT || key == VK_UP;
      Window* next = group[static_cast<size_t>((at + (back ? n - 1 : 1)) % n)];
      HWND nh = next->handle;
      bool radio = IsRadioButton(*next);
      SetFocus(nh);
      if (radio) SendMessage(nh, BM_CLICK);
      return true;
    }
    default:
      return false;
  }
}

LRESULT DialogProc(WindowSystem& ws, HWND h, UINT msg, WPARAM wparam, LPARAM lparam) {
  Window* w = ws.Find(h);
  if (w == nullptr) return 0;
  switch (msg) {
    case WM_INITDIALOG:
      return TRUE;
    case WM_CLOSE: {
      HWND cancel = ws.GetDlgItem(h, IDCANCEL);
      if (cancel != nullptr && !ws.TakesInput(cancel)) {
        ws.Beep(0);
        return 0;
      }
      ws.SendMessage(h, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), ParamOf(cancel));
      return 0;
    }
    case DM_GETDEFID:
      return MAKELPARAM(static_cast<WORD>(w->dialog.def_id), DC_HASDEFID);
    case DM_SETDEFID: {
      int old = w->dialog.def_id;
      w->dialog.def_id = static_cast<int>(wparam);
      if (Window* b = ws.Find(ws.GetDlgItem(h, old)); b != nullptr && IsPushButton(*b)) {
        ws.SendMessage(b->handle, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
      }
      if (Window* b = ws.Find(ws.GetDlgItem(h, static_cast<int>(wparam)));
          b != nullptr && IsPushButton(*b)) {
        ws.SendMessage(b->handle, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
      }
      return TRUE;
    }
    case WM_SETFOCUS: {
      HWND saved = w->dialog.saved_focus;
      if (saved != nullptr && ws.TakesInput(saved) && saved != h) {
        ws.SetFocus(saved);
        return 0;
      }
      // A sheet starts in its current page.
      HWND first = nullptr;
      for (Window* c : w->dialog.sheet ? w->children : std::vector<Window*>()) {
        if (c->cls == WindowClass::kDialog && c->visible_self()) first = FirstTabStop(ws, c);
      }
      if (first == nullptr) first = FirstTabStop(ws, w);
      if (first != nullptr) ws.DialogFocus(first);
      return 0;
    }
    case WM_NEXTDLGCTL:
      if (lparam != 0)
        ws.DialogFocus(reinterpret_cast<HWND>(wparam));
      else
        ws.NextDialogControl(h, wparam != 0);
      return 0;
    case WM_GETDLGCODE:
    case WM_COMMAND:
    case WM_NOTIFY:
      return 0;
    default:
      return DefWindowProcImpl(ws, h, msg, wparam, lparam);
  }
}

}  // namespace tarvelle::platform
