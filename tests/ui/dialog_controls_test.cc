// Every kind of control through the driver: edits with limits, buttons and
// radio groups, list boxes in their three selection modes, combo boxes in
// their three styles, the top index, the caret and help.
#include "support/dialog_test_helpers.h"

namespace tarvelle::testing {
namespace {

using namespace platform;

// Dialog 9001 with its lists filled.
class ControlsDialog : public LoggingDialog {
 public:
  explicit ControlsDialog(SharedLog* log) : LoggingDialog(kControlsDialog, log) {}

 protected:
  BOOL OnInitDialog() override {
    CDialog::OnInitDialog();
    static_cast<CEdit*>(GetDlgItem(101))->LimitText(5);
    auto* colours = static_cast<CComboBox*>(GetDlgItem(108));
    for (const char* s : {"Red", "Green", "Blue"}) colours->AddString(s);
    auto* fruit = static_cast<CComboBox*>(GetDlgItem(109));
    for (const char* s : {"pear", "Apple", "banana"}) fruit->AddString(s);
    auto* simple = static_cast<CComboBox*>(GetDlgItem(110));
    for (const char* s : {"one", "two"}) simple->AddString(s);
    auto* single = static_cast<CListBox*>(GetDlgItem(111));
    for (const char* s :
         {"delta", "Alpha", "charlie", "Bravo", "echo", "foxtrot", "golf", "hotel"}) {
      single->AddString(s);
    }
    auto* multiple = static_cast<CListBox*>(GetDlgItem(112));
    for (const char* s : {"a", "b", "c", "d"}) multiple->AddString(s);
    auto* extended = static_cast<CListBox*>(GetDlgItem(113));
    for (const char* s : {"a\tA", "b\tB", "c\tC", "d\tD"}) extended->AddString(s);
    extended->SetTabStops(128);
    extended->SetHorizontalExtent(300);
    return TRUE;
  }
};

class ControlsTest : public DialogTest {
 protected:
  void SetUp() override {
    driver().Start([this] {
      ControlsDialog dlg(&log_);
      dlg.DoModal();
    });
    ASSERT_NE(driver().FindDialog(kControlsDialog), nullptr);
    log_.clear();
  }
  void TearDown() override {
    ASSERT_TRUE(driver().Key(VK_ESCAPE));
    ASSERT_TRUE(driver().Join());
  }
  const ControlState& C(int id) { return driver().Control(kControlsDialog, id); }
  std::vector<int> Selected(int id) {
    std::vector<int> out;
    const ControlState& c = C(id);
    for (size_t i = 0; i < c.items.size(); ++i) {
      if (c.items[i].selected) out.push_back(static_cast<int>(i));
    }
    return out;
  }
  int Count(const std::string& line) {
    int n = 0;
    for (const auto& l : log_.lines()) n += l == line;
    return n;
  }
};

TEST_F(ControlsTest, EditKeepsItsLimitAndEditsWithKeys) {
  ASSERT_TRUE(driver().Type(kControlsDialog, 101, "abcdefg"));
  EXPECT_EQ(C(101).text, "abcde");
  EXPECT_EQ(C(101).limit, 5);
  EXPECT_EQ(driver().beeps().size(), 2u);
  EXPECT_EQ(Count("101:1281"), 2);  // EN_MAXTEXT
  EXPECT_EQ(Count("101:768"), 5);   // EN_CHANGE
  ASSERT_TRUE(driver().Key(VK_BACK));
  ASSERT_TRUE(driver().Key(VK_HOME));
  ASSERT_TRUE(driver().Key(VK_DELETE));
  EXPECT_EQ(C(101).text, "bcd");
  ASSERT_TRUE(driver().Key(VK_END, InputEvent::kShift));
  EXPECT_EQ(C(101).sel_start, 0);
  EXPECT_EQ(C(101).sel_end, 3);
  EXPECT_EQ(C(101).caret, 3);
  ASSERT_TRUE(driver().Type(kControlsDialog, 101, "Z"));  // replaces the selection
  EXPECT_EQ(C(101).text, "Z");
  ASSERT_TRUE(
      driver().SetText(kControlsDialog, 101, "1234567"));  // typed over all: the limit holds
  EXPECT_EQ(C(101).text, "12345");
}

TEST_F(ControlsTest, ButtonsCheckBoxesAndARadioGroup) {
  ASSERT_TRUE(driver().Click(kControlsDialog, 103));
  EXPECT_EQ(C(103).check, 1);
  ASSERT_TRUE(driver().Key(VK_SPACE));  // the focused check box again
  EXPECT_EQ(C(103).check, 0);
  ASSERT_TRUE(driver().Click(kControlsDialog, 104));  // not automatic: the dialog would check it
  EXPECT_EQ(C(104).check, 0);
  EXPECT_EQ(Count("104:0"), 1);
  ASSERT_TRUE(driver().Click(kControlsDialog, 106));
  EXPECT_EQ(C(105).check, 0);
  EXPECT_EQ(C(106).check, 1);
  ASSERT_TRUE(driver().Key(VK_RIGHT));  // arrows move within the group and check
  EXPECT_TRUE(C(107).focused);
  EXPECT_EQ(C(107).check, 1);
  EXPECT_EQ(C(106).check, 0);
  ASSERT_TRUE(driver().Key(VK_RIGHT));  // wraps to the first of the group
  EXPECT_EQ(C(105).check, 1);
  EXPECT_EQ(C(102).kind, ControlKind::kRectangle);
  EXPECT_EQ(driver().Dialog(kControlsDialog).controls[5].kind, ControlKind::kGroupBox);
  EXPECT_EQ(C(-1).kind, ControlKind::kStatic);
}

TEST_F(ControlsTest, SingleSelectionSortsWithoutRegardToCase) {
  std::vector<std::string> texts;
  for (const auto& i : C(111).items) texts.push_back(i.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"Alpha", "Bravo", "charlie", "delta", "echo",
                                             "foxtrot", "golf", "hotel"}));
  ASSERT_TRUE(driver().ClickItem(kControlsDialog, 111, 1));
  EXPECT_EQ(C(111).cur_sel, 1);
  EXPECT_EQ(Count("111:1"), 1);  // LBN_SELCHANGE
  ASSERT_TRUE(driver().Key(VK_DOWN));
  EXPECT_EQ(C(111).cur_sel, 2);
  ASSERT_TRUE(
      driver().Type(kControlsDialog, 111, "d"));  // the first entry after the caret with "d"
  EXPECT_EQ(C(111).cur_sel, 3);
  ASSERT_TRUE(driver().DoubleClickItem(kControlsDialog, 111, 0));
  EXPECT_EQ(C(111).cur_sel, 0);
  EXPECT_EQ(Count("111:2"), 1);  // LBN_DBLCLK
}

TEST_F(ControlsTest, TheTopIndexFollowsTheCaret) {
  const ControlState& list = C(111);
  int shown = 0;
  for (const auto& i : list.items) shown += !CRect(i.rect).IsRectEmpty();
  // 65 pixels asked for, 61 inside the sunken edge: the list is cut to four
  // whole 13-pixel entries.
  ASSERT_EQ(shown, 4);
  EXPECT_EQ(CRect(list.rect).Height(), 4 * 13 + 2 * kListBorder);
  EXPECT_EQ(CRect(list.client).Height(), 4 * 13);
  ASSERT_TRUE(driver().Focus(kControlsDialog, 111));
  ASSERT_TRUE(driver().Key(VK_END));
  EXPECT_EQ(C(111).cur_sel, 7);
  EXPECT_EQ(C(111).top_index, 4);
  EXPECT_TRUE(CRect(C(111).items[0].rect).IsRectEmpty());
  EXPECT_EQ(C(111).items[7].rect.top, 3 * 13);
  ASSERT_TRUE(driver().ScrollTo(kControlsDialog, 111, 0));
  EXPECT_EQ(C(111).top_index, 0);
  EXPECT_EQ(C(111).cur_sel, 7);  // scrolling does not select
  ASSERT_TRUE(driver().ClickItem(kControlsDialog, 111, 3));
  EXPECT_EQ(C(111).caret_index, 3);
}

TEST_F(ControlsTest, MultipleSelectionTogglesEachEntry) {
  ASSERT_TRUE(driver().ClickItem(kControlsDialog, 112, 0));
  ASSERT_TRUE(driver().ClickItem(kControlsDialog, 112, 2));
  EXPECT_EQ(Selected(112), (std::vector<int>{0, 2}));
  ASSERT_TRUE(driver().ClickItem(kControlsDialog, 112, 0));
  EXPECT_EQ(Selected(112), (std::vector<int>{2}));
  ASSERT_TRUE(driver().Key(VK_DOWN));  // from the entry clicked last; moves the caret only
  EXPECT_EQ(C(112).caret_index, 1);
  EXPECT_EQ(Selected(112), (std::vector<int>{2}));
  ASSERT_TRUE(driver().Key(VK_SPACE));
  EXPECT_EQ(Selected(112), (std::vector<int>{1, 2}));
  EXPECT_TRUE(C(112).multiple);
  EXPECT_FALSE(C(112).extended);
}

TEST_F(ControlsTest, ExtendedSelectionWithShiftAndControl) {
  ASSERT_TRUE(driver().ClickItem(kControlsDialog, 113, 1));
  ASSERT_TRUE(driver().ClickItem(kControlsDialog, 113, 3, InputEvent::kShift));
  EXPECT_EQ(Selected(113), (std::vector<int>{1, 2, 3}));
  ASSERT_TRUE(driver().ClickItem(kControlsDialog, 113, 2, InputEvent::kControl));
  EXPECT_EQ(Selected(113), (std::vector<int>{1, 3}));
  EXPECT_EQ(C(113).anchor_index, 2);
  ASSERT_TRUE(driver().ClickItem(kControlsDialog, 113, 0));
  EXPECT_EQ(Selected(113), (std::vector<int>{0}));
  ASSERT_TRUE(driver().Key(VK_DOWN, InputEvent::kShift));
  EXPECT_EQ(Selected(113), (std::vector<int>{0, 1}));
  EXPECT_EQ(C(113).tab_stops, (std::vector<int>{128}));
  EXPECT_EQ(C(113).horizontal_extent, 300);
  EXPECT_EQ(C(113).items[1].text, "b\tB");
}

TEST_F(ControlsTest, DropDownListComboChoosesFromItsList) {
  EXPECT_EQ(C(108).kind, ControlKind::kComboDropDownList);
  EXPECT_FALSE(C(108).dropped);
  ASSERT_TRUE(driver().ClickItem(kControlsDialog, 108, 2));  // drops the list, then chooses
  EXPECT_EQ(C(108).cur_sel, 2);
  EXPECT_EQ(C(108).text, "Blue");
  EXPECT_FALSE(C(108).dropped);
  EXPECT_EQ(Count("108:7"), 1);  // CBN_DROPDOWN
  EXPECT_EQ(Count("108:1"), 1);  // CBN_SELCHANGE
  EXPECT_EQ(Count("108:8"), 1);  // CBN_CLOSEUP
  ASSERT_TRUE(driver().Key(VK_UP));
  EXPECT_EQ(C(108).text, "Green");
  ASSERT_TRUE(driver().Type(kControlsDialog, 108, "r"));
  EXPECT_EQ(C(108).text, "Red");
}

TEST_F(ControlsTest, DropDownComboTakesTypedTextAndListEntries) {
  std::vector<std::string> texts;
  for (const auto& i : C(109).items) texts.push_back(i.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"Apple", "banana", "pear"}));
  ASSERT_TRUE(driver().Type(kControlsDialog, 109, "kiwi"));
  EXPECT_EQ(C(109).text, "kiwi");
  EXPECT_TRUE(C(109).focused);
  EXPECT_EQ(C(109).cur_sel, -1);
  EXPECT_EQ(Count("109:5"), 4);  // CBN_EDITCHANGE
  ASSERT_TRUE(driver().ClickItem(kControlsDialog, 109, 1));
  EXPECT_EQ(C(109).text, "banana");
  EXPECT_EQ(C(109).sel_end, 6);        // the chosen text is selected
  EXPECT_EQ(Count("109:5"), 4);        // choosing is no edit
  ASSERT_TRUE(driver().Key(VK_DOWN));  // from the edit field: the next entry
  EXPECT_EQ(C(109).text, "pear");
}

TEST_F(ControlsTest, SimpleComboShowsItsListAlways) {
  EXPECT_FALSE(CRect(C(110).items[0].rect).IsRectEmpty());
  ASSERT_TRUE(driver().ClickItem(kControlsDialog, 110, 1));
  EXPECT_EQ(C(110).text, "two");
  ASSERT_TRUE(driver().SetText(kControlsDialog, 110, "three"));
  EXPECT_EQ(C(110).text, "three");
}

TEST_F(ControlsTest, HelpGoesToTheDialogsTopic) {
  AfxGetApp()->SetHelpFilePath("C:\\TARVELLE\\TARVELL.HLP");
  ASSERT_TRUE(driver().Click(kControlsDialog, kIdHelp));
  std::vector<HelpCall> calls = driver().help_calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].file, "C:\\TARVELLE\\TARVELL.HLP");
  EXPECT_EQ(calls[0].command, HELP_CONTEXT);
  EXPECT_EQ(calls[0].data, 0x20000u + kControlsDialog);
}

}  // namespace
}  // namespace tarvelle::testing
