// The application object of the framework and its services: the main
// window, the application's name and help file, message boxes, strings of
// the string table, the beep, the wait cursor and help calls.
//
// One CWinApp is current per library context: the newest constructed that
// is still alive, else a default one named "Tarvelle". The library's own
// application object derives from CWinApp and is a state of the context:
//
//   class CTarvelleApp : public CWinApp {
//    public:
//     explicit CTarvelleApp(LibraryContext&) : CWinApp("Tarvelle") {
//       SetDialogBkColor();                          // light grey dialogs
//       SetHelpFilePath(module_dir + "TARVELL.HLP");
//     }
//   };
//   LibraryContext::Current().Get<CTarvelleApp>();   // makes it current
//
//   if (AfxMessageBox(82, MB_YESNO | MB_DEFBUTTON2) == IDYES) ...
#ifndef TARVELLE_FRAMEWORK_FRAMEWORK_APP_H_
#define TARVELLE_FRAMEWORK_FRAMEWORK_APP_H_

#include <memory>
#include <string>
#include <vector>

#include "framework/framework_window.h"
#include "platform/library_context.h"

namespace tarvelle::platform {

class CWinApp {
 public:
  // Becomes the current application of the current library context.
  explicit CWinApp(const char* app_name = nullptr);
  CWinApp(const CWinApp&) = delete;
  CWinApp& operator=(const CWinApp&) = delete;
  // Stops being current; the one that was current before it is again.
  virtual ~CWinApp();

  CWnd* m_pMainWnd = nullptr;               // owner of dialogs and boxes opened without one
  const char* m_pszAppName = nullptr;       // caption of the framework's message boxes
  const char* m_pszHelpFilePath = nullptr;  // the help file that WinHelp opens

  void SetAppName(const std::string& name);
  void SetHelpFilePath(const std::string& path);
  // Calls the help system on the help file (recorded by the window system).
  virtual void WinHelp(DWORD data, UINT command = HELP_CONTEXT);
  // Colours of every dialog: background and text.
  void SetDialogBkColor(COLORREF back = RGB(192, 192, 192), COLORREF text = RGB(0, 0, 0));
  void BeginWaitCursor();
  void EndWaitCursor();

 private:
  friend CWinApp* AfxGetApp();
  struct Unregistered {};
  explicit CWinApp(Unregistered);

  std::string app_name_;
  std::string help_path_;
  bool registered_ = false;
};

// The state of the framework in a library context.
struct FrameworkState {
  explicit FrameworkState(LibraryContext&) {}
  std::vector<CWinApp*> apps;         // current last
  std::unique_ptr<CWinApp> fallback;  // when none is alive
};

// The current application object; never null.
CWinApp* AfxGetApp();
// The application's main window, or nullptr.
CWnd* AfxGetMainWnd();

// A message box with the application's name as caption, owned by the active
// window (else the main window). Returns the answer.
int AfxMessageBox(const char* text, UINT type = MB_OK, UINT help_id = 0);
// The same with string id of the string table; a missing string shows as
// its number.
int AfxMessageBox(UINT id, UINT type = MB_OK, UINT help_id = static_cast<UINT>(-1));
// A message box owned by owner (null: none) with caption (null: the
// application's name).
int MessageBox(HWND owner, const char* text, const char* caption, UINT type);

// String id of the string table into out. Returns 0 (out empty) when there
// is none.
BOOL AfxLoadString(UINT id, std::string& out);
// The same into buffer of size bytes, cut to fit; returns the length copied.
int AfxLoadString(UINT id, char* buffer, UINT size);
// String id with "%1" (and "%2") replaced.
void AfxFormatString1(std::string& out, UINT id, const char* s1);
void AfxFormatString2(std::string& out, UINT id, const char* s1, const char* s2);

// The beep: kStandardBeep, or a message box type whose sound to play.
void MessageBeep(UINT type);
// Calls the help system; returns 1.
BOOL WinHelp(HWND hwnd, const char* file, UINT command, DWORD data);

// Shows the wait cursor for its lifetime.
class CWaitCursor {
 public:
  CWaitCursor();
  CWaitCursor(const CWaitCursor&) = delete;
  CWaitCursor& operator=(const CWaitCursor&) = delete;
  ~CWaitCursor();
  void Restore() {}
};

}  // namespace tarvelle::platform

#endif  // TARVELLE_FRAMEWORK_FRAMEWORK_APP_H_
