// The editor run: how an exported editor call (the product editor, the
// global options, the dictionary editor, the item selector) runs its dialog
// for a client window.
//
// While the run lives, the client's window (attached, not owned) is the
// application's main window, so that every box and dialog of the run is
// owned by it, and the database's guard member designates the window handle
// of the open dialog, so that a second call only focuses that dialog. The
// destructor detaches the window, restores the previous main window and
// clears the guard on every way out, an exception included.
//
//   EditorRun run(db, &CLicenseData::ProductEditor, hwnd);
//   if (run.FocusedOpenEditor()) return 1;
//   run.RefreshIfPeerListNewer();
//   CProductListDialog dlg(db, run.owner());
//   run.Run(dlg);
#ifndef TARVELLE_DIALOGS_EDITOR_RUN_H_
#define TARVELLE_DIALOGS_EDITOR_RUN_H_

#include <tarvelle/license_data.h>

#include "framework/framework.h"

namespace tarvelle::dialogs {

// A guard member of CLicenseData.
using EditorGuard = HWND* CLicenseData::*;

class EditorRun {
 public:
  // When the guard is set, focuses the window it designates and does
  // nothing else (FocusedOpenEditor is then true). Otherwise wraps caller
  // as the application's main window.
  EditorRun(CLicenseData& db, EditorGuard guard, HWND caller);
  EditorRun(const EditorRun&) = delete;
  EditorRun& operator=(const EditorRun&) = delete;
  // Detaches the caller's window, restores the main window, clears the
  // guard.
  ~EditorRun();

  // The editor was already open; the caller returns at once.
  bool FocusedOpenEditor() const { return already_open_; }
  // The owner of the run's dialogs: the caller's window.
  platform::CWnd* owner() { return &main_; }

  // Calls db.Refresh when "PEER.LST" in the product directory is newer than
  // the last refresh. Returns true when it refreshed.
  bool RefreshIfPeerListNewer();

  // Runs dialog (a dialog or sheet on the caller's stack) modally with the
  // guard designating its window handle. Returns its DoModal result.
  template <class Dialog>
  int Run(Dialog& dialog) {
    Guard(&dialog.m_hWnd);
    return dialog.DoModal();
  }

 private:
  void Guard(HWND* handle) { db_.*guard_ = handle; }

  CLicenseData& db_;
  EditorGuard guard_;
  bool already_open_ = false;
  platform::CWnd main_;                      // the caller's window, attached
  platform::CWnd* previous_main_ = nullptr;  // restored at the end
};

}  // namespace tarvelle::dialogs

#endif  // TARVELLE_DIALOGS_EDITOR_RUN_H_
