// CWnd: the framework's window object over a window of the dialog model.
//
// A CWnd is bound to a handle in one of three ways: it created the window
// (Create, CreateEx, a dialog's DoModal), it subclassed an existing one
// (SubclassWindow, SubclassDlgItem, DDX_Control), or it is attached without
// getting its messages (Attach). The first two route the window's messages
// to WindowProc, which calls the message map (MapCommand, MapNotify,
// MapMessage), then the virtual On... handlers; what they leave goes to the
// window's class procedure (Default). Owner-draw requests for a subclassed
// control are reflected to the control object (OnChildNotify); others go to
// the owner's OnDrawItem and the like. Every call here is for the UI thread.
//
//   class CFindDialog : public CDialog {
//    public:
//     CFindDialog() : CDialog(5014) {
//       MapCommand(1096, [this] { OnFindNext(); });
//       MapMessage(WM_USER + 11, [this](WPARAM, LPARAM) { OnSearchDone(); return 0; });
//     }
//   };
#ifndef TARVELLE_FRAMEWORK_FRAMEWORK_WINDOW_H_
#define TARVELLE_FRAMEWORK_FRAMEWORK_WINDOW_H_

#include <functional>
#include <string>
#include <vector>

#include "ui/device_context.h"
#include "ui/ui_constants.h"
#include "ui/ui_types.h"
#include "ui/window_object.h"

class CListBox;

namespace tarvelle::platform {

using ::CListBox;
class CDataExchange;
class WindowSystem;

class CWnd : public WindowObject {
 public:
  CWnd();
  CWnd(const CWnd&) = delete;
  CWnd& operator=(const CWnd&) = delete;
  // A window this object created or subclassed is destroyed (created) or
  // released (subclassed) first; an attached handle is detached.
  ~CWnd() override;

  HWND m_hWnd = nullptr;  // the window; nullptr when none
  void SetWindowHandle(HWND hwnd) override { m_hWnd = hwnd; }

  HWND GetSafeHwnd() const { return m_hWnd; }
  operator HWND() const { return m_hWnd; }

  // The permanent object of hwnd, or a temporary one owned by the window
  // (valid while the window lives); nullptr for an invalid handle.
  static CWnd* FromHandle(HWND hwnd);
  // The permanent object only: one that created, subclassed or attached it.
  static CWnd* FromHandlePermanent(HWND hwnd);

  // Binds this object to hwnd without routing its messages here. Returns 0
  // when this object has a window or hwnd already has a permanent object.
  BOOL Attach(HWND hwnd);
  // Unbinds and returns the handle.
  HWND Detach();
  // Binds this object to hwnd and routes its messages here.
  BOOL SubclassWindow(HWND hwnd);
  // The same for the parent's control of that number.
  BOOL SubclassDlgItem(UINT id, CWnd* parent);
  HWND UnsubclassWindow();

  // Creates a window of class (BUTTON, EDIT, STATIC, LISTBOX, COMBOBOX; null
  // or empty: a plain window) with this object receiving its messages.
  // rect: parent's client coordinates for a child, the screen otherwise.
  // Returns 0 when creation fails (OnCreate returned -1).
  BOOL CreateEx(DWORD ex_style, const char* class_name, const char* text, DWORD style,
                const RECT& rect, CWnd* parent, UINT id, void* param = nullptr);
  virtual BOOL DestroyWindow();

  // Messages.
  LRESULT SendMessage(UINT msg, WPARAM wparam = 0, LPARAM lparam = 0) const;
  BOOL PostMessage(UINT msg, WPARAM wparam = 0, LPARAM lparam = 0) const;
  LRESULT SendDlgItemMessage(int id, UINT msg, WPARAM wparam = 0, LPARAM lparam = 0) const;

  // Text.
  void SetWindowText(const char* text);
  // Copies at most size - 1 characters and a NUL; returns the count copied.
  int GetWindowText(char* buffer, int size) const;
  void GetWindowText(std::string& text) const;
  void SetDlgItemText(int id, const char* text);
  int GetDlgItemText(int id, char* buffer, int size) const;
  void GetDlgItemText(int id, std::string& text) const;

  // Buttons of this dialog.
  UINT IsDlgButtonChecked(int id) const;
  // Checks check and unchecks every other button from first to last.
  void CheckRadioButton(int first, int last, int check);

  // Relations.
  CWnd* GetDlgItem(int id) const;
  int GetDlgCtrlID() const;
  CWnd* GetParent() const;
  CWnd* GetTopLevelParent() const;

  // State.
  // Returns nonzero when the window was disabled before.
  BOOL EnableWindow(BOOL enable = TRUE);
  BOOL IsWindowEnabled() const;
  // Returns nonzero when the window was visible before.
  BOOL ShowWindow(int command);
  // Returns the window that had the focus.
  CWnd* SetFocus();
  static CWnd* GetFocus();
  static CWnd* GetActiveWindow();
  CWnd* SetActiveWindow();
  DWORD GetStyle() const;
  BOOL ModifyStyle(DWORD remove, DWORD add, UINT flags = 0);

  // Geometry.
  void GetWindowRect(LPRECT rect) const;  // screen coordinates
  void GetClientRect(LPRECT rect) const;
  void ClientToScreen(LPPOINT point) const;
  void ClientToScreen(LPRECT rect) const;
  void ScreenToClient(LPPOINT point) const;
  void ScreenToClient(LPRECT rect) const;
  void MoveWindow(int x, int y, int width, int height, BOOL repaint = TRUE);
  void MoveWindow(LPCRECT rect, BOOL repaint = TRUE);
  // SWP_NOMOVE, SWP_NOSIZE, SWP_SHOWWINDOW, SWP_HIDEWINDOW are honoured;
  // the z-order is not modelled.
  BOOL SetWindowPos(const CWnd* after, int x, int y, int cx, int cy, UINT flags);
  // Centres this top-level window over alternate (nullptr: its owner, else
  // the screen).
  void CenterWindow(CWnd* alternate = nullptr);

  // Drawing.
  void Invalidate(BOOL erase = TRUE);
  void SetRedraw(BOOL redraw = TRUE);
  CFont* GetFont() const;

  // Services.
  // A message box owned by this window; caption nullptr: the application's
  // name.
  int MessageBox(const char* text, const char* caption = nullptr, UINT type = MB_OK);
  // Moves data between the controls and the members (DoDataExchange). On a
  // failed check the control is focused and 0 returned.
  BOOL UpdateData(BOOL save = TRUE);
  // Help on data through the application's help file.
  void WinHelp(DWORD data, UINT command = HELP_CONTEXT);

  // Message handling.
  LRESULT WindowProc(UINT msg, WPARAM wparam, LPARAM lparam) override;
  // Called for every queued message on its way to this window or one of its
  // children; a nonzero result consumes it.
  BOOL PreTranslateMessage(MSG* msg) override;
  // The class procedure.
  virtual LRESULT DefWindowProc(UINT msg, WPARAM wparam, LPARAM lparam);
  // Default processing of the message WindowProc is handling.
  LRESULT Default();

  // The handlers that WindowProc calls. The defaults give the message to
  // Default().
  virtual void DoDataExchange(CDataExchange* dx);
  virtual BOOL OnCommand(WPARAM wparam, LPARAM lparam);
  virtual BOOL OnNotify(WPARAM wparam, LPARAM lparam, LRESULT* result);
  // A notification or owner-draw request of this control, reflected from
  // its parent; nonzero when handled (*result holds the answer).
  virtual BOOL OnChildNotify(UINT msg, WPARAM wparam, LPARAM lparam, LRESULT* result);
  virtual int OnCreate(LPCREATESTRUCT cs);
  virtual void OnDestroy();
  // After the window is gone and this object released it.
  virtual void PostNcDestroy();
  virtual void OnDrawItem(int id, LPDRAWITEMSTRUCT dis);
  virtual void OnMeasureItem(int id, LPMEASUREITEMSTRUCT mis);
  virtual int OnCompareItem(int id, LPCOMPAREITEMSTRUCT cis);
  virtual void OnDeleteItem(int id, LPDELETEITEMSTRUCT dis);
  // -1: default handling, -2: handled, >= 0: go to that entry.
  virtual int OnCharToItem(UINT ch, CListBox* list, UINT caret);
  virtual int OnVKeyToItem(UINT key, CListBox* list, UINT caret);
  virtual void OnLButtonDown(UINT flags, CPoint point);
  virtual void OnLButtonUp(UINT flags, CPoint point);
  virtual void OnLButtonDblClk(UINT flags, CPoint point);
  virtual void OnRButtonDown(UINT flags, CPoint point);
  virtual void OnRButtonUp(UINT flags, CPoint point);
  virtual void OnKeyDown(UINT key, UINT repeat, UINT flags);
  virtual void OnChar(UINT ch, UINT repeat, UINT flags);
  virtual void OnSetFocus(CWnd* old);
  virtual void OnKillFocus(CWnd* next);
  virtual void OnClose();
  // The Help command (kIdHelp): help on this window's help context.
  virtual void OnHelp();

 protected:
  // The message map: handlers looked up before the virtual handlers.
  // MapCommand handles WM_COMMAND of id with code 0 (a button's click).
  void MapCommand(UINT id, std::function<void()> handler);
  // WM_COMMAND of id with that notification code.
  void MapNotify(UINT id, WORD code, std::function<void()> handler);
  // Any message number, for instance a private one from WM_USER on.
  void MapMessage(UINT msg, std::function<LRESULT(WPARAM, LPARAM)> handler);

  // The help context of this window (0x20000 + its template for dialogs);
  // 0 for none.
  virtual DWORD HelpContext() const { return 0; }

  WindowSystem& ws() const;

  bool owns_ = false;  // created the window: destroying this object destroys it

 private:
  struct CommandEntry {
    UINT id;
    WORD code;
    std::function<void()> handler;
  };
  struct MessageEntry {
    UINT msg;
    std::function<LRESULT(WPARAM, LPARAM)> handler;
  };
  std::vector<CommandEntry> commands_;
  std::vector<MessageEntry> messages_;
  MSG current_;  // the message WindowProc handles
};

}  // namespace tarvelle::platform

#endif  // TARVELLE_FRAMEWORK_FRAMEWORK_WINDOW_H_
