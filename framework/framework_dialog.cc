#include "framework/framework_dialog.h"

#include "framework/framework_app.h"
#include "ui/resources.h"
#include "ui/window_system.h"

namespace tarvelle::platform {

HWND ModalOwner(CWnd* parent) {
  WindowSystem& ws = WindowSystem::Current();
  if (parent != nullptr && ws.IsWindow(parent->m_hWnd)) return ws.TopLevel(parent->m_hWnd);
  CWnd* main = AfxGetMainWnd();
  if (main != nullptr && ws.IsWindow(main->m_hWnd)) return ws.TopLevel(main->m_hWnd);
  return ws.GetActiveWindow();
}

int RunModal(HWND owner, const std::function<HWND(HWND owner)>& create) {
  WindowSystem& ws = WindowSystem::Current();
  UiThreadScope ui(&ws);
  bool reenable = owner != nullptr && !ws.EnableWindow(owner, false);
  HWND h = nullptr;
  struct Cleanup {
    WindowSystem& ws;
    HWND owner;
    bool reenable;
    HWND* h;
    ~Cleanup() {
      if (reenable) ws.EnableWindow(owner, true);
      if (*h != nullptr) ws.DestroyWindow(*h);
    }
  } cleanup{ws, owner, reenable, &h};
  h = create(owner);
  if (h == nullptr) return -1;
  Window* w = ws.Find(h);
  if (w == nullptr) return -1;
  if (!w->dialog.ended) {
    ws.ShowWindow(h, SW_SHOW);
    ws.SetActiveWindow(h);
    HWND focus = ws.GetFocus();
    if (focus == nullptr || ws.TopLevel(focus) != h) ws.SendMessage(h, WM_SETFOCUS);
  }
  return ws.RunModalLoop(h);
}

CDialog::CDialog(UINT template_id, CWnd* parent)
    : m_nIDHelp(template_id), m_pParentWnd(parent), template_id_(template_id) {}

CDialog::~CDialog() = default;

int CDialog::DoModal() {
  const DialogTemplate* t =
      LibraryContext::Current().Get<ResourceLookup>().FindDialog(static_cast<int>(template_id_));
  if (t == nullptr || m_hWnd != nullptr) return -1;
  return RunModal(ModalOwner(m_pParentWnd), [&](HWND owner) {
    return WindowSystem::Current().CreateDialogFromTemplate(*t, owner, this);
  });
}

BOOL CDialog::Create(UINT template_id, CWnd* parent) {
  if (m_hWnd != nullptr) return FALSE;
  template_id_ = template_id;
  m_nIDHelp = template_id;
  m_pParentWnd = parent;
  const DialogTemplate* t =
      LibraryContext::Current().Get<ResourceLookup>().FindDialog(static_cast<int>(template_id));
  if (t == nullptr) return FALSE;
  HWND h = ws().CreateDialogFromTemplate(*t, ModalOwner(parent), this);
  if (h == nullptr) return FALSE;
  owns_ = true;
  return TRUE;
}

void CDialog::EndDialog(int result) { ws().EndDialog(m_hWnd, result); }

void CDialog::GotoDlgCtrl(CWnd* control) {
  if (control != nullptr) ws().DialogFocus(control->m_hWnd);
}

void CDialog::MapDialogRect(LPRECT rect) const { *rect = ws().MapDialogRect(m_hWnd, *rect); }

BOOL CDialog::OnInitDialog() {
  UpdateData(FALSE);
  return TRUE;
}

void CDialog::OnOK() {
  if (!UpdateData(TRUE)) return;
  EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

LRESULT CDialog::WindowProc(UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_INITDIALOG) return OnInitDialog();
  return CWnd::WindowProc(msg, wparam, lparam);
}

BOOL CDialog::OnCommand(WPARAM wparam, LPARAM lparam) {
  if (CWnd::OnCommand(wparam, lparam)) return TRUE;
  if (HIWORD(static_cast<LPARAM>(wparam)) != BN_CLICKED) return FALSE;
  switch (LOWORD(static_cast<LPARAM>(wparam))) {
    case IDOK:
      OnOK();
      return TRUE;
    case IDCANCEL:
      OnCancel();
      return TRUE;
    default:
      return FALSE;
  }
}

DWORD CDialog::HelpContext() const { return m_nIDHelp != 0 ? kHidBaseResource + m_nIDHelp : 0; }

}  // namespace tarvelle::platform
