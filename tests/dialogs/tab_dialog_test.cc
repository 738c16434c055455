// CTabDialog through the driver: OK, Cancel and Help with Help where Apply
// was, and the Metering page's check before OK with its focus rules.
#include "dialogs/tab_dialog.h"

#include <atomic>

#include "support/dialog_test_helpers.h"

namespace tarvelle::testing {
namespace {

using namespace platform;
using dialogs::CMeteringPageBase;
using dialogs::CTabDialog;

constexpr int kCheckedPage = 9120;

const char kSheetResources[] = R"(
dialog 9120
  caption "Checked"
  size 200 100
  style WS_CHILD
  control 1006 EDIT "" 4 4 80 12 WS_BORDER | WS_TABSTOP
  control 1009 EDIT "" 4 20 80 12 WS_BORDER | WS_TABSTOP
  control 1043 EDIT "1/2/95" 4 36 40 12 WS_BORDER | WS_TABSTOP
  control 1044 EDIT "3/4/96" 50 36 40 12 WS_BORDER | WS_TABSTOP
end
)";

// A first page that answers with what the test sets.
class CheckedPage : public CMeteringPageBase {
 public:
  explicit CheckedPage(std::atomic<int>* answer)
      : CMeteringPageBase(kCheckedPage), answer_(answer) {}
  int Validate() override {
    ++calls;
    return answer_->load();
  }
  std::atomic<int> calls{0};

 private:
  std::atomic<int>* answer_;
};

class TabDialogTest : public DialogTest {
 protected:
  TabDialogTest() {
    Status s = ParseResources(kSheetResources, "sheet", &set_);
    EXPECT_TRUE(s.ok()) << s.ToString();
    use_set_ = std::make_unique<ScopedResources>(&set_);
  }
  ~TabDialogTest() override {
    driver_.reset();
    use_set_.reset();
  }
  // Runs a sheet of the checked page (or a plain one) and the second page.
  void Open(bool checked) {
    driver().Start([this, checked] {
      CheckedPage first(&answer_);
      CPropertyPage plain(kFirstPage);
      CPropertyPage second(kSecondPage);
      CTabDialog sheet("Product", nullptr, 0);
      if (checked) {
        sheet.AddPage(&first);
      } else {
        sheet.AddPage(&plain);
      }
      sheet.AddPage(&second);
      result_ = sheet.DoModal();
      validations_ = first.calls.load();
    });
    ASSERT_NE(driver().FindDialog(DialogDriver::kSheet), nullptr);
  }
  const ControlState& Button(int id) { return driver().Control(DialogDriver::kSheet, id); }

  ResourceSet set_;
  std::unique_ptr<ScopedResources> use_set_;
  std::atomic<int> answer_{0};
  int result_ = 0;
  int validations_ = 0;
};

TEST_F(TabDialogTest, HelpStandsWhereApplyWas) {
  Open(false);
  const ControlState& apply = Button(kIdApplyNow);
  const ControlState& help = Button(kIdHelp);
  EXPECT_FALSE(apply.visible);
  EXPECT_TRUE(help.visible);
  EXPECT_TRUE(help.rect == apply.rect) << driver().Describe();
  EXPECT_TRUE(Button(IDOK).visible);
  EXPECT_TRUE(Button(IDCANCEL).visible);
  EXPECT_LT(Button(IDCANCEL).rect.right, help.rect.left);
  ASSERT_TRUE(driver().Click(DialogDriver::kSheet, kIdHelp));
  ASSERT_FALSE(driver().help_calls().empty());
  EXPECT_EQ(driver().help_calls().back().data, 0x20000u + kFirstPage);  // the active page
  ASSERT_TRUE(driver().Click(DialogDriver::kSheet, IDOK));
  ASSERT_TRUE(driver().Join());
  EXPECT_EQ(result_, IDOK);
}

TEST_F(TabDialogTest, ValidFirstPageEndsWithOk) {
  Open(true);
  ASSERT_TRUE(driver().Click(DialogDriver::kSheet, IDOK));
  ASSERT_TRUE(driver().Join());
  EXPECT_EQ(result_, IDOK);
  EXPECT_EQ(validations_, 1);
}

TEST_F(TabDialogTest, FailedCheckKeepsTheSheetOpenOnTheField) {
  struct Case {
    int answer;
    int field;
    bool selected;  // the whole text selected
  } cases[] = {{-1, 1006, false}, {-2, 1009, false}, {-3, 1043, true}, {-4, 1044, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    answer_ = c.answer;
    Open(true);
    ASSERT_TRUE(driver().SelectTab(1));  // from another page, the first comes back
    ASSERT_TRUE(driver().Click(DialogDriver::kSheet, IDOK));
    ASSERT_NE(driver().FindDialog(DialogDriver::kSheet), nullptr);
    EXPECT_EQ(driver().Control(DialogDriver::kSheet, kIdTabControl).cur_tab, 0);
    const ControlState& field = driver().Control(kCheckedPage, c.field);
    EXPECT_TRUE(field.focused) << driver().Describe();
    if (c.selected) {
      EXPECT_EQ(field.sel_start, 0);
      EXPECT_EQ(field.sel_end, static_cast<int>(field.text.size()));
    }
    answer_ = 0;
    ASSERT_TRUE(driver().Click(DialogDriver::kSheet, IDOK));
    ASSERT_TRUE(driver().Join());
    EXPECT_EQ(result_, IDOK);
    EXPECT_EQ(validations_, 2);
  }
}

}  // namespace
}  // namespace tarvelle::testing
