// The picture lists through the driver: user and group pictures with only
// the display name visible, right-click toggling, the group combo box, and
// Enter in an entry combo box.
#include "dialogs/owner_draw_entries.h"
#include "dialogs/entry_combo_box.h"

#include "support/dialog_test_helpers.h"

namespace tarvelle::testing {
namespace {

using namespace platform;
using dialogs::CEntryComboBox;
using dialogs::CGroupComboBox;
using dialogs::CImageStrip;
using dialogs::CNameListBox;

constexpr int kPeopleDialog = 9110;

const char kPeopleResources[] = R"(
dialog 9110
  caption "People"
  size 250 160
  style WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME
  control 1085 LISTBOX "" 4 4 100 80 LBS_NOTIFY | LBS_OWNERDRAWVARIABLE | LBS_HASSTRINGS | LBS_USETABSTOPS | LBS_MULTIPLESEL | LBS_NOINTEGRALHEIGHT | WS_BORDER | WS_TABSTOP
  control 1086 LISTBOX "" 110 4 100 80 LBS_NOTIFY | LBS_OWNERDRAWVARIABLE | LBS_HASSTRINGS | LBS_NOINTEGRALHEIGHT | WS_BORDER | WS_TABSTOP
  control 1081 COMBOBOX "" 4 90 100 60 CBS_DROPDOWNLIST | CBS_OWNERDRAWVARIABLE | CBS_HASSTRINGS | WS_TABSTOP
  control 1011 COMBOBOX "" 110 90 100 60 CBS_DROPDOWN | CBS_SORT | WS_VSCROLL | WS_TABSTOP
  control 1   BUTTON "OK" 150 140 45 14 BS_DEFPUSHBUTTON | WS_TABSTOP
  control 2   BUTTON "Cancel" 200 140 45 14 WS_TABSTOP
end
)";

class PeopleDialog : public LoggingDialog {
 public:
  PeopleDialog(SharedLog* log, bool empty)
      : LoggingDialog(kPeopleDialog, log), empty_(empty), vendor_(this) {}

 protected:
  BOOL OnInitDialog() override {
    CDialog::OnInitDialog();
    for (CNameListBox* list : {&names_, &single_}) list->SetImageStrip(&strip_);
    names_.SubclassDlgItem(1085, this);
    names_.Remeasure();
    single_.SubclassDlgItem(1086, this);
    single_.Remeasure();
    groups_.SetImageStrip(&strip_);
    groups_.SubclassDlgItem(1081, this);
    groups_.Remeasure();
    vendor_.SubclassDlgItem(1011, this);
    if (empty_) return TRUE;
    for (const char* s : {"Ann\tANN", "Staff\t#STAFF", "Bob\tBOB"}) {
      names_.AddString(s);
      single_.AddString(s);
    }
    for (const char* s : {"Staff\t#STAFF", "All"}) groups_.AddString(s);
    groups_.SetCurSel(0);
    vendor_.AddString("Acme");
    log_->Add(std::string("multiple ") + (names_.multiple_selection() ? "1" : "0") +
              (single_.multiple_selection() ? "1" : "0"));
    return TRUE;
  }

 private:
  bool empty_;
  CImageStrip strip_;  // before the controls that draw with it
  CNameListBox names_;
  CNameListBox single_;
  CGroupComboBox groups_;
  CEntryComboBox vendor_;
};

class OwnerDrawEntriesTest : public DialogTest {
 protected:
  OwnerDrawEntriesTest() {
    Status s = ParseResources(kPeopleResources, "people", &people_);
    EXPECT_TRUE(s.ok()) << s.ToString();
    use_people_ = std::make_unique<ScopedResources>(&people_);
  }
  ~OwnerDrawEntriesTest() override {
    driver_.reset();
    use_people_.reset();
  }
  void Open(bool empty = false) {
    driver().Start([this, empty] {
      PeopleDialog dlg(&log_, empty);
      result_ = dlg.DoModal();
    });
    ASSERT_NE(driver().FindDialog(kPeopleDialog), nullptr);
  }
  const ControlState& C(int id) { return driver().Control(kPeopleDialog, id); }
  // The texts drawn for an entry, with where they start.
  static std::vector<std::pair<std::string, int>> Texts(const ItemState& item) {
    std::vector<std::pair<std::string, int>> out;
    for (const DrawOp& op : item.drawing) {
      if (op.kind == DrawOp::Kind::kText) out.emplace_back(op.text, op.rect.left);
    }
    return out;
  }

  ResourceSet people_;
  std::unique_ptr<ScopedResources> use_people_;
  int result_ = 0;
};

// LBS_NOINTEGRALHEIGHT (and variable entries) keep the height asked for:
// 80 template units; the client area is inside the sunken edge.
TEST_F(OwnerDrawEntriesTest, ListsWithoutIntegralHeightKeepTheirHeight) {
  Open();
  for (int id : {1085, 1086}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(CRect(C(id).rect).Height(), (80 * 13 + 4) / 8);
    EXPECT_EQ(CRect(C(id).client).Height(), CRect(C(id).rect).Height() - 2 * kListBorder);
    EXPECT_EQ(CRect(C(id).client).Width(),
              CRect(C(id).rect).Width() - 2 * kListBorder);  // no WS_VSCROLL
  }
  ASSERT_TRUE(driver().Key(VK_ESCAPE));
  ASSERT_TRUE(driver().Join());
}

TEST_F(OwnerDrawEntriesTest, UserAndGroupPicturesWithOnlyTheDisplayNameVisible) {
  Open();
  const ControlState& list = C(1085);
  ASSERT_EQ(list.items.size(), 3u);
  EXPECT_EQ(list.items[0].height, 15);  // the picture is taller than the 13-pixel font
  CImageStrip strip;
  Bitmap pixels = driver().Render(kPeopleDialog, 1085);
  struct Case {
    int index;
    const char* name;
    int cell;
  } cases[] = {{0, "Ann", 0}, {1, "Staff", 1}, {2, "Bob", 0}};
  for (const Case& c : cases) {
    const ItemState& item = list.items[c.index];
    // The picture at (left + 1, top), from the lower (unselected) row.
    for (int y = 0; y < 15; ++y) {
      for (int x = 0; x < 16; ++x) {
        ASSERT_EQ(pixels.Pixel(item.rect.left + 1 + x, item.rect.top + y),
                  strip.image()->GetPixel(c.cell * 16 + x, 15 + y))
            << c.name << " at " << x << "," << y;
      }
    }
    // The display name after the picture; the key at the tab origin,
    // 200 x (left + 16), far outside the control.
    auto texts = Texts(item);
    ASSERT_EQ(texts.size(), 2u) << c.name;
    EXPECT_EQ(texts[0].first, c.name);
    EXPECT_EQ(texts[0].second, item.rect.left + 19);
    EXPECT_EQ(texts[1].second, 200 * (item.rect.left + 16));
    EXPECT_GT(texts[1].second, list.rect.right - list.rect.left);
  }
  // Entries keep the order they were added in (every pair compares equal).
  EXPECT_EQ(list.items[1].text, "Staff\t#STAFF");
  ASSERT_TRUE(driver().Key(VK_ESCAPE));
  ASSERT_TRUE(driver().Join());
}

TEST_F(OwnerDrawEntriesTest, SelectedEntryUsesTheHighlightRowAndFocus) {
  Open();
  ASSERT_TRUE(driver().ClickItem(kPeopleDialog, 1086, 1));
  const ItemState& item = C(1086).items[1];
  ASSERT_TRUE(item.selected);
  CImageStrip strip;
  Bitmap pixels = driver().Render(kPeopleDialog, 1086);
  EXPECT_EQ(pixels.Pixel(item.rect.right - 2, item.rect.top + 7), GetSysColor(COLOR_HIGHLIGHT));
  EXPECT_EQ(pixels.Pixel(item.rect.left + 1, item.rect.top + 1), strip.image()->GetPixel(16, 1));
  bool focus = false;
  for (const DrawOp& op : item.drawing) focus = focus || op.kind == DrawOp::Kind::kFocusRect;
  EXPECT_TRUE(focus);
  ASSERT_TRUE(driver().Key(VK_ESCAPE));
  ASSERT_TRUE(driver().Join());
}

TEST_F(OwnerDrawEntriesTest, EmptyFocusedListDrawsOnlyAFocusRectOfTextHeight) {
  Open(true);
  ASSERT_TRUE(C(1085).focused);
  std::vector<DrawOp> focus;
  for (const DrawOp& op : C(1085).field_drawing) {
    EXPECT_EQ(op.kind, DrawOp::Kind::kFocusRect);
    if (op.kind == DrawOp::Kind::kFocusRect) focus.push_back(op);
  }
  ASSERT_FALSE(focus.empty()) << driver().Describe();
  EXPECT_EQ(focus.back().rect.bottom - focus.back().rect.top, 13);
  ASSERT_TRUE(driver().Key(VK_ESCAPE));
  ASSERT_TRUE(driver().Join());
}

TEST_F(OwnerDrawEntriesTest, RightClickTogglesInAMultipleSelectionListOnly) {
  Open();
  EXPECT_EQ(log_.lines().front(), "multiple 10");
  ASSERT_TRUE(driver().RightClickItem(kPeopleDialog, 1085, 1));
  EXPECT_TRUE(C(1085).items[1].selected);
  ASSERT_TRUE(driver().RightClickItem(kPeopleDialog, 1085, 1));
  EXPECT_FALSE(C(1085).items[1].selected);
  ASSERT_TRUE(driver().RightClickItem(kPeopleDialog, 1085, 2));
  // Below the last entry nothing changes.
  const ControlState& list = C(1085);
  POINT below{5, list.items[2].rect.bottom + 5};
  ASSERT_TRUE(driver().ClickAt(kPeopleDialog, 1085, below, InputEvent::Kind::kRightClick));
  std::vector<bool> selected;
  for (const ItemState& item : C(1085).items) selected.push_back(item.selected);
  EXPECT_EQ(selected, (std::vector<bool>{false, false, true}));
  // A single-selection list ignores the right button.
  ASSERT_TRUE(driver().RightClickItem(kPeopleDialog, 1086, 0));
  EXPECT_EQ(C(1086).cur_sel, -1);
  ASSERT_TRUE(driver().Key(VK_ESCAPE));
  ASSERT_TRUE(driver().Join());
}

TEST_F(OwnerDrawEntriesTest, GroupComboBoxShowsTheGroupPictureAndTextBeforeTheTab) {
  Open();
  const ControlState& combo = C(1081);
  ASSERT_EQ(combo.items.size(), 2u);
  std::vector<std::string> texts;
  for (const DrawOp& op : combo.field_drawing) {
    if (op.kind == DrawOp::Kind::kText) texts.push_back(op.text);
  }
  EXPECT_EQ(texts, std::vector<std::string>{"Staff"});
  bool group_picture = false;
  for (const DrawOp& op : combo.field_drawing) {
    if (op.kind == DrawOp::Kind::kBlt)
      group_picture = op.src.x == 16 && op.rect.right - op.rect.left == 16;
  }
  EXPECT_TRUE(group_picture);
  ASSERT_TRUE(driver().Key(VK_ESCAPE));
  ASSERT_TRUE(driver().Join());
}

TEST_F(OwnerDrawEntriesTest, EnterAddsTypedTextToTheListAndKeepsTheDialogOpen) {
  Open();
  ASSERT_TRUE(driver().Type(kPeopleDialog, 1011, "Zeta Soft"));
  ASSERT_TRUE(driver().Key(VK_RETURN));
  ASSERT_NE(driver().FindDialog(kPeopleDialog), nullptr);
  const ControlState& vendor = C(1011);
  ASSERT_EQ(vendor.items.size(), 2u);
  EXPECT_EQ(vendor.items[1].text, "Zeta Soft");
  EXPECT_EQ(vendor.cur_sel, 1);
  // Text already in the list is not added again; the same text in other
  // letters is another entry.
  ASSERT_TRUE(driver().SetText(kPeopleDialog, 1011, "Acme"));
  ASSERT_TRUE(driver().Key(VK_RETURN));
  EXPECT_EQ(C(1011).items.size(), 2u);
  ASSERT_TRUE(driver().SetText(kPeopleDialog, 1011, "ACME"));
  ASSERT_TRUE(driver().Key(VK_RETURN));
  ASSERT_EQ(C(1011).items.size(), 3u);
  ASSERT_GE(C(1011).cur_sel, 0);
  EXPECT_EQ(C(1011).items[C(1011).cur_sel].text, "ACME");
  // A repeated key-down is swallowed without adding.
  ASSERT_TRUE(driver().SetText(kPeopleDialog, 1011, "Beta"));
  ASSERT_TRUE(driver().Key(VK_RETURN, 0, true));
  EXPECT_EQ(C(1011).items.size(), 3u);
  ASSERT_NE(driver().FindDialog(kPeopleDialog), nullptr);
  // Elsewhere Enter still reaches the default button.
  ASSERT_TRUE(driver().Focus(kPeopleDialog, 1086));
  ASSERT_TRUE(driver().Key(VK_RETURN));
  ASSERT_TRUE(driver().Join());
  EXPECT_EQ(result_, IDOK);
}

}  // namespace
}  // namespace tarvelle::testing
