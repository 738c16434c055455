#include "dialogs/editor_run.h"

#include <string>

#include "platform/library_context.h"
#include "platform/platform.h"

namespace tarvelle::dialogs {

using namespace platform;

EditorRun::EditorRun(CLicenseData& db, EditorGuard guard, HWND caller) : db_(db), guard_(guard) {
  if (HWND* open = db_.*guard_; open != nullptr) {
    already_open_ = true;
    if (CWnd* wnd = CWnd::FromHandle(*open)) wnd->SetFocus();
    return;
  }
  CWinApp* app = AfxGetApp();
  previous_main_ = app->m_pMainWnd;
  if (caller != nullptr && CWnd::FromHandlePermanent(caller) == nullptr) main_.Attach(caller);
  app->m_pMainWnd = main_.m_hWnd != nullptr ? &main_ : CWnd::FromHandle(caller);
}

EditorRun::~EditorRun() {
  if (already_open_) return;
  main_.Detach();
  AfxGetApp()->m_pMainWnd = previous_main_;
  db_.*guard_ = nullptr;
}

bool EditorRun::RefreshIfPeerListNewer() {
  std::string dir(static_cast<LPCSTR>(db_.ProductDir));
  if (dir.empty()) return false;
  if (dir.back() != '\\') dir += '\\';
  FileStatus st;
  FileSystem* fs = LibraryContext::Current().platform().file_system;
  if (fs == nullptr || !fs->GetStatus(dir + "PEER.LST", &st).ok()) return false;
  if (st.mtime <= db_.RefreshTime) return false;
  db_.Refresh();
  return true;
}

}  // namespace tarvelle::dialogs
