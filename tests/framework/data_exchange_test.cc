// Dialog data exchange and validation: the framework's messages, the focus
// on the offending control, limits set on loading, and the exchange of
// check boxes, radio groups, combo and list boxes.
#include "support/dialog_test_helpers.h"

namespace tarvelle::testing {
namespace {

using namespace platform;

struct DataMembers {
  int number = 0;     // 301, -5 to 5
  WORD days = 7;      // 302, 1 to 65535
  std::string name;   // 303, at most 10 characters
  int box = 0;        // 304
  CStringDll vendor;  // 305
  std::string list;   // 306
  int radio = 0;      // 307 to 309
};

class DataDialog : public CDialog {
 public:
  explicit DataDialog(DataMembers* m) : CDialog(kDataDialog), m_(m) {}

 protected:
  BOOL OnInitDialog() override {
    auto* vendors = static_cast<CComboBox*>(GetDlgItem(305));
    for (const char* s : {"Acme", "Globex"}) vendors->AddString(s);
    auto* list = static_cast<CListBox*>(GetDlgItem(306));
    for (const char* s : {"north", "south"}) list->AddString(s);
    return CDialog::OnInitDialog();
  }
  void DoDataExchange(CDataExchange* dx) override {
    DDX_Text(dx, 301, m_->number);
    DDV_MinMaxInt(dx, m_->number, -5, 5);
    DDX_Text(dx, 302, m_->days);
    DDV_MinMaxUInt(dx, m_->days, 1, 65535);
    DDX_Text(dx, 303, m_->name);
    DDV_MaxChars(dx, m_->name, 10);
    DDX_Check(dx, 304, m_->box);
    DDX_CBString(dx, 305, m_->vendor);
    DDX_LBString(dx, 306, m_->list);
    DDX_Radio(dx, 307, m_->radio);
  }

 private:
  DataMembers* m_;
};

class DataExchangeTest : public DialogTest {
 protected:
  void Open() {
    driver().Start([this] {
      DataDialog dlg(&members_);
      result_ = dlg.DoModal();
    });
    ASSERT_NE(driver().FindDialog(kDataDialog), nullptr);
  }
  const ControlState& C(int id) { return driver().Control(kDataDialog, id); }
  DataMembers members_;
  int result_ = 0;
};

TEST_F(DataExchangeTest, LoadingShowsTheMembersAndLimitsTheText) {
  members_.number = -3;
  members_.days = 65535;
  members_.name = "Ann";
  members_.box = 1;
  members_.vendor = "Glob";  // the first entry that begins with it
  members_.list = "south";
  members_.radio = 2;
  Open();
  EXPECT_EQ(C(301).text, "-3");
  EXPECT_EQ(C(302).text, "65535");
  EXPECT_EQ(C(303).text, "Ann");
  EXPECT_EQ(C(303).limit, 10);
  EXPECT_EQ(C(304).check, 1);
  EXPECT_EQ(C(305).text, "Globex");
  EXPECT_EQ(C(306).cur_sel, 1);
  EXPECT_EQ(C(309).check, 1);
  EXPECT_EQ(C(307).check, 0);
  ASSERT_TRUE(driver().Type(kDataDialog, 303, "abcdefghij"));  // 3 + 10: the limit holds
  EXPECT_EQ(C(303).text, "Annabcdefg");
  ASSERT_TRUE(driver().Key(VK_ESCAPE));
  ASSERT_TRUE(driver().Join());
  EXPECT_EQ(result_, IDCANCEL);
  EXPECT_EQ(members_.name, "Ann");  // Cancel collects nothing
}

TEST_F(DataExchangeTest, RefusedValuesShowTheFrameworksMessageAndKeepTheDialog) {
  struct Case {
    const char* number;
    const char* days;
    const char* message;
    int focus;  // the control that gets the focus with its text selected
  };
  const Case cases[] = {
      {"abc", "7", "Please enter an integer.", 301},
      {"", "7", "Please enter an integer.", 301},
      {"1 2", "7", "Please enter an integer.", 301},
      {"9", "7", "Please enter an integer between -5 and 5.", 301},
      {"-6", "7", "Please enter an integer between -5 and 5.", 301},
      {"3", "0", "Please enter an integer between 1 and 65535.", 302},
      {"3", "-1", "Please enter an integer.", 302},     // unsigned: no minus
      {"3", "70000", "Please enter an integer.", 302},  // does not fit 16 bits
  };
  Open();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.number) + " / " + c.days);
    ASSERT_TRUE(driver().SetText(kDataDialog, 301, c.number));
    ASSERT_TRUE(driver().SetText(kDataDialog, 302, c.days));
    ASSERT_TRUE(driver().Click(kDataDialog, IDOK));
    const WindowState* box = driver().FindDialog(DialogDriver::kBox);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->box_type & MB_ICONMASK, MB_ICONEXCLAMATION);
    EXPECT_EQ(box->caption, "Tarvelle");
    EXPECT_FALSE(driver().Dialog(kDataDialog).enabled);  // the box is modal to it
    ASSERT_TRUE(driver().Answer(c.message, IDOK));
    const ControlState& focus = C(c.focus);
    EXPECT_TRUE(focus.focused);
    EXPECT_EQ(focus.sel_start, 0);
    EXPECT_EQ(focus.sel_end, static_cast<int>(focus.text.size()));
    EXPECT_NE(driver().FindDialog(kDataDialog), nullptr);
  }
  ASSERT_TRUE(driver().SetText(kDataDialog, 301, " -5 "));
  ASSERT_TRUE(driver().SetText(kDataDialog, 302, "65535"));
  ASSERT_TRUE(driver().Click(kDataDialog, IDOK));
  ASSERT_TRUE(driver().Join());
  EXPECT_EQ(result_, IDOK);
  EXPECT_EQ(members_.number, -5);
  EXPECT_EQ(members_.days, 65535);
}

TEST_F(DataExchangeTest, AnOverlongTextIsRefusedWithItsLimit) {
  members_.name = "eleven char";  // set before the limit: the control holds it
  Open();
  EXPECT_EQ(C(303).text, "eleven char");
  ASSERT_TRUE(driver().Click(kDataDialog, IDOK));
  ASSERT_TRUE(driver().Answer("Please enter no more than 10 characters.", IDOK));
  EXPECT_TRUE(C(303).focused);
  ASSERT_TRUE(driver().Key(VK_BACK));  // the whole text was selected
  ASSERT_TRUE(driver().Type(kDataDialog, 303, "short"));
  ASSERT_TRUE(driver().Click(kDataDialog, IDOK));
  ASSERT_TRUE(driver().Join());
  EXPECT_EQ(members_.name, "short");
}

TEST_F(DataExchangeTest, SavingCollectsEveryKindOfControl) {
  Open();
  EXPECT_EQ(C(305).cur_sel, -1);  // an empty text selects nothing
  EXPECT_EQ(C(305).text, "");
  ASSERT_TRUE(driver().Click(kDataDialog, 304));
  ASSERT_TRUE(driver().Type(kDataDialog, 305, "Initech"));
  ASSERT_TRUE(driver().ClickItem(kDataDialog, 306, 0));
  ASSERT_TRUE(driver().Click(kDataDialog, 308));
  ASSERT_TRUE(driver().SetText(kDataDialog, 302, "12"));
  ASSERT_TRUE(driver().Click(kDataDialog, IDOK));
  ASSERT_TRUE(driver().Join());
  EXPECT_EQ(result_, IDOK);
  EXPECT_EQ(members_.box, 1);
  EXPECT_EQ(std::string(members_.vendor), "Initech");
  EXPECT_EQ(members_.list, "north");
  EXPECT_EQ(members_.radio, 1);
  EXPECT_EQ(members_.days, 12);
}

}  // namespace
}  // namespace tarvelle::testing
