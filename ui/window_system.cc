#include "ui/window_system.h"

#include <algorithm>
#include <utility>

namespace tarvelle::platform {
namespace {

struct Insets {
  int left = 0, top = 0, right = 0, bottom = 0;
};

// The frame around a top-level window's client area.
// A list box's frame: the sunken edge of WS_BORDER, the vertical bar of
// WS_VSCROLL (always shown, as with LBS_DISABLENOSCROLL) and the horizontal
// bar of WS_HSCROLL once the horizontal extent is wider than the entries.
Insets ListNonClient(const Window& w) {
  Insets in;
  const int b = (w.style & WS_BORDER) ? kListBorder : 0;
  in.left = in.right = in.top = in.bottom = b;
  if (w.style & WS_VSCROLL) in.right += kScrollBarSize;
  if ((w.style & WS_HSCROLL) &&
      w.list.horizontal_extent > CRect(w.rect).Width() - in.left - in.right) {
    in.bottom += kScrollBarSize;
  }
  return in;
}

Insets NonClient(const Window& w) {
  Insets in;
  if (w.child()) return w.cls == WindowClass::kListBox ? ListNonClient(w) : in;
  int b = 0;
  if (w.style & (WS_CAPTION | WS_DLGFRAME | WS_THICKFRAME) || w.dialog.box_type != 0 ||
      (w.cls == WindowClass::kDialog && (w.style & DS_MODALFRAME))) {
    b = kFrameBorder;
  } else if (w.style & WS_BORDER) {
    b = 1;
  }
  in.left = in.right = in.bottom = in.top = b;
  if ((w.style & WS_CAPTION) == WS_CAPTION) in.top += kCaptionHeight;
  return in;
}

}  // namespace

WindowClass ClassFromName(const std::string& upper) {
  if (upper == "BUTTON") return WindowClass::kButton;
  if (upper == "EDIT") return WindowClass::kEdit;
  if (upper == "LISTBOX") return WindowClass::kListBox;
  if (upper == "COMBOBOX") return WindowClass::kComboBox;
  return WindowClass::kStatic;
}

const char* ClassName(WindowClass cls) {
  switch (cls) {
    case WindowClass::kFrame:
      return "Frame";
    case WindowClass::kDialog:
      return "Dialog";
    case WindowClass::kMessageBox:
      return "MessageBox";
    case WindowClass::kButton:
      return "Button";
    case WindowClass::kEdit:
      return "Edit";
    case WindowClass::kStatic:
      return "Static";
    case WindowClass::kListBox:
      return "ListBox";
    case WindowClass::kComboBox:
      return "ComboBox";
    case WindowClass::kTabControl:
      return "TabControl";
  }
  return "Window";
}

bool Window::child() const { return (style & WS_CHILD) != 0; }
bool Window::visible_self() const { return (style & WS_VISIBLE) != 0; }
bool Window::enabled_self() const { return (style & WS_DISABLED) == 0; }

WindowSystem::WindowSystem(LibraryContext& context) : context_(context) {}

WindowSystem::~WindowSystem() {
  // Objects still bound are alive (a framework object unbinds itself when destroyed);
  // they only lose their handles. No message is sent any more.
  for (auto& [id, w] : windows_) {
    if (w->object != nullptr) w->object->SetWindowHandle(nullptr);
    if (w->wrapper) w->wrapper->SetWindowHandle(nullptr);
  }
}

WindowSystem& WindowSystem::Current() { return LibraryContext::Current().Get<WindowSystem>(); }

HWND WindowSystem::NewHandle() { return reinterpret_cast<HWND>(next_handle_++); }

Window* WindowSystem::Find(HWND hwnd) const {
  if (hwnd == nullptr) return nullptr;
  auto it = windows_.find(reinterpret_cast<uintptr_t>(hwnd));
  return it == windows_.end() ? nullptr : it->second.get();
}

HWND WindowSystem::CreateWindowEx(const WindowParams& p) {
  Window* parent = Find(p.parent);
  if (p.parent != nullptr && parent == nullptr) return nullptr;
  if ((p.style & WS_CHILD) && parent == nullptr) return nullptr;
  auto owned = std::make_unique<Window>();
  Window* w = owned.get();
  w->handle = NewHandle();
  w->cls = p.cls;
  w->text = p.text;
  w->style = p.style;
  w->rect = p.rect;
  w->id = p.id;
  w->font = p.font;
  if (p.style & WS_CHILD) {
    w->parent = parent;
    parent->children.push_back(w);
  } else {
    w->owner = parent != nullptr ? Find(TopLevel(parent->handle)) : nullptr;
    top_levels_.push_back(w);
  }
  if (w->cls == WindowClass::kButton && (w->style & BS_TYPEMASK) == BS_DEFPUSHBUTTON && parent) {
    // The template's default push button is the dialog's default.
    Window* dlg = parent;
    if (dlg->cls == WindowClass::kDialog) dlg->dialog.def_id = w->id;
  }
  HWND h = w->handle;
  windows_.emplace(reinterpret_cast<uintptr_t>(h), std::move(owned));
  if (p.object != nullptr) {
    w->object = p.object;
    w->routed = true;
    p.object->SetWindowHandle(h);
  }
  CREATESTRUCT cs;
  cs.lpCreateParams = p.create_param;
  cs.hwndParent = p.parent;
  cs.id = p.id;
  cs.x = p.rect.left;
  cs.y = p.rect.top;
  cs.cx = p.rect.right - p.rect.left;
  cs.cy = p.rect.bottom - p.rect.top;
  cs.style = p.style;
  cs.lpszName = p.text.c_str();
  cs.lpszClass = ClassName(p.cls);
  LRESULT created;
  try {
    created = SendMessage(h, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs));
  } catch (...) {
    DestroyWindow(h);  // a handler threw: no window is left behind
    throw;
  }
  if (created == -1) {
    DestroyWindow(h);
    return nullptr;
  }
  return Find(h) != nullptr ? h : nullptr;
}

void WindowSystem::DestroyTree(Window* w) {
  HWND h = w->handle;
  w->destroying = true;
  SendMessage(h, WM_DESTROY);
  if ((w = Find(h)) == nullptr) return;
  std::vector<HWND> kids;
  for (Window* c : w->children) kids.push_back(c->handle);
  for (HWND k : kids) {
    if (Window* c = Find(k)) DestroyTree(c);
  }
  if ((w = Find(h)) == nullptr) return;
  WindowObject* object = w->object;
  bool routed = w->routed;
  w->object = nullptr;
  w->routed = false;
  if (object != nullptr && routed) {
    object->WindowProc(WM_NCDESTROY, 0, 0);  // the object lets go of the handle
  } else {
    CallClassProc(h, WM_NCDESTROY, 0, 0);
    if (object != nullptr) object->SetWindowHandle(nullptr);
  }
  if ((w = Find(h)) == nullptr) return;
  if (w->wrapper) w->wrapper->SetWindowHandle(nullptr);
  if (w->parent != nullptr) {
    auto& sib = w->parent->children;
    sib.erase(std::remove(sib.begin(), sib.end(), w), sib.end());
  } else {
    top_levels_.erase(std::remove(top_levels_.begin(), top_levels_.end(), w), top_levels_.end());
    for (Window* t : top_levels_) {
      if (t->owner == w) t->owner = nullptr;
    }
  }
  if (focus_ == h) focus_ = nullptr;
  std::unique_ptr<Window> gone = std::move(windows_[reinterpret_cast<uintptr_t>(h)]);
  windows_.erase(reinterpret_cast<uintptr_t>(h));
  gone.reset();
}

bool WindowSystem::FocusWithin(const Window* w) const {
  for (HWND f = focus_; f != nullptr;) {
    const Window* fw = Find(f);
    if (fw == nullptr) return false;
    if (fw == w) return true;
    f = fw->parent != nullptr ? fw->parent->handle : nullptr;
  }
  return false;
}

bool WindowSystem::DestroyWindow(HWND hwnd) {
  Window* w = Find(hwnd);
  if (w == nullptr || w->destroying) return false;
  // Owned popups go first.
  if (!w->child()) {
    std::vector<HWND> owned;
    for (Window* t : top_levels_) {
      if (t->owner == w) owned.push_back(t->handle);
    }
    for (HWND o : owned) DestroyWindow(o);
  }
  if ((w = Find(hwnd)) == nullptr) return true;
  if (FocusWithin(w)) focus_ = nullptr;
  bool top = !w->child();
  Window* owner = w->owner;
  DestroyTree(w);
  if (top && (active_ == hwnd || active_ == nullptr || Find(active_) == nullptr)) {
    active_ = nullptr;
    Window* next = owner;
    if (next == nullptr && !top_levels_.empty()) next = top_levels_.back();
    if (next != nullptr) {
      active_ = next->handle;
      HWND restore = next->dialog.saved_focus;
      if (restore != nullptr && TakesInput(restore))
        SetFocus(restore);
      else if (next->cls == WindowClass::kFrame && TakesInput(next->handle))
        SetFocus(next->handle);
    }
  }
  return true;
}

bool WindowSystem::Attach(HWND hwnd, WindowObject* object, bool route) {
  Window* w = Find(hwnd);
  if (w == nullptr || w->object != nullptr || object == nullptr) return false;
  w->object = object;
  w->routed = route;
  object->SetWindowHandle(hwnd);
  return true;
}

void WindowSystem::Detach(HWND hwnd) {
  if (Window* w = Find(hwnd)) {
    w->object = nullptr;
    w->routed = false;
  }
}

WindowObject* WindowSystem::ObjectOf(HWND hwnd, WindowWrapperFactory make) {
  Window* w = Find(hwnd);
  if (w == nullptr) return nullptr;
  if (w->object != nullptr) return w->object;
  if (!w->wrapper) {
    w->wrapper = make(w->cls);
    w->wrapper->SetWindowHandle(hwnd);
  }
  return w->wrapper.get();
}

LRESULT WindowSystem::SendMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  Window* w = Find(hwnd);
  if (w == nullptr) return 0;
  if (w->routed && w->object != nullptr) return w->object->WindowProc(msg, wparam, lparam);
  return CallClassProc(hwnd, msg, wparam, lparam);
}

LRESULT WindowSystem::CallClassProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  Window* w = Find(hwnd);
  if (w == nullptr) return 0;
  switch (w->cls) {
    case WindowClass::kDialog:
      return DialogProc(*this, hwnd, msg, wparam, lparam);
    case WindowClass::kMessageBox:
      return MessageBoxProc(*this, hwnd, msg, wparam, lparam);
    case WindowClass::kButton:
      return ButtonProc(*this, hwnd, msg, wparam, lparam);
    case WindowClass::kEdit:
      return EditProc(*this, hwnd, msg, wparam, lparam);
    case WindowClass::kStatic:
      return StaticProc(*this, hwnd, msg, wparam, lparam);
    case WindowClass::kListBox:
      return ListBoxProc(*this, hwnd, msg, wparam, lparam);
    case WindowClass::kComboBox:
      return ComboBoxProc(*this, hwnd, msg, wparam, lparam);
    case WindowClass::kTabControl:
      return TabControlProc(*this, hwnd, msg, wparam, lparam);
    case WindowClass::kFrame:
      break;
  }
  return DefWindowProcImpl(*this, hwnd, msg, wparam, lparam);
}

// --- State

HWND WindowSystem::SetFocus(HWND hwnd) {
  if (hwnd != nullptr) {
    Window* w = Find(hwnd);
    if (w == nullptr) return nullptr;
    if (w->cls == WindowClass::kComboBox && w->combo.edit != nullptr) hwnd = w->combo.edit;
  }
  HWND old = focus_;
  if (old == hwnd) return old;
  focus_ = hwnd;
  if (hwnd != nullptr) {
    HWND top = TopLevel(hwnd);
    if (top != active_) active_ = top;
    for (Window* p = Find(hwnd)->parent; p != nullptr; p = p->parent) {
      if (p->cls == WindowClass::kDialog) p->dialog.saved_focus = hwnd;
    }
    Invalidate(hwnd);
  }
  if (old != nullptr && Find(old) != nullptr) {
    Invalidate(old);
    SendMessage(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
  }
  if (hwnd != nullptr && focus_ == hwnd && Find(hwnd) != nullptr) {
    SendMessage(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
  }
  return old;
}

void WindowSystem::SetActiveWindow(HWND hwnd) {
  HWND top = TopLevel(hwnd);
  if (top == nullptr || top == active_) return;
  active_ = top;
  Window* w = Find(top);
  HWND restore = w->dialog.saved_focus;
  if (restore != nullptr && TakesInput(restore)) SetFocus(restore);
}

bool WindowSystem::EnableWindow(HWND hwnd, bool enable) {
  Window* w = Find(hwnd);
  if (w == nullptr) return false;
  bool was_disabled = !w->enabled_self();
  if (was_disabled == !enable) return was_disabled;
  if (enable) {
    w->style &= ~WS_DISABLED;
  } else {
    w->style |= WS_DISABLED;
    if (FocusWithin(w)) SetFocus(nullptr);
  }
  Invalidate(hwnd);
  SendMessage(hwnd, WM_ENABLE, enable ? 1 : 0, 0);
  return was_disabled;
}

bool WindowSystem::ShowWindow(HWND hwnd, int command) {
  Window* w = Find(hwnd);
  if (w == nullptr) return false;
  bool was = w->visible_self();
  if (command == SW_HIDE) {
    w->style &= ~WS_VISIBLE;
    if (FocusWithin(w)) focus_ = nullptr;
  } else {
    w->style |= WS_VISIBLE;
  }
  if (was != w->visible_self()) {
    Invalidate(hwnd);
    SendMessage(hwnd, WM_SHOWWINDOW, command != SW_HIDE ? 1 : 0, 0);
  }
  return was;
}

bool WindowSystem::TakesInput(HWND hwnd) const {
  const Window* w = Find(hwnd);
  if (w == nullptr) return false;
  for (; w != nullptr; w = w->parent) {
    if (!w->enabled_self() || !w->visible_self()) return false;
  }
  return true;
}

bool WindowSystem::IsVisible(HWND hwnd) const {
  const Window* w = Find(hwnd);
  if (w == nullptr) return false;
  for (; w != nullptr; w = w->parent) {
    if (!w->visible_self()) return false;
  }
  return true;
}

void WindowSystem::MoveWindow(HWND hwnd, const RECT& rect) {
  Window* w = Find(hwnd);
  if (w == nullptr) return;
  w->rect = rect;
  Invalidate(hwnd);
  SendMessage(hwnd, WM_SIZE, 0,
              MAKELPARAM(static_cast<WORD>(rect.right - rect.left),
                         static_cast<WORD>(rect.bottom - rect.top)));
}

POINT WindowSystem::ClientOrigin(HWND hwnd) const {
  POINT p;
  const Window* w = Find(hwnd);
  if (w == nullptr) return p;
  Insets in = NonClient(*w);
  if (w->parent != nullptr) {
    p = ClientOrigin(w->parent->handle);
    p.x += w->rect.left + in.left;
    p.y += w->rect.top + in.top;
    return p;
  }
  p.x = w->rect.left + in.left;
  p.y = w->rect.top + in.top;
  return p;
}

RECT WindowSystem::WindowRectOnScreen(HWND hwnd) const {
  const Window* w = Find(hwnd);
  if (w == nullptr) return RECT();
  if (w->parent == nullptr) return w->rect;
  POINT o = ClientOrigin(w->parent->handle);
  CRect r(w->rect);
  r.OffsetRect(o.x, o.y);
  return r;
}

RECT WindowSystem::ClientRect(HWND hwnd) const {
  const Window* w = Find(hwnd);
  if (w == nullptr) return RECT();
  Insets in = NonClient(*w);
  CRect r(w->rect);
  return CRect(0, 0, std::max(0, r.Width() - in.left - in.right),
               std::max(0, r.Height() - in.top - in.bottom));
}

HWND WindowSystem::TopLevel(HWND hwnd) const {
  const Window* w = Find(hwnd);
  if (w == nullptr) return nullptr;
  while (w->parent != nullptr) w = w->parent;
  return w->handle;
}

void WindowSystem::SetText(HWND hwnd, const std::string& text) {
  SendMessage(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

void WindowSystem::SetToolTip(HWND hwnd, const std::string& text) {
  if (Window* w = Find(hwnd)) w->tooltip = text;
}

std::string WindowSystem::GetText(HWND hwnd) {
  LRESULT n = SendMessage(hwnd, WM_GETTEXTLENGTH);
  if (n <= 0) return std::string();
  std::string buf(static_cast<size_t>(n) + 1, '\0');
  LRESULT got = SendMessage(hwnd, WM_GETTEXT, buf.size(), reinterpret_cast<LPARAM>(buf.data()));
  buf.resize(static_cast<size_t>(std::clamp<LRESULT>(got, 0, n)));
  return buf;
}

void WindowSystem::Invalidate(HWND hwnd) {
  Window* w = Find(hwnd);
  if (w == nullptr) return;
  w->invalid = true;
  if (w->parent != nullptr && w->parent->cls == WindowClass::kComboBox) w->parent->invalid = true;
}

void WindowSystem::CenterWindow(HWND hwnd, HWND over) {
  Window* w = Find(hwnd);
  if (w == nullptr || w->child()) return;
  CRect area(0, 0, kScreenWidth, kScreenHeight);
  if (Find(over) != nullptr) area = WindowRectOnScreen(over);
  CRect r(w->rect);
  int x = area.left + (area.Width() - r.Width()) / 2;
  int y = area.top + (area.Height() - r.Height()) / 2;
  x = std::clamp(x, 0, std::max(0, kScreenWidth - r.Width()));
  y = std::clamp(y, 0, std::max(0, kScreenHeight - r.Height()));
  MoveWindow(hwnd, CRect(x, y, x + r.Width(), y + r.Height()));
}

void WindowSystem::SetDialogColors(COLORREF back, COLORREF text) {
  dialog_back_ = back;
  dialog_text_ = text;
}

void WindowSystem::Notify(HWND control, WORD code) {
  Window* w = Find(control);
  if (w == nullptr || w->parent == nullptr) return;
  SendMessage(w->parent->handle, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(w->id), code),
              ParamOf(control));
}

HWND WindowSystem::OwnerOf(HWND control) const {
  const Window* w = Find(control);
  return w != nullptr && w->parent != nullptr ? w->parent->handle : nullptr;
}

// --- Services

void WindowSystem::Beep(UINT type) { beeps_.push_back(type); }

void WindowSystem::BeginWaitCursor() {
  if (wait_depth_++ == 0) ++wait_shows_;
}

void WindowSystem::EndWaitCursor() {
  if (wait_depth_ > 0) --wait_depth_;
}

void WindowSystem::RecordHelp(const std::string& file, UINT command, DWORD data) {
  help_calls_.push_back({file, command, data});
}

}  // namespace tarvelle::platform
