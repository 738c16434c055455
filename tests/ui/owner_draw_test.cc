// Owner-drawn list and combo boxes: order through the owner's compare item,
// fixed and variable heights, drawing recorded and rasterised, requests
// reflected to subclassed controls, keys for the owner, right-click
// handling, and entries given back on deletion.
#include <set>

#include "support/dialog_test_helpers.h"

namespace tarvelle::testing {
namespace {

using namespace platform;

struct Entry {
  std::string name;
};

// Draws entry text up to its first tab on the usual colours.
void DrawEntry(LPDRAWITEMSTRUCT dis, const std::string& text) {
  CDC* dc = CDC::FromHandle(dis->hDC);
  bool selected = dis->itemState & ODS_SELECTED;
  dc->FillSolidRect(&dis->rcItem, GetSysColor(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
  dc->SetTextColor(GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
  CRect r(dis->rcItem);
  r.left += 2;
  dc->DrawText(text.c_str(), -1, &r, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
  if (dis->itemState & ODS_FOCUS) {
    CRect f(dis->rcItem);
    f.DeflateRect(1, 1);
    dc->DrawFocusRect(&f);
  }
}

// As the framework's extended list: its own heights and drawing, and a
// right button that toggles an entry's selection.
class NameList : public CListBox {
 public:
  void MeasureItem(LPMEASUREITEMSTRUCT mis) override { mis->itemHeight = 20; }
  void DrawItem(LPDRAWITEMSTRUCT dis) override {
    CDC* dc = CDC::FromHandle(dis->hDC);
    bool selected = dis->itemState & ODS_SELECTED;
    dc->FillSolidRect(&dis->rcItem, GetSysColor(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
    dc->SetBkMode(TRANSPARENT);
    std::string text;
    GetText(static_cast<int>(dis->itemID), text);
    int at = 200 * (dis->rcItem.left + 16);
    dc->TabbedTextOut(dis->rcItem.left + 19, dis->rcItem.top, text.c_str(),
                      static_cast<int>(text.size()), 1, &at, at);
  }
  void OnRButtonDown(UINT, CPoint point) override {
    BOOL outside = TRUE;
    UINT i = ItemFromPoint(point, outside);
    if (!outside) SetSel(static_cast<int>(i), !GetSel(static_cast<int>(i)));
  }
};

class GroupCombo : public CComboBox {
 public:
  void MeasureItem(LPMEASUREITEMSTRUCT mis) override { mis->itemHeight = 16; }
  void DrawItem(LPDRAWITEMSTRUCT dis) override {
    std::string text;
    if (dis->itemID != static_cast<UINT>(-1)) GetLBText(static_cast<int>(dis->itemID), text);
    DrawEntry(dis, text.substr(0, text.find('\t')));
  }
};

class OwnerDrawDialog : public LoggingDialog {
 public:
  OwnerDrawDialog(SharedLog* log, std::vector<Entry>* entries)
      : LoggingDialog(kOwnerDrawDialog, log), entries_(entries) {}

 protected:
  BOOL OnInitDialog() override {
    CDialog::OnInitDialog();
    names_.SubclassDlgItem(202, this);
    groups_.SubclassDlgItem(203, this);
    auto* list = static_cast<CListBox*>(GetDlgItem(201));
    for (const Entry& e : *entries_) list->AddString(reinterpret_cast<const char*>(&e));
    if (!entries_->empty()) {
      Entry probe{entries_->back().name};
      log_->Add("found " +
                std::to_string(list->FindStringExact(-1, reinterpret_cast<const char*>(&probe))));
    }
    for (const char* s : {"Ann\tANN", "Staff\t#STAFF", "Bob\tBOB"}) names_.AddString(s);
    for (const char* s : {"Staff\t#STAFF", "All\t#ALL"}) groups_.AddString(s);
    groups_.SetCurSel(1);
    return TRUE;
  }
  void OnMeasureItem(int id, LPMEASUREITEMSTRUCT mis) override {
    log_->Add("measure " + std::to_string(id) + " " +
              std::to_string(static_cast<int>(mis->itemID)));
    if (id == 201) mis->itemHeight = 18;
  }
  int OnCompareItem(int, LPCOMPAREITEMSTRUCT cis) override {
    const auto* a = reinterpret_cast<const Entry*>(cis->itemData1);
    const auto* b = reinterpret_cast<const Entry*>(cis->itemData2);
    return a->name < b->name ? -1 : (a->name == b->name ? 0 : 1);
  }
  void OnDrawItem(int id, LPDRAWITEMSTRUCT dis) override {
    if (id != 201) return;
    if (dis->itemID == static_cast<UINT>(-1)) {
      if (dis->itemState & ODS_FOCUS) CDC::FromHandle(dis->hDC)->DrawFocusRect(&dis->rcItem);
      return;
    }
    DrawEntry(dis, reinterpret_cast<const Entry*>(dis->itemData)->name);
  }
  void OnDeleteItem(int id, LPDELETEITEMSTRUCT dis) override {
    if (id == 201) log_->Add("delete " + reinterpret_cast<const Entry*>(dis->itemData)->name);
  }
  int OnCharToItem(UINT ch, CListBox* list, UINT caret) override {
    int n = list->GetCount();
    for (int k = 1; k <= n; ++k) {
      int i = (static_cast<int>(caret) + k) % n;
      auto* e = reinterpret_cast<const Entry*>(list->GetItemData(i));
      if (!e->name.empty() && std::toupper(static_cast<unsigned char>(e->name[0])) ==
                                  std::toupper(static_cast<int>(ch))) {
        list->SetSel(-1, FALSE);
        list->SetSel(i, TRUE);
        list->SetCaretIndex(i);
        return -2;
      }
    }
    return -1;
  }
  int OnVKeyToItem(UINT key, CListBox*, UINT caret) override {
    if (key == VK_SPACE) {
      log_->Add("space");
      return -2;
    }
    return key >= 0x30 ? static_cast<int>(caret) : -1;
  }

 private:
  std::vector<Entry>* entries_;
  NameList names_;
  GroupCombo groups_;
};

class OwnerDrawTest : public DialogTest {
 protected:
  void Open(std::vector<Entry> entries) {
    entries_ = std::move(entries);
    driver().Start([this] {
      OwnerDrawDialog dlg(&log_, &entries_);
      dlg.DoModal();
    });
    ASSERT_NE(driver().FindDialog(kOwnerDrawDialog), nullptr);
  }
  void CloseIt() {
    ASSERT_TRUE(driver().Key(VK_ESCAPE));
    ASSERT_TRUE(driver().Join());
  }
  const ControlState& C(int id) { return driver().Control(kOwnerDrawDialog, id); }
  static bool HasOp(const std::vector<DrawOp>& ops, DrawOp::Kind kind) {
    for (const DrawOp& op : ops) {
      if (op.kind == kind) return true;
    }
    return false;
  }
  std::vector<Entry> entries_;
};

TEST_F(OwnerDrawTest, EntriesWithoutStringsSortThroughTheOwner) {
  Open({{"Cedar"}, {"Ash"}, {"Birch"}});
  std::vector<std::string> names;
  for (const auto& item : C(201).items)
    names.push_back(reinterpret_cast<const Entry*>(item.data)->name);
  EXPECT_EQ(names, (std::vector<std::string>{"Ash", "Birch", "Cedar"}));
  EXPECT_FALSE(C(201).has_strings);
  auto lines = log_.lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "found 1"), lines.end());  // Birch, by comparison
  // Fixed height from the owner when the list was made; the combo box's
  // selection field was measured then too.
  EXPECT_NE(std::find(lines.begin(), lines.end(), "measure 201 0"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "measure 203 -1"), lines.end());
  EXPECT_EQ(C(201).items[1].height, 18);
  EXPECT_EQ(C(201).items[2].rect.top, 36);
  CloseIt();
}

TEST_F(OwnerDrawTest, DrawingIsRecordedAndRasterised) {
  Open({{"Ash"}, {"Birch"}, {"Cedar"}});
  ASSERT_TRUE(driver().ClickItem(kOwnerDrawDialog, 201, 1));
  const ControlState& list = C(201);
  EXPECT_TRUE(list.items[1].selected);
  EXPECT_TRUE(HasOp(list.items[1].drawing, DrawOp::Kind::kFocusRect));  // selected and focused
  EXPECT_FALSE(HasOp(list.items[0].drawing, DrawOp::Kind::kFocusRect));
  Bitmap pixels = driver().Render(kOwnerDrawDialog, 201);
  EXPECT_EQ(pixels.Pixel(140, 18 + 9), GetSysColor(COLOR_HIGHLIGHT));
  EXPECT_EQ(pixels.Pixel(140, 9), GetSysColor(COLOR_WINDOW));
  // "Birch" starts 2 pixels in, vertically centred: (18 - 13) / 2 = 2.
  EXPECT_EQ(pixels.Pixel(4, 18 + 2 + 5), GetSysColor(COLOR_HIGHLIGHTTEXT));
  EXPECT_EQ(pixels.Pixel(4, 5), GetSysColor(COLOR_WINDOWTEXT));  // "Ash"
  ASSERT_TRUE(driver().ClickItem(kOwnerDrawDialog, 201, 2));     // drawn again on a change
  EXPECT_EQ(driver().Render(kOwnerDrawDialog, 201).Pixel(140, 18 + 9), GetSysColor(COLOR_WINDOW));
  CloseIt();
}

TEST_F(OwnerDrawTest, AnEmptyFocusedListDrawsItsFocusOnly) {
  Open({});
  ASSERT_TRUE(C(201).focused);  // the first tab stop
  EXPECT_TRUE(HasOp(C(201).field_drawing, DrawOp::Kind::kFocusRect));
  CloseIt();
}

TEST_F(OwnerDrawTest, SubclassedControlsMeasureAndDrawThemselves) {
  Open({{"Ash"}});
  const ControlState& names = C(202);
  ASSERT_EQ(names.items.size(), 3u);
  EXPECT_EQ(names.items[0].text, "Ann\tANN");  // sorted by the whole text
  EXPECT_EQ(names.items[2].text, "Staff\t#STAFF");
  EXPECT_EQ(names.items[1].height, 20);
  EXPECT_EQ(names.items[2].rect.top, 40);
  // Only the text before the tab is in view.
  Bitmap pixels = driver().Render(kOwnerDrawDialog, 202);
  bool display = false, beyond = false;
  for (int y = 0; y < 20; ++y) {
    for (int x = 0; x < pixels.width(); ++x) {
      if (pixels.Pixel(x, y) != GetSysColor(COLOR_WINDOWTEXT)) continue;
      (x < 19 + 3 * 6 ? display : beyond) = true;
    }
  }
  EXPECT_TRUE(display);
  EXPECT_FALSE(beyond);
  // The combo box: its selection field shows the current entry.
  const ControlState& groups = C(203);
  ASSERT_FALSE(groups.field_drawing.empty());
  bool staff = false;  // sorted: All, Staff; entry 1 is current
  for (const DrawOp& op : groups.field_drawing)
    staff |= op.kind == DrawOp::Kind::kText && op.text == "Staff";
  EXPECT_TRUE(staff);
  EXPECT_TRUE(groups.items[0].drawing.empty());  // the list is not down
  ASSERT_TRUE(driver().ClickItem(kOwnerDrawDialog, 203, 0));
  EXPECT_EQ(driver().Control(kOwnerDrawDialog, 203).text, "All\t#ALL");
  CloseIt();
}

TEST_F(OwnerDrawTest, TheRightButtonTogglesOnlyWhereTheControlSaysSo) {
  Open({{"Ash"}, {"Birch"}});
  ASSERT_TRUE(driver().RightClickItem(kOwnerDrawDialog, 202, 1));
  EXPECT_TRUE(C(202).items[1].selected);
  ASSERT_TRUE(driver().RightClickItem(kOwnerDrawDialog, 202, 1));
  EXPECT_FALSE(C(202).items[1].selected);
  POINT below;
  below.x = 10;
  below.y = 3 * 20 + 5;
  ASSERT_TRUE(driver().ClickAt(kOwnerDrawDialog, 202, below, InputEvent::Kind::kRightClick));
  for (const auto& item : C(202).items) EXPECT_FALSE(item.selected);
  ASSERT_TRUE(driver().RightClickItem(kOwnerDrawDialog, 201, 0));  // a plain list ignores it
  EXPECT_FALSE(C(201).items[0].selected);
  CloseIt();
}

TEST_F(OwnerDrawTest, KeysAreAskedOfTheOwner) {
  Open({{"Ash"}, {"Birch"}, {"Cedar"}});
  ASSERT_TRUE(driver().Type(kOwnerDrawDialog, 201, "c"));
  EXPECT_TRUE(C(201).items[2].selected);
  EXPECT_EQ(C(201).caret_index, 2);
  ASSERT_TRUE(driver().Key('B'));  // a key from 0x30 keeps the caret; its character selects
  EXPECT_TRUE(C(201).items[1].selected);
  ASSERT_TRUE(driver().Key(VK_SPACE));
  auto lines = log_.lines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "space"), 1);
  CloseIt();
}

TEST_F(OwnerDrawTest, EntriesGoBackToTheOwner) {
  Open({{"Ash"}, {"Birch"}});
  CloseIt();
  std::set<std::string> deleted;
  for (const auto& l : log_.lines()) {
    if (l.rfind("delete ", 0) == 0) deleted.insert(l);
  }
  EXPECT_EQ(deleted, (std::set<std::string>{"delete Ash", "delete Birch"}));
}

}  // namespace
}  // namespace tarvelle::testing
