// CDialog: a dialog from a template of the resources, modal (DoModal) or
// modeless (Create).
//
// A modal run disables the owner (the parent given, else the application's
// main window), creates the dialog and its controls, calls OnInitDialog
// (which by default moves the members into the controls with
// DoDataExchange), and runs the message loop until EndDialog. The OK button
// (IDOK) calls OnOK, which checks and collects the data and ends with IDOK;
// Cancel (IDCANCEL), Escape and the close box call OnCancel, which ends with
// IDCANCEL; Help (kIdHelp) calls WinHelp with 0x20000 + the template number.
// Without a front end the run ends with IDCANCEL right after OnInitDialog.
// If a handler throws, the dialog is destroyed and the owner enabled again
// before the exception leaves DoModal.
//
//   CNewGroupDialog dlg(groups, this);   // a CDialog(5013, parent)
//   if (dlg.DoModal() == IDOK) AddGroup(dlg.name_);
#ifndef TARVELLE_FRAMEWORK_FRAMEWORK_DIALOG_H_
#define TARVELLE_FRAMEWORK_FRAMEWORK_DIALOG_H_

#include <functional>

#include "framework/framework_window.h"

namespace tarvelle::platform {

// The window a modal run is owned by: parent's top-level window, else the
// application's main window, else the active window.
HWND ModalOwner(CWnd* parent);

// A modal run: disables owner, creates the window with create (nullptr:
// failure, -1), shows and activates it, runs the loop, and on every way out
// enables the owner again and destroys the window. Returns the loop's result.
int RunModal(HWND owner, const std::function<HWND(HWND owner)>& create);

class CDialog : public CWnd {
 public:
  CDialog() = default;
  explicit CDialog(UINT template_id, CWnd* parent = nullptr);
  ~CDialog() override;

  // Runs the dialog modally. Returns the result given to EndDialog (IDOK,
  // IDCANCEL), or -1 when the template is missing or creation failed.
  virtual int DoModal();
  // Creates the dialog modeless, owned by parent's top-level window; shown
  // when its template has WS_VISIBLE. Destroying this object destroys it.
  // Returns 0 on failure.
  BOOL Create(UINT template_id, CWnd* parent = nullptr);
  // Ends the modal loop with result (and hides the dialog).
  void EndDialog(int result);

  // Focuses control and, as the dialog keys do, selects an edit's text.
  void GotoDlgCtrl(CWnd* control);
  // Dialog units to pixels with this dialog's font.
  void MapDialogRect(LPRECT rect) const;

  UINT m_nIDHelp = 0;            // the template number, for help
  CWnd* m_pParentWnd = nullptr;  // the owner given

 protected:
  // Called before the dialog shows; a nonzero result gives the focus to the
  // first control with WS_TABSTOP.
  virtual BOOL OnInitDialog();
  virtual void OnOK();
  virtual void OnCancel();

  LRESULT WindowProc(UINT msg, WPARAM wparam, LPARAM lparam) override;
  BOOL OnCommand(WPARAM wparam, LPARAM lparam) override;
  DWORD HelpContext() const override;

  UINT template_id_ = 0;
};

}  // namespace tarvelle::platform

#endif  // TARVELLE_FRAMEWORK_FRAMEWORK_DIALOG_H_
