// Message boxes as windows of the model, answered through the driver; the
// platform's boxes when no front end runs; the beep, the wait cursor and the
// help calls as the model records them.
#include "support/dialog_test_helpers.h"
#include "ui/model_message_box.h"

namespace tarvelle::testing {
namespace {

using namespace platform;

using MessageBoxTest = DialogTest;

std::vector<int> Buttons(const WindowState& box) {
  std::vector<int> ids;
  for (const ControlState& c : box.controls) {
    if (c.class_name == "Button") ids.push_back(c.id);
  }
  return ids;
}

TEST_F(MessageBoxTest, ButtonsIconsAndTheDefaultOfEachType) {
  struct Case {
    UINT type;
    std::vector<int> buttons;
    int default_id;
    const char* icon;  // the icon control's text; nullptr for none
  };
  const Case cases[] = {
      {MB_OK, {IDOK}, IDOK, nullptr},
      {MB_OKCANCEL | MB_ICONHAND, {IDOK, IDCANCEL}, IDOK, "hand"},
      {MB_ABORTRETRYIGNORE | MB_DEFBUTTON3, {IDABORT, IDRETRY, IDIGNORE}, IDIGNORE, nullptr},
      {MB_YESNOCANCEL | MB_ICONQUESTION | MB_DEFBUTTON2, {IDYES, IDNO, IDCANCEL}, IDNO, "question"},
      {MB_YESNO | MB_ICONEXCLAMATION | MB_DEFBUTTON2, {IDYES, IDNO}, IDNO, "exclamation"},
      {MB_RETRYCANCEL | MB_ICONASTERISK, {IDRETRY, IDCANCEL}, IDRETRY, "asterisk"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    int answer = 0;
    driver().Start([&] { answer = AfxMessageBox("Line one\nline two", c.type); });
    const WindowState& box = driver().Dialog(DialogDriver::kBox);
    EXPECT_EQ(box.kind, WindowKind::kMessageBox);
    EXPECT_EQ(box.message, "Line one\nline two");
    EXPECT_EQ(box.caption, "Tarvelle");
    EXPECT_EQ(box.box_type, c.type);
    EXPECT_TRUE(box.modal);
    EXPECT_EQ(Buttons(box), c.buttons);
    EXPECT_EQ(box.default_id, c.default_id);
    bool has_icon = false;
    for (const ControlState& k : box.controls) {
      if (k.kind == ControlKind::kIcon) {
        has_icon = true;
        if (c.icon != nullptr) {
          EXPECT_EQ(k.text, c.icon);
        }
      }
    }
    EXPECT_EQ(has_icon, c.icon != nullptr);
    ASSERT_TRUE(driver().Key(VK_RETURN));  // Enter answers with the default
    ASSERT_TRUE(driver().Join());
    EXPECT_EQ(answer, c.default_id);
  }
  std::vector<MessageBoxRecord> shown = driver().boxes();
  ASSERT_EQ(shown.size(), std::size(cases));
  EXPECT_EQ(shown[3].answer, IDNO);
}

TEST_F(MessageBoxTest, EscapeAndTheCloseBoxCancelOnlyWhereTheyMay) {
  struct Case {
    UINT type;
    bool close_box;
    int answer;  // 0: the box stays open
  };
  const Case cases[] = {
      {MB_OK, false, IDOK},           {MB_OK, true, IDOK},
      {MB_OKCANCEL, false, IDCANCEL}, {MB_YESNOCANCEL, true, IDCANCEL},
      {MB_YESNO, false, 0},           {MB_YESNO, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + (c.close_box ? " close box" : " Escape"));
    int answer = 0;
    driver().Start([&] { answer = AfxMessageBox("Sure?", c.type); });
    ASSERT_TRUE(c.close_box ? driver().Close(DialogDriver::kBox) : driver().Key(VK_ESCAPE));
    if (c.answer == 0) {
      EXPECT_NE(driver().FindDialog(DialogDriver::kBox), nullptr);
      ASSERT_TRUE(driver().Answer(IDNO));
    }
    ASSERT_TRUE(driver().Join());
    EXPECT_EQ(answer, c.answer == 0 ? IDNO : c.answer);
  }
}

TEST_F(MessageBoxTest, ABoxIsModalToItsDialog) {
  int answer = 0;
  driver().Start([&] {
    LoggingDialog dlg(kControlsDialog, &log_);
    dlg.MapCommandForTest(114, [&] {
      answer = dlg.MessageBox("Delete it?", "Are You Sure ?", MB_YESNO | MB_ICONQUESTION);
    });
    dlg.DoModal();
  });
  ASSERT_TRUE(driver().Click(kControlsDialog, 114));
  const WindowState& box = driver().Dialog(DialogDriver::kBox);
  EXPECT_EQ(box.caption, "Are You Sure ?");
  EXPECT_EQ(box.owner, driver().Dialog(kControlsDialog).hwnd);
  EXPECT_FALSE(driver().Dialog(kControlsDialog).enabled);
  ASSERT_TRUE(driver().Answer("Delete it?", IDYES));
  EXPECT_TRUE(driver().Dialog(kControlsDialog).enabled);
  EXPECT_TRUE(driver().Dialog(kControlsDialog).active);
  ASSERT_TRUE(driver().Key(VK_ESCAPE));
  ASSERT_TRUE(driver().Join());
  EXPECT_EQ(answer, IDYES);
}

TEST_F(MessageBoxTest, BeepsWaitCursorsAndHelpAreRecorded) {
  driver().Start([&] {
    MessageBeep(kStandardBeep);
    MessageBeep(MB_ICONEXCLAMATION);
    {
      CWaitCursor wait;
      CWaitCursor nested;
    }
    WinHelp(nullptr, "C:\\TARVELLE\\TARVELL.HLP", HELP_CONTEXT, 0x2139D);
    AfxMessageBox("done");
  });
  const UiSnapshot& s = driver().State();
  EXPECT_EQ(s.beeps, (std::vector<UINT>{kStandardBeep, MB_ICONEXCLAMATION}));
  EXPECT_EQ(s.wait_cursor_shows, 1);
  EXPECT_FALSE(s.wait_cursor);
  ASSERT_EQ(s.help_calls.size(), 1u);
  EXPECT_EQ(s.help_calls[0].data, 0x2139Du);
  ASSERT_TRUE(driver().Answer(IDOK));
  ASSERT_TRUE(driver().Join());
}

TEST(MessageBoxWithoutFrontEnd, GoesToThePlatformsBoxes) {
  TestPlatform tp;
  tp.message_boxes.QueueAnswer(IDNO);
  EXPECT_EQ(AfxMessageBox("Sure?", MB_YESNO), IDNO);
  EXPECT_EQ(AfxMessageBox("Fine.", MB_OK), IDOK);
  auto boxes = tp.message_boxes.boxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text, "Sure?");
  EXPECT_EQ(boxes[0].caption, "Tarvelle");
  EXPECT_EQ(boxes[0].type, MB_YESNO);
  UiSnapshot s = WindowSystem::Current().BuildSnapshot();
  ASSERT_EQ(s.message_boxes.size(), 2u);  // the model keeps its log either way
  EXPECT_EQ(s.message_boxes[0].answer, IDNO);
}

TEST_F(MessageBoxTest, PlatformBoxesShowInTheModelOnTheUiThread) {
  ModelMessageBoxes boxes(nullptr, &tp_.message_boxes);  // the calling UI thread's model
  int answer = 0;
  driver().Start(
      [&] { answer = boxes.Show(nullptr, "Can't get 'NodeName'", nullptr, MB_OKCANCEL); });
  EXPECT_EQ(driver().Dialog(DialogDriver::kBox).caption, kDefaultCaption);
  ASSERT_TRUE(driver().Answer("Can't get 'NodeName'", IDCANCEL));
  ASSERT_TRUE(driver().Join());
  EXPECT_EQ(answer, IDCANCEL);
  EXPECT_TRUE(tp_.message_boxes.boxes().empty());
  // Off the UI thread they go to the fallback.
  EXPECT_EQ(boxes.Show(nullptr, "elsewhere", "Agent", MB_OK), IDOK);
  ASSERT_EQ(tp_.message_boxes.boxes().size(), 1u);
  EXPECT_EQ(tp_.message_boxes.boxes()[0].caption, "Agent");
}

}  // namespace
}  // namespace tarvelle::testing
