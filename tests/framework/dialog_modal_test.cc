// Modal runs, the dialog keys, posted and private messages, modeless
// dialogs, and the way out of a run that throws.
#include <stdexcept>

#include "support/dialog_test_helpers.h"

namespace tarvelle::testing {
namespace {

using namespace platform;

using ModalTest = DialogTest;

TEST_F(ModalTest, EveryWayOutGivesItsResult) {
  struct Case {
    const char* how;
    std::function<bool(DialogDriver&)> act;
    int result;
  };
  const Case cases[] = {
      {"OK button", [](DialogDriver& d) { return d.Click(kControlsDialog, IDOK); }, IDOK},
      {"Cancel button", [](DialogDriver& d) { return d.Click(kControlsDialog, IDCANCEL); },
       IDCANCEL},
      {"Escape", [](DialogDriver& d) { return d.Key(VK_ESCAPE); }, IDCANCEL},
      {"close box", [](DialogDriver& d) { return d.Close(kControlsDialog); }, IDCANCEL},
      {"Enter in the edit",
       [](DialogDriver& d) { return d.KeyIn(kControlsDialog, 101, VK_RETURN); }, IDOK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    int result = 0;
    driver().Start([&] {
      LoggingDialog dlg(kControlsDialog, &log_);
      result = dlg.DoModal();
    });
    ASSERT_TRUE(driver().Dialog(kControlsDialog).modal);
    ASSERT_TRUE(c.act(driver()));
    ASSERT_TRUE(driver().Join());
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(driver().FindDialog(kControlsDialog), nullptr);
  }
}

TEST_F(ModalTest, EnterReachesTheFocusedPushButtonOrTheDefault) {
  int result = 0;
  driver().Start([&] {
    LoggingDialog dlg(kControlsDialog, &log_);
    result = dlg.DoModal();
  });
  EXPECT_EQ(driver().Dialog(kControlsDialog).default_id, IDOK);
  EXPECT_EQ(driver().Control(kControlsDialog, IDOK).kind, ControlKind::kDefPushButton);
  ASSERT_TRUE(driver().KeyIn(kControlsDialog, 114, VK_RETURN));
  EXPECT_EQ(log_.lines().back(), "114:0");
  EXPECT_NE(driver().FindDialog(kControlsDialog), nullptr);      // still open
  ASSERT_TRUE(driver().KeyIn(kControlsDialog, 103, VK_RETURN));  // a check box: the default
  ASSERT_TRUE(driver().Join());
  EXPECT_EQ(result, IDOK);
}

class DisabledOkDialog : public CDialog {
 public:
  DisabledOkDialog() : CDialog(kControlsDialog) {}

 protected:
  BOOL OnInitDialog() override {
    CDialog::OnInitDialog();
    GetDlgItem(IDOK)->EnableWindow(FALSE);
    return TRUE;
  }
};

TEST_F(ModalTest, EnterOnADisabledDefaultButtonOnlyBeeps) {
  int result = 0;
  driver().Start([&] {
    DisabledOkDialog dlg;
    result = dlg.DoModal();
  });
  EXPECT_FALSE(driver().Control(kControlsDialog, IDOK).enabled);
  ASSERT_TRUE(driver().Key(VK_RETURN));
  EXPECT_NE(driver().FindDialog(kControlsDialog), nullptr);
  EXPECT_EQ(driver().beeps().size(), 1u);
  ASSERT_TRUE(driver().Key(VK_ESCAPE));
  ASSERT_TRUE(driver().Join());
  EXPECT_EQ(result, IDCANCEL);
}

TEST_F(ModalTest, AMultilineEditTakesEnter) {
  int result = 0;
  driver().Start([&] {
    CDialog dlg(kNotesDialog);
    result = dlg.DoModal();
  });
  ASSERT_TRUE(driver().Type(kNotesDialog, 801, "a"));
  ASSERT_TRUE(driver().Key(VK_RETURN));
  ASSERT_TRUE(driver().Type(kNotesDialog, 801, "b"));
  EXPECT_EQ(driver().Control(kNotesDialog, 801).text, "a\r\nb");
  ASSERT_TRUE(driver().Click(kNotesDialog, IDOK));
  ASSERT_TRUE(driver().Join());
  EXPECT_EQ(result, IDOK);
}

TEST_F(ModalTest, TabWalksTheTabStopsAndSelectsAnEditsText) {
  driver().Start([] {
    CDialog dlg(kControlsDialog);
    dlg.DoModal();
  });
  ASSERT_TRUE(driver().SetText(kControlsDialog, 101, "Ann"));
  std::vector<int> order;
  for (int i = 0; i < 16; ++i) {
    for (const ControlState& c : driver().Dialog(kControlsDialog).controls) {
      if (c.focused) order.push_back(c.id);
    }
    ASSERT_TRUE(driver().Key(VK_TAB));
  }
  // Into the radio group at its checked button (none: the first), then on.
  std::vector<int> expected = {101, 103, 104, 105,   108, 109, 110, 111,
                               112, 113, 114, 57669, 1,   2,   101, 103};
  EXPECT_EQ(order, expected);
  const ControlState& edit = driver().Control(kControlsDialog, 101);
  EXPECT_EQ(edit.sel_start, 0);
  EXPECT_EQ(edit.sel_end, 3);
  ASSERT_TRUE(driver().Key(VK_TAB, InputEvent::kShift));  // from 104
  ASSERT_TRUE(driver().Key(VK_TAB, InputEvent::kShift));
  EXPECT_TRUE(driver().Control(kControlsDialog, 101).focused);
  ASSERT_TRUE(driver().Key(VK_ESCAPE));
  ASSERT_TRUE(driver().Join());
}

// The client's main window, wrapped for the run as the editor run does.
HWND MakeMainWindow(CWnd* frame) {
  frame->CreateEx(0, nullptr, "Client", WS_POPUP | WS_VISIBLE | WS_CAPTION, CRect(10, 10, 400, 300),
                  nullptr, 0);
  AfxGetApp()->m_pMainWnd = frame;
  return frame->m_hWnd;
}

TEST_F(ModalTest, TheOwnerIsDisabledDuringTheRunAndActiveAfterIt) {
  HWND main = nullptr;
  bool enabled_after = false;
  driver().Start([&] {
    CWnd frame;
    main = MakeMainWindow(&frame);
    CDialog dlg(kControlsDialog);
    dlg.DoModal();
    enabled_after = frame.IsWindowEnabled() && CWnd::GetActiveWindow() == &frame;
    AfxGetApp()->m_pMainWnd = nullptr;
  });
  const UiSnapshot& s = driver().State();
  ASSERT_EQ(s.windows.size(), 2u);
  EXPECT_EQ(s.windows[0].kind, WindowKind::kFrame);
  EXPECT_FALSE(s.windows[0].enabled);
  EXPECT_EQ(s.windows[1].owner, main);
  EXPECT_TRUE(s.windows[1].active);
  ASSERT_TRUE(driver().Click(kControlsDialog, IDOK));
  ASSERT_TRUE(driver().Join());
  EXPECT_TRUE(enabled_after);
}

TEST_F(ModalTest, ADialogOpenedFromADialogDisablesItsOwnerOnly) {
  int inner = 0, outer = 0;
  driver().Start([&] {
    LoggingDialog dlg(kControlsDialog, &log_);
    dlg.MapCommandForTest(114, [&] {
      CDialog data(kDataDialog, &dlg);
      inner = data.DoModal();
    });
    outer = dlg.DoModal();
  });
  ASSERT_TRUE(driver().Click(kControlsDialog, 114));
  EXPECT_FALSE(driver().Dialog(kControlsDialog).enabled);
  EXPECT_TRUE(driver().Dialog(kDataDialog).enabled);
  ASSERT_TRUE(driver().Key(VK_ESCAPE));  // the inner one
  EXPECT_TRUE(driver().Dialog(kControlsDialog).enabled);
  ASSERT_TRUE(driver().Click(kControlsDialog, IDOK));
  ASSERT_TRUE(driver().Join());
  EXPECT_EQ(inner, IDCANCEL);
  EXPECT_EQ(outer, IDOK);
}

TEST_F(ModalTest, AHandlerThatThrowsLeavesNoWindowAndTheOwnerEnabled) {
  bool caught = false, owner_enabled = false;
  size_t windows_left = 99;
  driver().Start([&] {
    CWnd frame;
    MakeMainWindow(&frame);
    try {
      LoggingDialog dlg(kControlsDialog, &log_);
      dlg.MapCommandForTest(114, [] { throw std::runtime_error("handler failed"); });
      dlg.DoModal();
    } catch (const std::runtime_error&) {
      caught = true;
    }
    owner_enabled = frame.IsWindowEnabled();
    windows_left = WindowSystem::Current().BuildSnapshot().windows.size();
    AfxGetApp()->m_pMainWnd = nullptr;
  });
  ASSERT_TRUE(driver().Click(kControlsDialog, 114));
  ASSERT_TRUE(driver().Join());
  EXPECT_TRUE(caught);
  EXPECT_TRUE(owner_enabled);
  EXPECT_EQ(windows_left, 1u);  // the frame only
}

TEST_F(ModalTest, PostedPrivateMessagesAreHandledBeforeTheModelIsIdle) {
  driver().Start([&] {
    LoggingDialog dlg(kControlsDialog, &log_);
    dlg.MapMessageForTest(WM_USER + 10, [&](WPARAM w, LPARAM) {
      log_.Add("find " + std::to_string(w));
      dlg.PostMessage(WM_USER + 11, w + 1);
      return LRESULT{0};
    });
    dlg.MapMessageForTest(WM_USER + 11, [&](WPARAM w, LPARAM) {
      log_.Add("done " + std::to_string(w));
      return LRESULT{0};
    });
    dlg.MapCommandForTest(114, [&] {
      dlg.PostMessage(WM_USER + 10, 7);
      log_.Add("posted");
    });
    dlg.DoModal();
  });
  ASSERT_TRUE(driver().Click(kControlsDialog, 114));
  EXPECT_EQ(log_.lines(), (std::vector<std::string>{"114:0", "posted", "find 7", "done 8"}));
  ASSERT_TRUE(driver().Key(VK_ESCAPE));
  ASSERT_TRUE(driver().Join());
}

// A modeless dialog that asks its owner with posted messages, as the Find
// dialog does: Find Next is disabled until the owner answers.
class Finder : public CDialog {
 public:
  Finder(CWnd* owner, SharedLog* log) : owner_(owner), log_(log) {
    MapCommand(702, [this] {
      GetDlgItem(702)->EnableWindow(FALSE);
      std::string text;
      GetDlgItemText(701, text);
      log_->Add("ask " + text);
      owner_->PostMessage(WM_USER + 10);
    });
    MapMessage(WM_USER + 11, [this](WPARAM, LPARAM) {
      GetDlgItem(702)->EnableWindow(TRUE);
      return LRESULT{0};
    });
  }
  void OnCancel() override { owner_->PostMessage(WM_USER + 12); }

 private:
  CWnd* owner_;
  SharedLog* log_;
};

class FinderOwner : public LoggingDialog {
 public:
  explicit FinderOwner(SharedLog* log) : LoggingDialog(kControlsDialog, log) {
    MapCommand(114, [this] {
      if (finder_) {
        finder_->SetFocus();
        return;
      }
      finder_ = std::make_unique<Finder>(this, log_);
      if (!finder_->Create(kFinderDialog, this)) finder_.reset();
    });
    MapMessage(WM_USER + 10, [this](WPARAM, LPARAM) {
      log_->Add("search");
      finder_->PostMessage(WM_USER + 11);
      return LRESULT{0};
    });
    MapMessage(WM_USER + 12, [this](WPARAM, LPARAM) {
      finder_->DestroyWindow();
      finder_.reset();
      log_->Add("closed");
      return LRESULT{0};
    });
  }

 private:
  std::unique_ptr<Finder> finder_;
};

TEST_F(ModalTest, AModelessDialogTalksToItsOwnerThroughPostedMessages) {
  driver().Start([&] {
    FinderOwner owner(&log_);
    owner.DoModal();
  });
  ASSERT_TRUE(driver().Click(kControlsDialog, 114));
  const WindowState& finder = driver().Dialog(kFinderDialog);
  EXPECT_FALSE(finder.modal);
  EXPECT_TRUE(finder.enabled);
  EXPECT_TRUE(driver().Dialog(kControlsDialog).enabled);  // modeless: the owner stays usable
  ASSERT_TRUE(driver().Type(kFinderDialog, 701, "edit"));
  ASSERT_TRUE(driver().Key(VK_RETURN));  // Find Next is the finder's default button
  EXPECT_TRUE(driver().Control(kFinderDialog, 702).enabled);
  ASSERT_TRUE(driver().Click(kFinderDialog, IDCANCEL));
  EXPECT_EQ(driver().FindDialog(kFinderDialog), nullptr);
  ASSERT_TRUE(driver().Click(kControlsDialog, IDOK));
  ASSERT_TRUE(driver().Join());
  EXPECT_EQ(log_.lines(),
            (std::vector<std::string>{"114:0", "ask edit", "search", "closed", "1:0"}));
}

TEST_F(ModalTest, ARunLeftOpenEndsWithCancelWhenItsDriverGoes) {
  int first = 0, second = 0;
  {
    DialogDriver own;
    own.Start([&] {
      CDialog a(kControlsDialog);
      first = a.DoModal();
      CDialog b(kDataDialog);  // opened after the first ended: ended too
      second = b.DoModal();
    });
    ASSERT_NE(own.FindDialog(kControlsDialog), nullptr);
  }
  EXPECT_EQ(first, IDCANCEL);
  EXPECT_EQ(second, IDCANCEL);
}

TEST(ModalWithoutFrontEnd, EndsWithCancelAfterInitialisation) {
  TestPlatform tp;
  ResourceSet set;
  ASSERT_TRUE(ParseResources(kTestResources, "test", &set).ok());
  ScopedResources use(&set);
  class Counting : public CDialog {
   public:
    Counting() : CDialog(kControlsDialog) {}
    int inits = 0;

   protected:
    BOOL OnInitDialog() override {
      ++inits;
      return CDialog::OnInitDialog();
    }
  } dlg;
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  EXPECT_EQ(dlg.inits, 1);
  EXPECT_EQ(dlg.m_hWnd, nullptr);
  EXPECT_TRUE(WindowSystem::Current().BuildSnapshot().windows.empty());
  CDialog missing(4242);
  EXPECT_EQ(missing.DoModal(), -1);
}

}  // namespace
}  // namespace tarvelle::testing
