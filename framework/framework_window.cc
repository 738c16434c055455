#include "framework/framework_window.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "framework/framework_app.h"
#include "framework/framework_controls.h"
#include "ui/window_system.h"

namespace tarvelle::platform {

CWnd::CWnd() = default;

CWnd::~CWnd() {
  if (m_hWnd == nullptr) return;
  WindowSystem& system = ws();
  Window* w = system.Find(m_hWnd);
  if (w != nullptr && w->object == this) {
    HWND h = m_hWnd;
    // No message may reach this object any more: it is half destroyed.
    system.Detach(h);
    if (owns_) system.DestroyWindow(h);
  }
  m_hWnd = nullptr;
}

WindowSystem& CWnd::ws() const { return WindowSystem::Current(); }

namespace {

// The temporary object of a window that has no permanent one: the framework
// class of its window class. Every object of the window system is a CWnd.
std::unique_ptr<WindowObject> NewWrapper(WindowClass cls) {
  switch (cls) {
    case WindowClass::kButton:
      return std::make_unique<CButton>();
    case WindowClass::kEdit:
      return std::make_unique<CEdit>();
    case WindowClass::kStatic:
      return std::make_unique<CStatic>();
    case WindowClass::kListBox:
      return std::make_unique<CListBox>();
    case WindowClass::kComboBox:
      return std::make_unique<CComboBox>();
    default:
      return std::make_unique<CWnd>();
  }
}

}  // namespace

CWnd* CWnd::FromHandle(HWND hwnd) {
  return static_cast<CWnd*>(WindowSystem::Current().ObjectOf(hwnd, NewWrapper));
}

CWnd* CWnd::FromHandlePermanent(HWND hwnd) {
  Window* w = WindowSystem::Current().Find(hwnd);
  return w != nullptr ? static_cast<CWnd*>(w->object) : nullptr;
}

BOOL CWnd::Attach(HWND hwnd) {
  if (m_hWnd != nullptr) return FALSE;
  return ws().Attach(hwnd, this, false);
}

HWND CWnd::Detach() {
  HWND h = m_hWnd;
  Window* w = ws().Find(h);
  if (w != nullptr && w->object == this) ws().Detach(h);
  m_hWnd = nullptr;
  owns_ = false;
  return h;
}

BOOL CWnd::SubclassWindow(HWND hwnd) {
  if (m_hWnd != nullptr) return FALSE;
  return ws().Attach(hwnd, this, true);
}

BOOL CWnd::SubclassDlgItem(UINT id, CWnd* parent) {
  if (parent == nullptr) return FALSE;
  HWND h = ws().GetDlgItem(parent->m_hWnd, static_cast<int>(id));
  return h != nullptr && SubclassWindow(h);
}

HWND CWnd::UnsubclassWindow() { return Detach(); }

BOOL CWnd::CreateEx(DWORD, const char* class_name, const char* text, DWORD style, const RECT& rect,
                    CWnd* parent, UINT id, void* param) {
  if (m_hWnd != nullptr) return FALSE;
  WindowParams p;
  std::string name = class_name != nullptr ? class_name : "";
  for (char& c : name) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  p.cls = name.empty() ? WindowClass::kFrame : ClassFromName(name);
  p.text = text != nullptr ? text : "";
  p.style = style;
  p.rect = rect;
  p.parent = parent != nullptr ? parent->m_hWnd : nullptr;
  p.id = static_cast<int>(id);
  p.object = this;
  p.create_param = param;
  if (parent != nullptr) p.font = parent->GetFont();
  HWND h = ws().CreateWindowEx(p);
  if (h == nullptr) return FALSE;
  owns_ = true;
  return TRUE;
}

BOOL CWnd::DestroyWindow() {
  if (m_hWnd == nullptr) return FALSE;
  return ws().DestroyWindow(m_hWnd);
}

LRESULT CWnd::SendMessage(UINT msg, WPARAM wparam, LPARAM lparam) const {
  return ws().SendMessage(m_hWnd, msg, wparam, lparam);
}

BOOL CWnd::PostMessage(UINT msg, WPARAM wparam, LPARAM lparam) const {
  return ws().PostMessage(m_hWnd, msg, wparam, lparam);
}

LRESULT CWnd::SendDlgItemMessage(int id, UINT msg, WPARAM wparam, LPARAM lparam) const {
  return ws().SendMessage(ws().GetDlgItem(m_hWnd, id), msg, wparam, lparam);
}

void CWnd::SetWindowText(const char* text) {
  ws().SendMessage(m_hWnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text != nullptr ? text : ""));
}

int CWnd::GetWindowText(char* buffer, int size) const {
  if (buffer == nullptr || size <= 0) return 0;
  buffer[0] = '\0';
  return static_cast<int>(ws().SendMessage(m_hWnd, WM_GETTEXT, static_cast<WPARAM>(size),
                                           reinterpret_cast<LPARAM>(buffer)));
}

void CWnd::GetWindowText(std::string& text) const { text = ws().GetText(m_hWnd); }

void CWnd::SetDlgItemText(int id, const char* text) {
  ws().SendMessage(ws().GetDlgItem(m_hWnd, id), WM_SETTEXT, 0,
                   reinterpret_cast<LPARAM>(text != nullptr ? text : ""));
}

int CWnd::GetDlgItemText(int id, char* buffer, int size) const {
  if (buffer == nullptr || size <= 0) return 0;
  buffer[0] = '\0';
  return static_cast<int>(ws().SendMessage(ws().GetDlgItem(m_hWnd, id), WM_GETTEXT,
                                           static_cast<WPARAM>(size),
                                           reinterpret_cast<LPARAM>(buffer)));
}

void CWnd::GetDlgItemText(int id, std::string& text) const {
  text = ws().GetText(ws().GetDlgItem(m_hWnd, id));
}

UINT CWnd::IsDlgButtonChecked(int id) const {
  return static_cast<UINT>(ws().SendMessage(ws().GetDlgItem(m_hWnd, id), BM_GETCHECK));
}

void CWnd::CheckRadioButton(int first, int last, int check) {
  for (int id = first; id <= last; ++id) {
    HWND h = ws().GetDlgItem(m_hWnd, id);
    if (h != nullptr) ws().SendMessage(h, BM_SETCHECK, id == check ? BST_CHECKED : BST_UNCHECKED);
  }
}

CWnd* CWnd::GetDlgItem(int id) const { return FromHandle(ws().GetDlgItem(m_hWnd, id)); }

int CWnd::GetDlgCtrlID() const {
  Window* w = ws().Find(m_hWnd);
  return w != nullptr ? w->id : 0;
}

CWnd* CWnd::GetParent() const {
  Window* w = ws().Find(m_hWnd);
  if (w == nullptr) return nullptr;
  Window* up = w->parent != nullptr ? w->parent : w->owner;
  return up != nullptr ? FromHandle(up->handle) : nullptr;
}

CWnd* CWnd::GetTopLevelParent() const { return FromHandle(ws().TopLevel(m_hWnd)); }

BOOL CWnd::EnableWindow(BOOL enable) {
  return ws().EnableWindow(m_hWnd, enable != FALSE) ? TRUE : FALSE;
}

BOOL CWnd::IsWindowEnabled() const {
  Window* w = ws().Find(m_hWnd);
  return w != nullptr && w->enabled_self();
}

BOOL CWnd::ShowWindow(int command) { return ws().ShowWindow(m_hWnd, command) ? TRUE : FALSE; }

CWnd* CWnd::SetFocus() { return FromHandle(ws().SetFocus(m_hWnd)); }

CWnd* CWnd::GetFocus() { return FromHandle(WindowSystem::Current().GetFocus()); }

CWnd* CWnd::GetActiveWindow() { return FromHandle(WindowSystem::Current().GetActiveWindow()); }

CWnd* CWnd::SetActiveWindow() {
  HWND old = ws().GetActiveWindow();
  ws().SetActiveWindow(m_hWnd);
  return FromHandle(old);
}

DWORD CWnd::GetStyle() const {
  Window* w = ws().Find(m_hWnd);
  return w != nullptr ? w->style : 0;
}

BOOL CWnd::ModifyStyle(DWORD remove, DWORD add, UINT) {
  Window* w = ws().Find(m_hWnd);
  if (w == nullptr) return FALSE;
  DWORD old = w->style;
  w->style = (w->style & ~remove) | add;
  ws().Invalidate(m_hWnd);
  return old != w->style;
}

void CWnd::GetWindowRect(LPRECT rect) const { *rect = ws().WindowRectOnScreen(m_hWnd); }

void CWnd::GetClientRect(LPRECT rect) const { *rect = ws().ClientRect(m_hWnd); }

void CWnd::ClientToScreen(LPPOINT point) const {
  POINT o = ws().ClientOrigin(m_hWnd);
  point->x += o.x;
  point->y += o.y;
}

void CWnd::ClientToScreen(LPRECT rect) const {
  POINT o = ws().ClientOrigin(m_hWnd);
  CRect r(*rect);
  r.OffsetRect(o.x, o.y);
  *rect = r;
}

void CWnd::ScreenToClient(LPPOINT point) const {
  POINT o = ws().ClientOrigin(m_hWnd);
  point->x -= o.x;
  point->y -= o.y;
}

void CWnd::ScreenToClient(LPRECT rect) const {
  POINT o = ws().ClientOrigin(m_hWnd);
  CRect r(*rect);
  r.OffsetRect(-o.x, -o.y);
  *rect = r;
}

void CWnd::MoveWindow(int x, int y, int width, int height, BOOL) {
  ws().MoveWindow(m_hWnd, CRect(x, y, x + width, y + height));
}

void CWnd::MoveWindow(LPCRECT rect, BOOL repaint) {
  MoveWindow(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, repaint);
}

BOOL CWnd::SetWindowPos(const CWnd*, int x, int y, int cx, int cy, UINT flags) {
  Window* w = ws().Find(m_hWnd);
  if (w == nullptr) return FALSE;
  CRect r(w->rect);
  if (!(flags & SWP_NOMOVE)) r = CRect(x, y, x + r.Width(), y + r.Height());
  if (!(flags & SWP_NOSIZE)) r = CRect(r.left, r.top, r.left + cx, r.top + cy);
  if ((flags & (SWP_NOMOVE | SWP_NOSIZE)) != (SWP_NOMOVE | SWP_NOSIZE)) ws().MoveWindow(m_hWnd, r);
  if (flags & SWP_SHOWWINDOW) ws().ShowWindow(m_hWnd, SW_SHOW);
  if (flags & SWP_HIDEWINDOW) ws().ShowWindow(m_hWnd, SW_HIDE);
  return TRUE;
}

void CWnd::CenterWindow(CWnd* alternate) {
  HWND over = alternate != nullptr ? alternate->m_hWnd : nullptr;
  if (over == nullptr) {
    Window* w = ws().Find(m_hWnd);
    if (w != nullptr && w->owner != nullptr) over = w->owner->handle;
  }
  ws().CenterWindow(m_hWnd, over);
}

void CWnd::Invalidate(BOOL) { ws().Invalidate(m_hWnd); }

void CWnd::SetRedraw(BOOL redraw) { ws().SendMessage(m_hWnd, WM_SETREDRAW, redraw ? 1 : 0); }

CFont* CWnd::GetFont() const {
  return reinterpret_cast<CFont*>(ws().SendMessage(m_hWnd, WM_GETFONT));
}

int CWnd::MessageBox(const char* text, const char* caption, UINT type) {
  return ws().MessageBox(m_hWnd, text != nullptr ? text : "",
                         caption != nullptr ? caption : AfxGetApp()->m_pszAppName, type);
}

void CWnd::WinHelp(DWORD data, UINT command) { AfxGetApp()->WinHelp(data, command); }

// --- Messages

void CWnd::MapCommand(UINT id, std::function<void()> handler) {
  commands_.push_back({id, BN_CLICKED, std::move(handler)});
}

void CWnd::MapNotify(UINT id, WORD code, std::function<void()> handler) {
  commands_.push_back({id, code, std::move(handler)});
}

void CWnd::MapMessage(UINT msg, std::function<LRESULT(WPARAM, LPARAM)> handler) {
  messages_.push_back({msg, std::move(handler)});
}

LRESULT CWnd::DefWindowProc(UINT msg, WPARAM wparam, LPARAM lparam) {
  return ws().CallClassProc(m_hWnd, msg, wparam, lparam);
}

LRESULT CWnd::Default() {
  return DefWindowProc(current_.message, current_.wParam, current_.lParam);
}

BOOL CWnd::PreTranslateMessage(MSG*) { return FALSE; }

LRESULT CWnd::WindowProc(UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_NCDESTROY) {
    // The last message: the object lets go of the window, then may delete
    // itself in PostNcDestroy.
    ws().CallClassProc(m_hWnd, msg, wparam, lparam);
    m_hWnd = nullptr;
    owns_ = false;
    PostNcDestroy();
    return 0;
  }
  MSG saved = current_;
  current_.hwnd = m_hWnd;
  current_.message = msg;
  current_.wParam = wparam;
  current_.lParam = lparam;
  struct Restore {
    CWnd* self;
    MSG msg;
    ~Restore() { self->current_ = msg; }
  } restore{this, saved};

  for (const MessageEntry& e : messages_) {
    if (e.msg == msg) {
      auto handler = e.handler;
      return handler(wparam, lparam);
    }
  }
  switch (msg) {
    case WM_COMMAND:
      if (OnCommand(wparam, lparam)) return 0;
      break;
    case WM_NOTIFY: {
      LRESULT result = 0;
      if (OnNotify(wparam, lparam, &result)) return result;
      break;
    }
    case WM_CREATE:
      return OnCreate(reinterpret_cast<LPCREATESTRUCT>(lparam));
    case WM_DESTROY:
      OnDestroy();
      return 0;
    case WM_DRAWITEM: {
      auto* dis = reinterpret_cast<LPDRAWITEMSTRUCT>(lparam);
      CWnd* child = FromHandlePermanent(dis->hwndItem);
      LRESULT result = TRUE;
      if (child != nullptr && child != this && child->OnChildNotify(msg, wparam, lparam, &result))
        return result;
      OnDrawItem(static_cast<int>(wparam), dis);
      return TRUE;
    }
    case WM_MEASUREITEM: {
      auto* mis = reinterpret_cast<LPMEASUREITEMSTRUCT>(lparam);
      CWnd* child = FromHandlePermanent(ws().GetDlgItem(m_hWnd, static_cast<int>(mis->CtlID)));
      LRESULT result = TRUE;
      if (child != nullptr && child != this && child->OnChildNotify(msg, wparam, lparam, &result))
        return result;
      OnMeasureItem(static_cast<int>(wparam), mis);
      return TRUE;
    }
    case WM_COMPAREITEM: {
      auto* cis = reinterpret_cast<LPCOMPAREITEMSTRUCT>(lparam);
      CWnd* child = FromHandlePermanent(cis->hwndItem);
      LRESULT result = 0;
      if (child != nullptr && child != this && child->OnChildNotify(msg, wparam, lparam, &result))
        return result;
      return OnCompareItem(static_cast<int>(wparam), cis);
    }
    case WM_DELETEITEM: {
      auto* dis = reinterpret_cast<LPDELETEITEMSTRUCT>(lparam);
      CWnd* child = FromHandlePermanent(dis->hwndItem);
      LRESULT result = TRUE;
      if (child != nullptr && child != this && child->OnChildNotify(msg, wparam, lparam, &result))
        return result;
      OnDeleteItem(static_cast<int>(wparam), dis);
      return TRUE;
    }
    case WM_CHARTOITEM:
    case WM_VKEYTOITEM: {
      HWND list = HandleParam(lparam);
      CWnd* child = FromHandlePermanent(list);
      LRESULT result = -1;
      if (child != nullptr && child != this && child->OnChildNotify(msg, wparam, lparam, &result))
        return result;
      auto* box = dynamic_cast<CListBox*>(FromHandle(list));
      UINT key = LOWORD(static_cast<LPARAM>(wparam)), caret = HIWORD(static_cast<LPARAM>(wparam));
      return msg == WM_CHARTOITEM ? OnCharToItem(key, box, caret) : OnVKeyToItem(key, box, caret);
    }
    case WM_LBUTTONDOWN:
      OnLButtonDown(static_cast<UINT>(wparam), CPoint(PointX(lparam), PointY(lparam)));
      return 0;
    case WM_LBUTTONUP:
      OnLButtonUp(static_cast<UINT>(wparam), CPoint(PointX(lparam), PointY(lparam)));
      return 0;
    case WM_LBUTTONDBLCLK:
      OnLButtonDblClk(static_cast<UINT>(wparam), CPoint(PointX(lparam), PointY(lparam)));
      return 0;
    case WM_RBUTTONDOWN:
      OnRButtonDown(static_cast<UINT>(wparam), CPoint(PointX(lparam), PointY(lparam)));
      return 0;
    case WM_RBUTTONUP:
      OnRButtonUp(static_cast<UINT>(wparam), CPoint(PointX(lparam), PointY(lparam)));
      return 0;
    case WM_KEYDOWN:
      OnKeyDown(static_cast<UINT>(wparam), LOWORD(lparam), HIWORD(lparam));
      return 0;
    case WM_CHAR:
      OnChar(static_cast<UINT>(wparam), LOWORD(lparam), HIWORD(lparam));
      return 0;
    case WM_SETFOCUS:
      OnSetFocus(FromHandle(reinterpret_cast<HWND>(wparam)));
      return 0;
    case WM_KILLFOCUS:
      OnKillFocus(FromHandle(reinterpret_cast<HWND>(wparam)));
      return 0;
    case WM_CLOSE:
      OnClose();
      return 0;
    default:
      break;
  }
  return DefWindowProc(msg, wparam, lparam);
}

BOOL CWnd::OnCommand(WPARAM wparam, LPARAM lparam) {
  UINT id = LOWORD(static_cast<LPARAM>(wparam));
  WORD code = HIWORD(static_cast<LPARAM>(wparam));
  HWND control = HandleParam(lparam);
  if (control != nullptr) {
    CWnd* child = FromHandlePermanent(control);
    LRESULT result = 0;
    if (child != nullptr && child != this &&
        child->OnChildNotify(WM_COMMAND, wparam, lparam, &result)) {
      return TRUE;
    }
  }
  for (const CommandEntry& c : commands_) {
    if (c.id == id && c.code == code) {
      auto handler = c.handler;
      handler();
      return TRUE;
    }
  }
  if (id == static_cast<UINT>(kIdHelp) && code == BN_CLICKED) {
    OnHelp();
    return TRUE;
  }
  return FALSE;
}

BOOL CWnd::OnNotify(WPARAM, LPARAM, LRESULT*) { return FALSE; }
BOOL CWnd::OnChildNotify(UINT, WPARAM, LPARAM, LRESULT*) { return FALSE; }
void CWnd::DoDataExchange(CDataExchange*) {}
int CWnd::OnCreate(LPCREATESTRUCT) { return static_cast<int>(Default()); }
void CWnd::OnDestroy() { Default(); }
void CWnd::PostNcDestroy() {}
void CWnd::OnDrawItem(int, LPDRAWITEMSTRUCT) { Default(); }
void CWnd::OnMeasureItem(int, LPMEASUREITEMSTRUCT) { Default(); }
int CWnd::OnCompareItem(int, LPCOMPAREITEMSTRUCT) { return static_cast<int>(Default()); }
void CWnd::OnDeleteItem(int, LPDELETEITEMSTRUCT) { Default(); }
int CWnd::OnCharToItem(UINT, CListBox*, UINT) { return static_cast<int>(Default()); }
int CWnd::OnVKeyToItem(UINT, CListBox*, UINT) { return static_cast<int>(Default()); }
void CWnd::OnLButtonDown(UINT, CPoint) { Default(); }
void CWnd::OnLButtonUp(UINT, CPoint) { Default(); }
void CWnd::OnLButtonDblClk(UINT, CPoint) { Default(); }
void CWnd::OnRButtonDown(UINT, CPoint) { Default(); }
void CWnd::OnRButtonUp(UINT, CPoint) { Default(); }
void CWnd::OnKeyDown(UINT, UINT, UINT) { Default(); }
void CWnd::OnChar(UINT, UINT, UINT) { Default(); }
void CWnd::OnSetFocus(CWnd*) { Default(); }
void CWnd::OnKillFocus(CWnd*) { Default(); }
void CWnd::OnClose() { Default(); }

void CWnd::OnHelp() {
  DWORD context = HelpContext();
  if (context != 0) {
    WinHelp(context, HELP_CONTEXT);
    return;
  }
  // Up to the nearest window that has a help context.
  Window* w = ws().Find(m_hWnd);
  Window* up = w == nullptr ? nullptr : (w->parent != nullptr ? w->parent : w->owner);
  CWnd* parent = up != nullptr ? FromHandlePermanent(up->handle) : nullptr;
  if (parent != nullptr) parent->OnHelp();
}

}  // namespace tarvelle::platform
