// Property sheets: the buttons with their numbers, pages created when first
// shown, page changes that the current page may refuse, OK, Cancel, Apply
// and Help, and a sheet that rearranges its buttons when it is created.
#include "support/dialog_test_helpers.h"

namespace tarvelle::testing {
namespace {

using namespace platform;

// A page that logs what the sheet asks of it; the first checks a number.
class LoggingPage : public CPropertyPage {
 public:
  LoggingPage(UINT id, SharedLog* log) : CPropertyPage(id), log_(log) {
    MapCommand(402, [this] { SetModified(); });
  }
  int number = 1;

  BOOL OnSetActive() override {
    log_->Add(Name() + " active");
    return CPropertyPage::OnSetActive();
  }
  BOOL OnKillActive() override {
    log_->Add(Name() + " leaves");
    return CPropertyPage::OnKillActive();
  }
  void OnOK() override { log_->Add(Name() + " ok"); }
  void OnCancel() override { log_->Add(Name() + " cancel"); }
  BOOL OnApply() override {
    log_->Add(Name() + " apply");
    return TRUE;
  }

 protected:
  BOOL OnInitDialog() override {
    log_->Add(Name() + " init");
    return CPropertyPage::OnInitDialog();
  }
  void DoDataExchange(CDataExchange* dx) override {
    if (m_nIDHelp != kFirstPage) return;
    DDX_Text(dx, 401, number);
    DDV_MinMaxInt(dx, number, 1, 10);
  }

 private:
  std::string Name() const { return GetCaption(); }
  SharedLog* log_;
};

// Hides Apply and puts Help where it was, as the product sheet does.
class RearrangedSheet : public CPropertySheet {
 public:
  using CPropertySheet::CPropertySheet;

 protected:
  int OnCreate(LPCREATESTRUCT cs) override {
    if (CPropertySheet::OnCreate(cs) == -1) return -1;
    CWnd* apply = GetDlgItem(kIdApplyNow);
    apply->ShowWindow(SW_HIDE);
    CRect r;
    apply->GetWindowRect(&r);
    ScreenToClient(&r);
    GetDlgItem(kIdHelp)->MoveWindow(&r);
    return 0;
  }
};

class SheetTest : public DialogTest {
 protected:
  template <class Sheet = CPropertySheet>
  void Open() {
    driver().Start([this] {
      LoggingPage first(kFirstPage, &log_), second(kSecondPage, &log_), third(kThirdPage, &log_);
      Sheet sheet(9100u, nullptr, 0);
      sheet.AddPage(&first);
      sheet.AddPage(&second);
      sheet.AddPage(&third);
      result_ = sheet.DoModal();
      number_ = first.number;
    });
    ASSERT_NE(driver().FindDialog(DialogDriver::kSheet), nullptr);
  }
  const ControlState& S(int id) { return driver().Control(DialogDriver::kSheet, id); }
  int result_ = 0;
  int number_ = 0;
};

TEST_F(SheetTest, ButtonsInARowUnderThePages) {
  Open();
  const WindowState& sheet = driver().Dialog(DialogDriver::kSheet);
  EXPECT_EQ(sheet.caption, "Test Sheet");
  EXPECT_TRUE(sheet.modal);
  EXPECT_EQ(sheet.default_id, IDOK);
  EXPECT_EQ(S(kIdTabControl).tabs, (std::vector<std::string>{"First", "Second", "Third"}));
  EXPECT_EQ(S(kIdTabControl).cur_tab, 0);
  const int order[] = {IDOK, IDCANCEL, kIdApplyNow, kIdHelp};
  for (int i = 0; i < 4; ++i) {
    EXPECT_TRUE(S(order[i]).visible);
    EXPECT_EQ(S(order[i]).rect.top, S(IDOK).rect.top);
    EXPECT_GT(S(order[i]).rect.top, S(kIdTabControl).rect.bottom);
    if (i > 0) {
      EXPECT_GT(S(order[i]).rect.left, S(order[i - 1]).rect.right);
    }
  }
  EXPECT_EQ(S(IDOK).kind, ControlKind::kDefPushButton);
  EXPECT_FALSE(S(kIdApplyNow).enabled);
  EXPECT_EQ(S(kIdApplyNow).text, "&Apply Now");
  // The largest page sets the size: the third, 220 by 120 units.
  EXPECT_GE(CRect(S(kIdTabControl).rect).Width(), 220 * 6 / 4);
  ASSERT_TRUE(driver().Key(VK_ESCAPE));
  ASSERT_TRUE(driver().Join());
  EXPECT_EQ(result_, IDCANCEL);
}

TEST_F(SheetTest, PagesAreMadeWhenFirstShownAndMayRefuseToGo) {
  Open();
  EXPECT_NE(driver().FindDialog(kFirstPage), nullptr);
  EXPECT_EQ(driver().FindDialog(kSecondPage), nullptr);
  EXPECT_TRUE(driver().Control(kFirstPage, 401).focused);  // the page's first control
  ASSERT_TRUE(driver().SetText(kFirstPage, 401, "abc"));
  ASSERT_TRUE(driver().SelectTab(1));
  ASSERT_TRUE(driver().Answer("Please enter an integer.", IDOK));
  EXPECT_EQ(S(kIdTabControl).cur_tab, 0);
  EXPECT_TRUE(driver().Dialog(kFirstPage).visible);
  EXPECT_EQ(driver().FindDialog(kSecondPage), nullptr);
  ASSERT_TRUE(driver().SetText(kFirstPage, 401, "4"));
  ASSERT_TRUE(driver().SelectTab(1));
  EXPECT_EQ(S(kIdTabControl).cur_tab, 1);
  EXPECT_TRUE(driver().Dialog(kSecondPage).visible);
  EXPECT_FALSE(driver().Dialog(kFirstPage).visible);
  ASSERT_TRUE(driver().Click(kSecondPage, 501));
  ASSERT_TRUE(driver().Click(DialogDriver::kSheet, IDOK));
  ASSERT_TRUE(driver().Join());
  EXPECT_EQ(result_, IDOK);
  EXPECT_EQ(number_, 4);
  // The third page was never shown: never made, never asked.
  EXPECT_EQ(log_.lines(), (std::vector<std::string>{"First init", "First active", "First leaves",
                                                    "First leaves", "Second init", "Second active",
                                                    "Second leaves", "First ok", "Second ok"}));
}

TEST_F(SheetTest, OkChecksTheCurrentPageAndCancelAsksNoneOfThem) {
  Open();
  ASSERT_TRUE(driver().SetText(kFirstPage, 401, "11"));
  ASSERT_TRUE(driver().Key(VK_RETURN));  // Enter in a page: the sheet's OK
  ASSERT_TRUE(driver().Answer("Please enter an integer between 1 and 10.", IDOK));
  EXPECT_NE(driver().FindDialog(DialogDriver::kSheet), nullptr);
  log_.clear();
  ASSERT_TRUE(driver().Close(DialogDriver::kSheet));
  ASSERT_TRUE(driver().Join());
  EXPECT_EQ(result_, IDCANCEL);
  EXPECT_EQ(log_.lines(), std::vector<std::string>{"First cancel"});
}

TEST_F(SheetTest, ApplyFollowsTheModifiedPagesAndHelpTheCurrentOne) {
  Open();
  ASSERT_TRUE(driver().Click(kFirstPage, 402));
  EXPECT_TRUE(S(kIdApplyNow).enabled);
  ASSERT_TRUE(driver().Click(DialogDriver::kSheet, kIdApplyNow));
  EXPECT_FALSE(S(kIdApplyNow).enabled);
  auto lines = log_.lines();
  EXPECT_EQ(lines.back(), "First apply");
  ASSERT_TRUE(driver().SelectTab(2));
  ASSERT_TRUE(driver().Click(DialogDriver::kSheet, kIdHelp));
  std::vector<HelpCall> calls = driver().help_calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].data, 0x20000u + kThirdPage);
  ASSERT_TRUE(driver().Click(DialogDriver::kSheet, IDCANCEL));
  ASSERT_TRUE(driver().Join());
}

TEST_F(SheetTest, ASheetMayRearrangeItsButtonsWhenCreated) {
  Open<RearrangedSheet>();
  EXPECT_FALSE(S(kIdApplyNow).visible);
  EXPECT_EQ(S(kIdHelp).rect, S(kIdApplyNow).rect);
  EXPECT_TRUE(S(kIdHelp).visible);
  ASSERT_TRUE(driver().Click(DialogDriver::kSheet, kIdHelp));
  EXPECT_EQ(driver().help_calls().size(), 1u);
  ASSERT_TRUE(driver().Click(DialogDriver::kSheet, IDOK));
  ASSERT_TRUE(driver().Join());
  EXPECT_EQ(result_, IDOK);
}

TEST_F(SheetTest, ASheetWithoutItsPageTemplateFailsLikeACancel) {
  int result = 0;
  driver().Start([&] {
    CPropertyPage missing(4242);
    CPropertySheet sheet("Broken");
    sheet.AddPage(&missing);
    result = sheet.DoModal();
  });
  ASSERT_TRUE(driver().Join());
  EXPECT_EQ(result, -1);
  EXPECT_TRUE(driver().State().windows.empty());
}

// Pages declared after their sheet die first: the sheet must not reach them.
TEST(SheetPagesTest, APageLeavesItsSheetWhenDestroyed) {
  CPropertySheet sheet("Pages");
  CPropertyPage kept(5001);
  sheet.AddPage(&kept);
  {
    CPropertyPage gone(5011);
    sheet.AddPage(&gone);
    EXPECT_EQ(2, sheet.GetPageCount());
  }
  EXPECT_EQ(1, sheet.GetPageCount());
  EXPECT_EQ(&kept, sheet.GetPage(0));
}

}  // namespace
}  // namespace tarvelle::testing
