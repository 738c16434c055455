// The editor run through the driver: the client's window as main window
// while it runs, a second call that only focuses the open dialog, a dialog
// that throws, and the refresh when PEER.LST is newer; and the library's
// start-up and the Open dialog's help hook.
#include "dialogs/editor_run.h"

#include <stdexcept>

#include "dialogs/help_hook.h"
#include "dialogs/library_app.h"
#include "support/dialog_test_helpers.h"

namespace tarvelle::testing {
namespace {

using namespace platform;
using dialogs::EditorRun;

class EditorRunTest : public DialogTest {
 protected:
  // The client program's main window, on the UI thread.
  static void MakeClient(CWnd* client) {
    ASSERT_TRUE(client->CreateEx(0, nullptr, "Client", WS_POPUP | WS_VISIBLE, CRect(0, 0, 400, 300),
                                 nullptr, 0));
  }
  CLicenseData db_;
};

TEST_F(EditorRunTest, SecondCallFocusesTheOpenDialog) {
  HWND client_hwnd = nullptr;
  driver().Start([&] {
    CWnd client;
    MakeClient(&client);
    client_hwnd = client.m_hWnd;
    // A modeless window of the client from which the second call comes.
    LoggingDialog finder(kFinderDialog, &log_);
    finder.MapCommandForTest(702, [&] {
      EditorRun again(db_, &CLicenseData::ProductEditor, client.m_hWnd);
      log_.Add(again.FocusedOpenEditor() ? "focused" : "opened");
      if (!again.FocusedOpenEditor()) {
        LoggingDialog other(kDataDialog, &log_, again.owner());
        again.Run(other);
      }
    });
    finder.Create(kFinderDialog, &client);
    {
      EditorRun run(db_, &CLicenseData::ProductEditor, client.m_hWnd);
      log_.Add(AfxGetMainWnd() != nullptr && AfxGetMainWnd()->m_hWnd == client.m_hWnd ? "main"
                                                                                      : "no main");
      LoggingDialog dlg(kControlsDialog, &log_, run.owner());
      run.Run(dlg);
      log_.Add(db_.ProductEditor == &dlg.m_hWnd ? "guarded" : "unguarded");
    }
    log_.Add(db_.ProductEditor == nullptr ? "cleared" : "set");
    log_.Add(AfxGetMainWnd() == nullptr ? "restored" : "not restored");
  });
  const WindowState& editor = driver().Dialog(kControlsDialog);
  EXPECT_EQ(editor.owner, client_hwnd);
  ASSERT_TRUE(driver().Click(kFinderDialog, 702));
  EXPECT_EQ(driver().FindDialog(kDataDialog), nullptr);  // no second dialog
  const UiSnapshot& s = driver().State();
  bool in_editor = s.focus == editor.hwnd;
  for (const ControlState& c : driver().Dialog(kControlsDialog).controls)
    in_editor = in_editor || c.hwnd == s.focus;
  EXPECT_TRUE(in_editor) << driver().Describe();
  ASSERT_TRUE(driver().Click(kControlsDialog, IDCANCEL));
  ASSERT_TRUE(driver().Join());
  EXPECT_EQ(log_.lines(), (std::vector<std::string>{"main", "702:0", "focused", "2:0", "guarded",
                                                    "cleared", "restored"}));
}

TEST_F(EditorRunTest, ThrowingDialogClearsTheGuardAndRestoresTheMainWindow) {
  CWnd* main_before = reinterpret_cast<CWnd*>(1);
  driver().Start([&] {
    CWnd client;
    MakeClient(&client);
    CWnd previous;
    MakeClient(&previous);
    AfxGetApp()->m_pMainWnd = &previous;
    try {
      EditorRun run(db_, &CLicenseData::GlobalEditor, client.m_hWnd);
      LoggingDialog dlg(kControlsDialog, &log_, run.owner());
      dlg.MapCommandForTest(114, [] { throw std::runtime_error("page failed"); });
      run.Run(dlg);
    } catch (const std::runtime_error& e) {
      log_.Add(e.what());
    }
    log_.Add(db_.GlobalEditor == nullptr ? "cleared" : "dangling");
    main_before = AfxGetMainWnd();
    log_.Add(main_before == &previous ? "restored" : "not restored");
    log_.Add(client.IsWindowEnabled() ? "enabled" : "disabled");
    // The next call opens the editor again.
    EditorRun run(db_, &CLicenseData::GlobalEditor, client.m_hWnd);
    log_.Add(run.FocusedOpenEditor() ? "focused" : "opens");
    AfxGetApp()->m_pMainWnd = nullptr;
  });
  ASSERT_NE(driver().FindDialog(kControlsDialog), nullptr);
  ASSERT_TRUE(driver().Click(kControlsDialog, 114));
  ASSERT_TRUE(driver().Join());
  EXPECT_EQ(log_.lines(), (std::vector<std::string>{"114:0", "page failed", "cleared", "restored",
                                                    "enabled", "opens"}));
}

TEST_F(EditorRunTest, RefreshesOnlyWhenPeerListIsNewer) {
  struct Case {
    const char* what;
    bool write;
    int32_t mtime;
    bool refreshed;
  } cases[] = {
      {"newer", true, 5001, true},
      {"as old", true, 5000, false},
      {"older", true, 4000, false},
      {"missing", false, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestPlatform tp;
    tp.mem_fs.MakeDirectory("F:\\TARVELLE");
    if (c.write) {
      tp.WriteFile("F:\\TARVELLE\\PEER.LST", "PC-1\n");
      ASSERT_TRUE(tp.mem_fs.SetModificationTime("F:\\TARVELLE\\PEER.LST", c.mtime).ok());
    }
    CLicenseData db;
    db.ProductDir = "F:\\TARVELLE";
    db.RefreshTime = 5000;
    EditorRun run(db, &CLicenseData::ProductEditor, nullptr);
    EXPECT_EQ(run.RefreshIfPeerListNewer(), c.refreshed);
    EXPECT_EQ(db.RefreshTime, c.refreshed ? tp.clock.Now() : 5000);
  }
}

TEST_F(EditorRunTest, StartUpGreysDialogsAndFindsTheHelpFile) {
  tp_.profile.module_directory = "D:\\NMS\\BIN";
  driver().Start([&] {
    LibraryContext::Current().Get<dialogs::CLibraryApp>();
    log_.Add(AfxGetApp()->m_pszHelpFilePath);
    // The Open dialog's Help button, and another button.
    log_.Add(std::to_string(OpenDlgHelpButtonHookProc(nullptr, WM_COMMAND, dialogs::kOpenHelp, 0)));
    log_.Add(std::to_string(OpenDlgHelpButtonHookProc(nullptr, WM_COMMAND, IDOK, 0)));
    OpenDlgHelpButtonHookProc(nullptr, WM_INITDIALOG, dialogs::kOpenHelp, 0);
  });
  ASSERT_TRUE(driver().Join());
  EXPECT_EQ(log_.lines(), (std::vector<std::string>{"D:\\NMS\\BIN\\TARVELL.HLP", "0", "0"}));
  const UiSnapshot& s = driver().State();
  EXPECT_EQ(s.dialog_back, RGB(192, 192, 192));
  EXPECT_EQ(s.dialog_text, RGB(0, 0, 0));
  ASSERT_EQ(s.help_calls.size(), 1u);
  EXPECT_EQ(s.help_calls[0].data, 0x2139Du);
  EXPECT_EQ(s.help_calls[0].command, static_cast<UINT>(HELP_CONTEXT));
  EXPECT_EQ(s.help_calls[0].file, "D:\\NMS\\BIN\\TARVELL.HLP");
  EXPECT_EQ(dialogs::HelpFilePath("C:\\TARVELLE\\"), "C:\\TARVELLE\\TARVELL.HLP");
}

}  // namespace
}  // namespace tarvelle::testing
