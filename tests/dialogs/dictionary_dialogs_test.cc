// The dictionary editor, the item dialog and the selection dialogs through
// the driver: what the lists show, what reaches the store, and the product
// strings GetSoftwareItems hands back.
#include <tarvelle/license_data.h>

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "dialogs/date_field.h"
#include "dialogs/dictionary_dialog.h"
#include "dialogs/dictionary_item_dialog.h"
#include "dialogs/dictionary_select_dialog.h"
#include "dialogs/open_file_dialog.h"
#include "resources/resource_ids.h"
#include "support/dictionary_test_helpers.h"

namespace tarvelle::testing {
namespace {

using namespace platform;
namespace control = resources::control;
using namespace dialogs;

// Every entry of the store as "desc|file|vendor|spec".
std::vector<std::string> Stored(CSoftwareDictionary& store) {
  std::vector<std::string> out;
  store.ForEach([&](CDictionaryItem* i) {
    out.push_back(i->Description + "|" + i->FileName + "|" + i->Vendor + "|" + i->DateSpec);
  });
  return out;
}

class DictionaryEditorTest : public DictionaryDialogTest {
 protected:
  void Open() {
    driver().Start([this] { db_.EditSoftwareDictionary(nullptr); });
    ASSERT_NE(driver().FindDialog(resources::kDictionaryDialog), nullptr);
  }
  void Exit() {
    ASSERT_TRUE(driver().Click(resources::kDictionaryDialog, IDOK));
    ASSERT_TRUE(driver().Join());
  }
  bool Enabled(int id) { return driver().Control(resources::kDictionaryDialog, id).enabled; }
  // Fills the item dialog's fields; null leaves one as it is.
  void FillItem(const char* description, const char* vendor, const char* file_name) {
    const std::pair<int, const char*> fields[] = {{control::kItemDescription, description},
                                                  {control::kItemVendor, vendor},
                                                  {control::kItemFileName, file_name}};
    for (const auto& [id, text] : fields) {
      if (text != nullptr) {
        ASSERT_TRUE(driver().SetText(resources::kDictionaryItemDialog, id, text));
      }
    }
  }

  CLicenseData db_;
};

TEST_F(DictionaryEditorTest, AddingTheTwinOfAnEntryReplacesIt) {
  Open();
  EXPECT_EQ(Shown(resources::kDictionaryDialog),
            (std::vector<std::string>{"Calculator", "Editor", "editor pro", "Paint"}));
  EXPECT_EQ(Drawn(resources::kDictionaryDialog, 1), "Editor, C:\\APPS\\EDIT.EXE, Maker");
  EXPECT_EQ(Drawn(resources::kDictionaryDialog, 3), "Paint, PAINT.EXE");
  // The widest entry, counted without its vendor.
  EXPECT_EQ(
      driver().Control(resources::kDictionaryDialog, control::kDictionaryList).horizontal_extent,
      static_cast<int>(std::string("EditorC:\\APPS\\EDIT.EXE>=1994 03/01<=1994 12/31").size() + 4) *
          15);
  EXPECT_FALSE(Enabled(control::kModifyEntryButton));
  EXPECT_FALSE(Enabled(control::kDeleteEntryButton));

  ASSERT_TRUE(driver().Click(resources::kDictionaryDialog, control::kManuallyButton));
  // "is ignored"
  EXPECT_FALSE(driver().Control(resources::kDictionaryItemDialog, control::kFirstDate).visible);
  FillItem("Pocket calculator", "NewCo", "calc.exe");
  ASSERT_TRUE(driver().Click(resources::kDictionaryItemDialog, IDOK));
  EXPECT_EQ(Shown(resources::kDictionaryDialog),
            (std::vector<std::string>{"Editor", "editor pro", "Paint", "Pocket calculator*"}));
  EXPECT_TRUE(Enabled(control::kModifyEntryButton));
  EXPECT_TRUE(Enabled(control::kDeleteEntryButton));
  EXPECT_EQ(Stored(store())[0], "Pocket calculator|CALC.EXE|NewCo|");
  EXPECT_EQ(store().size(), 4u);
  EXPECT_EQ(store().m_bModified, 1);
  Exit();
}

// The list (WS_HSCROLL, integral height) has a horizontal bar below whole
// rows once its extent is wider than it, and scrolls sideways within it:
// the entries are drawn as wide as the extent, from left of the client area.
TEST_F(DictionaryEditorTest, TheListScrollsSidewaysWithinItsExtent) {
  Open();
  const ControlState& list =
      driver().Control(resources::kDictionaryDialog, control::kDictionaryList);
  const int extent = list.horizontal_extent;
  const int width = CRect(list.client).Width();
  const int row = list.items[0].height;
  ASSERT_GT(extent, width);
  EXPECT_EQ(width, CRect(list.rect).Width() - 2 * kListBorder - kScrollBarSize);
  EXPECT_EQ(CRect(list.rect).Height() - CRect(list.client).Height(),
            2 * kListBorder + kScrollBarSize);
  EXPECT_EQ(CRect(list.client).Height() % row, 0) << "a cut last row";
  EXPECT_EQ(list.left, 0);

  const struct { int asked, left; } cases[] = {{100, 100}, {30000, extent - width}, {0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.asked);
    ASSERT_TRUE(
        driver().ScrollSideways(resources::kDictionaryDialog, control::kDictionaryList, c.asked));
    const ControlState& now =
        driver().Control(resources::kDictionaryDialog, control::kDictionaryList);
    EXPECT_EQ(now.left, c.left);
    EXPECT_EQ(now.items[1].rect.left, -c.left);
    EXPECT_EQ(now.items[1].rect.right, extent - c.left);
    const auto text = std::find_if(now.items[1].drawing.begin(), now.items[1].drawing.end(),
                                   [](const DrawOp& op) { return op.kind == DrawOp::Kind::kText; });
    ASSERT_NE(text, now.items[1].drawing.end());
    EXPECT_EQ(text->rect.left, 2 - c.left);
  }
  // Selecting still hits the entry where it shows.
  ASSERT_TRUE(driver().ClickItem(resources::kDictionaryDialog, control::kDictionaryList, 1));
  EXPECT_TRUE(
      driver().Control(resources::kDictionaryDialog, control::kDictionaryList).items[1].selected);
  Exit();
}

TEST_F(DictionaryEditorTest, ModifyNeedsOneEntryAndDeleteTakesEverySelectedOne) {
  Open();
  ASSERT_TRUE(driver().ClickItem(resources::kDictionaryDialog, control::kDictionaryList, 0));
  ASSERT_TRUE(driver().ClickItem(resources::kDictionaryDialog, control::kDictionaryList, 3,
                                 InputEvent::kControl));
  EXPECT_FALSE(Enabled(control::kModifyEntryButton));
  EXPECT_TRUE(Enabled(control::kDeleteEntryButton));
  ASSERT_TRUE(driver().Key(VK_SPACE));  // Modify from the list
  EXPECT_EQ(driver().beeps().size(), 1u);
  EXPECT_EQ(driver().FindDialog(resources::kDictionaryItemDialog), nullptr);

  const std::string question =
      "If you delete this item, you will not be able to recover the entry.  Do you wish to "
      "continue?";
  ASSERT_TRUE(driver().Click(resources::kDictionaryDialog, control::kDeleteEntryButton));
  ASSERT_TRUE(driver().Answer(question, IDNO));
  EXPECT_EQ(store().size(), 4u);
  ASSERT_TRUE(driver().KeyIn(resources::kDictionaryDialog, control::kDictionaryList, VK_DELETE));
  ASSERT_TRUE(driver().Answer(question, IDYES));
  EXPECT_TRUE(driver().BoxText().empty());  // asked once for both
  EXPECT_EQ(Shown(resources::kDictionaryDialog),
            (std::vector<std::string>{"Editor", "editor pro"}));
  EXPECT_EQ(store().size(), 2u);
  EXPECT_EQ(store().FindItem("CALC.EXE", ""), nullptr);
  EXPECT_FALSE(Enabled(control::kModifyEntryButton));
  EXPECT_FALSE(Enabled(control::kDeleteEntryButton));
  EXPECT_EQ(store().m_bModified, 1);
  Exit();
}

TEST_F(DictionaryEditorTest, ModifyShowsTheEntryAndStoresTheNewCondition) {
  Open();
  // A typed letter selects the next entry that starts with it; Enter in the
  // list with one entry selected modifies it.
  ASSERT_TRUE(driver().Type(resources::kDictionaryDialog, control::kDictionaryList, "e"));
  EXPECT_EQ(Shown(resources::kDictionaryDialog),
            (std::vector<std::string>{"Calculator", "Editor*", "editor pro", "Paint"}));
  EXPECT_TRUE(Enabled(control::kModifyEntryButton));
  ASSERT_TRUE(driver().KeyIn(resources::kDictionaryDialog, control::kDictionaryList, VK_RETURN));
  EXPECT_EQ(driver().Control(resources::kDictionaryItemDialog, control::kItemDescription).text,
            "Editor");
  EXPECT_EQ(driver().Control(resources::kDictionaryItemDialog, control::kItemVendor).text, "Maker");
  EXPECT_EQ(driver().Control(resources::kDictionaryItemDialog, control::kItemFileName).text,
            "C:\\APPS\\EDIT.EXE");
  EXPECT_EQ(driver().Control(resources::kDictionaryItemDialog, control::kDateCondition).text,
            "is between");
  EXPECT_EQ(driver().Control(resources::kDictionaryItemDialog, control::kFirstDate).text,
            "03/01/94");
  EXPECT_EQ(driver().Control(resources::kDictionaryItemDialog, control::kSecondDate).text,
            "12/31/94");
  EXPECT_TRUE(driver().Control(resources::kDictionaryItemDialog, control::kSecondDate).visible);
  ASSERT_TRUE(driver().ClickItem(resources::kDictionaryItemDialog, control::kDateCondition,
                                 3));  // older than or equal to
  EXPECT_FALSE(driver().Control(resources::kDictionaryItemDialog, control::kSecondDate).visible);
  EXPECT_FALSE(driver().Control(resources::kDictionaryItemDialog, control::kDateDash).visible);
  ASSERT_TRUE(driver().SetText(resources::kDictionaryItemDialog, control::kFirstDate, "7/14/95"));
  ASSERT_TRUE(driver().Click(resources::kDictionaryItemDialog, IDOK));
  EXPECT_EQ(Shown(resources::kDictionaryDialog),
            (std::vector<std::string>{"Calculator", "Editor*", "editor pro", "Paint"}));
  EXPECT_EQ(Stored(store())[1], "Editor|C:\\APPS\\EDIT.EXE|Maker|<=1995 07/14 23:59");
  EXPECT_EQ(store().size(), 4u);
  Exit();
}

TEST_F(DictionaryEditorTest, ConditionsRoundTripThroughTheItemDialog) {
  // What each condition stores for 7/14/95 (and 7/20/95), and what showing
  // that entry again gives back.
  struct Case {
    int condition;
    const char* spec;
    const char* first;
    const char* second;
  } cases[] = {
      {0, ">1995 07/14 00:00", "07/14/95", ""},
      {1, ">=1995 07/14", "07/14/95", ""},
      {2, "<1995 07/14 23:59", "07/14/95", ""},  // read back a second early: still that day
      {3, "<=1995 07/14 23:59", "07/14/95", ""},
      {4, ">=1995 07/14<=1995 07/14", "07/14/95", ""},
      {5, ">=1995 07/14<=1995 07/20 23:59", "07/14/95", "07/20/95"},
      {6, "", "", ""},
  };
  Open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.condition);
    ASSERT_TRUE(driver().Click(resources::kDictionaryDialog, control::kManuallyButton));
    FillItem("Tool", nullptr, "TOOL.EXE");
    ASSERT_TRUE(
        driver().ClickItem(resources::kDictionaryItemDialog, control::kDateCondition, c.condition));
    if (c.condition != kConditionIgnored) {
      ASSERT_TRUE(
          driver().SetText(resources::kDictionaryItemDialog, control::kFirstDate, "7/14/95"));
    }
    if (c.condition == kConditionBetween) {
      ASSERT_TRUE(
          driver().SetText(resources::kDictionaryItemDialog, control::kSecondDate, "7/20/95"));
    }
    ASSERT_TRUE(driver().Click(resources::kDictionaryItemDialog, IDOK));
    const CDictionaryItem* item = store().FindItem("TOOL.EXE", c.spec);
    ASSERT_NE(item, nullptr) << Stored(store()).back();
    EXPECT_EQ(item->DateSpec, c.spec);

    const std::vector<std::string> shown = Shown(resources::kDictionaryDialog);
    const int index =
        static_cast<int>(std::find(shown.begin(), shown.end(), "Tool*") - shown.begin());
    ASSERT_TRUE(
        driver().DoubleClickItem(resources::kDictionaryDialog, control::kDictionaryList, index));
    EXPECT_EQ(driver().Control(resources::kDictionaryItemDialog, control::kDateCondition).text,
              kDictionaryConditions[c.condition]);
    EXPECT_EQ(driver().Control(resources::kDictionaryItemDialog, control::kItemFileName).text,
              "TOOL.EXE");
    if (c.condition != kConditionIgnored) {
      EXPECT_EQ(driver().Control(resources::kDictionaryItemDialog, control::kFirstDate).text,
                c.first);
    }
    if (c.condition == kConditionBetween) {
      EXPECT_EQ(driver().Control(resources::kDictionaryItemDialog, control::kSecondDate).text,
                c.second);
    }
    ASSERT_TRUE(driver().Click(resources::kDictionaryItemDialog, IDCANCEL));
    ASSERT_TRUE(driver().ClickItem(resources::kDictionaryDialog, control::kDictionaryList, index));
    ASSERT_TRUE(driver().KeyIn(resources::kDictionaryDialog, control::kDictionaryList, VK_DELETE));
    ASSERT_TRUE(driver().Answer(IDYES));
    ASSERT_EQ(store().FindItem("TOOL.EXE", c.spec), nullptr);
  }
  Exit();
}

TEST_F(DictionaryEditorTest, TheItemDialogRefusesWhatIsMissingOrDoesNotFit) {
  const std::string name247 = std::string(243, 'T') + ".EXE";
  const std::string name249 = std::string(245, 'T') + ".EXE";
  const std::string name259 = std::string(255, 'T') + ".EXE";
  struct Case {
    const char* description;
    const char* file_name;
    const char* date;  // with "is newer than", or null for "is ignored"
    const char* vendor;
    UINT message;
    int focus;                     // the field that gets the focus, 0 for none checked
    const char* second = nullptr;  // with "is between" instead
  } cases[] = {
      {"Tool", "  ", nullptr, "", resources::kNoFileName, control::kItemFileName},
      {"Tool", "%[ ]", nullptr, "", resources::kNoFileName, control::kItemFileName},
      {"%[]", "TOOL.EXE", nullptr, "", resources::kNoDescription, control::kItemDescription},
      {"Tool", "TOOL.EXE", "7/14", "", resources::kInvalidDate, 0},
      // What the dictionary file cannot hold.
      {"The \"Best\" tool", "TOOL.EXE", nullptr, "", resources::kQuoteInText,
       control::kItemDescription},
      {"Tool", "TOOL.EXE", nullptr, "Acme \"Soft\"", resources::kQuoteInText, control::kItemVendor},
      {"Tool", "TOOL,1.EXE", nullptr, "", resources::kCommaInFileName, control::kItemFileName},
      // Product strings longer than 259 bytes: the upper bound, or part of
      // it, would be lost.
      {"Tool", name247.c_str(), "7/14/95", "", resources::kProductTooLong, control::kItemFileName,
       "7/20/95"},
      {"Tool", name249.c_str(), "7/14/95", "", resources::kProductTooLong, control::kItemFileName,
       "7/20/95"},
      {"Tool", name259.c_str(), "7/14/95", "", resources::kProductTooLong, control::kItemFileName},
  };
  Open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    ASSERT_TRUE(driver().Click(resources::kDictionaryDialog, control::kManuallyButton));
    FillItem(c.description, c.vendor, c.file_name);
    if (c.date != nullptr) {
      const int condition = c.second != nullptr ? kConditionBetween : 0;
      ASSERT_TRUE(
          driver().ClickItem(resources::kDictionaryItemDialog, control::kDateCondition, condition));
      ASSERT_TRUE(driver().SetText(resources::kDictionaryItemDialog, control::kFirstDate, c.date));
    }
    if (c.second != nullptr) {
      ASSERT_TRUE(
          driver().SetText(resources::kDictionaryItemDialog, control::kSecondDate, c.second));
    }
    ASSERT_TRUE(driver().Click(resources::kDictionaryItemDialog, IDOK));
    std::string message;
    AfxLoadString(c.message, message);
    ASSERT_TRUE(driver().Answer(message.c_str(), IDOK));
    ASSERT_NE(driver().FindDialog(resources::kDictionaryItemDialog), nullptr);
    if (c.focus != 0) {
      EXPECT_TRUE(driver().Control(resources::kDictionaryItemDialog, c.focus).focused);
    }
    ASSERT_TRUE(driver().Click(resources::kDictionaryItemDialog, IDCANCEL));
  }
  EXPECT_EQ(store().size(), 4u);
  EXPECT_EQ(store().m_bModified, 0);

  // The longest file name that fits before the 30 bytes of bounds is taken
  // whole.
  const std::string name229 = std::string(225, 'T') + ".EXE";
  ASSERT_TRUE(driver().Click(resources::kDictionaryDialog, control::kManuallyButton));
  FillItem("Tool", "", name229.c_str());
  ASSERT_TRUE(driver().ClickItem(resources::kDictionaryItemDialog, control::kDateCondition,
                                 kConditionBetween));
  ASSERT_TRUE(driver().SetText(resources::kDictionaryItemDialog, control::kFirstDate, "7/14/95"));
  ASSERT_TRUE(driver().SetText(resources::kDictionaryItemDialog, control::kSecondDate, "7/20/95"));
  ASSERT_TRUE(driver().Click(resources::kDictionaryItemDialog, IDOK));
  EXPECT_NE(store().FindItem(name229.c_str(), ">=1995 07/14<=1995 07/20 23:59"), nullptr);
  Exit();
}

TEST_F(DictionaryEditorTest, BrowseAddsEachFileUnderItsBaseNameWithItsOwnTime) {
  ASSERT_TRUE(tp_.mem_fs.MakeDirectory("C:\\APPS").ok());
  tp_.WriteFile("C:\\APPS\\CALC.EXE", "MZ");
  tp_.WriteFile("C:\\APPS\\NEW.EXE", "MZ");
  int32_t calc_time = 0, new_time = 0;
  ASSERT_TRUE(ParseDateInFormat("1995 3 14", "Y/M/D", tp_.context.platform(), &calc_time));
  ASSERT_TRUE(ParseDateInFormat("1996 1 2", "Y/M/D", tp_.context.platform(), &new_time));
  ASSERT_TRUE(
      tp_.mem_fs.SetModificationTime("C:\\APPS\\CALC.EXE", calc_time + 10 * 3600 + 5 * 60).ok());
  ASSERT_TRUE(tp_.mem_fs.SetModificationTime("C:\\APPS\\NEW.EXE", new_time).ok());
  tp_.profile.current_directory = "C:\\APPS";
  Open();
  ASSERT_TRUE(driver().Click(resources::kDictionaryDialog, control::kBrowseFilesButton));
  EXPECT_EQ(driver().Dialog(kOpenDialogTemplate).caption, "Select File(s)");
  ASSERT_TRUE(driver().SetText(kOpenDialogTemplate, kOpenFileName, "calc.exe new.exe"));
  ASSERT_TRUE(driver().Click(kOpenDialogTemplate, IDOK));
  EXPECT_EQ(Shown(resources::kDictionaryDialog),
            (std::vector<std::string>{"CALC.EXE*", "Calculator", "Editor", "editor pro", "NEW.EXE*",
                                      "Paint"}));
  ASSERT_NE(store().FindItem("CALC.EXE", ">=1995 03/14 10:05<=1995 03/14 10:05"), nullptr);
  ASSERT_NE(store().FindItem("NEW.EXE", ">=1996 01/02 00:00<=1996 01/02 00:00"), nullptr);
  EXPECT_NE(store().FindItem("CALC.EXE", ""), nullptr);  // the undated entry stays
  EXPECT_EQ(store().m_bModified, 1);
  Exit();
}

TEST_F(DictionaryEditorTest, TooManyFilesForTheOpenDialogAreRefusedAndItOpensAgain) {
  ASSERT_TRUE(tp_.mem_fs.MakeDirectory("C:\\APPS").ok());
  std::string names;
  for (int i = 0; i < 260; ++i) {  // 2,608 bytes of names
    std::string name = "F" + std::to_string(1000 + i) + ".EXE";
    tp_.WriteFile("C:\\APPS\\" + name, "MZ");
    names += (i > 0 ? " " : "") + name;
  }
  tp_.profile.current_directory = "C:\\APPS";
  Open();
  ASSERT_TRUE(driver().Click(resources::kDictionaryDialog, control::kBrowseFilesButton));
  ASSERT_TRUE(driver().SetText(kOpenDialogTemplate, kOpenFileName, names));
  ASSERT_TRUE(driver().Click(kOpenDialogTemplate, IDOK));
  ASSERT_TRUE(driver().Answer(
      "Too many files selected.  Please reduce the number of files you wish to add.", IDOK));
  ASSERT_NE(driver().FindDialog(kOpenDialogTemplate), nullptr);  // posted Browse
  ASSERT_TRUE(driver().Click(kOpenDialogTemplate, IDCANCEL));
  EXPECT_EQ(store().size(), 4u);
  EXPECT_EQ(store().m_bModified, 0);
  Exit();
}

class DictionarySelectTest : public DictionaryDialogTest {
 protected:
  DictionarySelectTest()
      : DictionaryDialogTest(
            "\"Editor\", EDIT.EXE, \"Maker\", >=1994 03/01\r\n"
            "\"EDITOR\", EDIT2.EXE\r\n"
            "\"%[Tool]\", TOOL.EXE, \"Tools Inc\"\r\n"
            "\"Paint\", PAINT.EXE\r\n") {}
  ~DictionarySelectTest() override { driver_.reset(); }

  // GetSoftwareItems with a list of descriptions to leave out.
  void Pick(int count, std::vector<std::string> exclude) {
    driver().Start([this, count, exclude] {
      LoggingDialog host(kControlsDialog, &log_);
      host.Create(kControlsDialog);
      CListBox list;
      list.SubclassDlgItem(111, &host);
      list.ResetContent();
      for (const std::string& s : exclude) list.AddString(s.c_str());
      db_.GetSoftwareItems(nullptr, &list, count, result_);
      list.UnsubclassWindow();
    });
    ASSERT_NE(driver().FindDialog(resources::kSelectSeveralDialog), nullptr);
  }

  CLicenseData db_;
  char result_[512] = "unchanged";
};

TEST_F(DictionarySelectTest, GetSoftwareItemsJoinsOneProductStringPerDescription) {
  Pick(3, {"Paint"});
  // Sorted, without the caller's Paint.
  EXPECT_EQ(Shown(resources::kSelectSeveralDialog),
            (std::vector<std::string>{"%[Tool]", "Editor", "EDITOR"}));
  EXPECT_EQ(Drawn(resources::kSelectSeveralDialog, 0), "%[Tool], TOOL.EXE, Tools Inc");
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(driver().ClickItem(resources::kSelectSeveralDialog, control::kDictionaryList, i,
                                   i > 0 ? unsigned{InputEvent::kControl} : 0u));
  }
  ASSERT_TRUE(driver().Click(resources::kSelectSeveralDialog, IDOK));
  ASSERT_TRUE(driver().Join());
  // Editor and EDITOR give one value, the one taken last (from the highest
  // entry down); "%[Tool]" is stored as Tool.
  EXPECT_STREQ(result_, "EDIT.EXE>=1994 03/01|TOOL.EXE");
}

TEST_F(DictionarySelectTest, TooManyEntriesRestoreTheLastSelection) {
  Pick(2, {});
  ASSERT_TRUE(driver().ClickItem(resources::kSelectSeveralDialog, control::kDictionaryList, 0));
  ASSERT_TRUE(driver().ClickItem(resources::kSelectSeveralDialog, control::kDictionaryList, 3,
                                 InputEvent::kControl));
  ASSERT_TRUE(driver().ClickItem(resources::kSelectSeveralDialog, control::kDictionaryList, 1,
                                 InputEvent::kControl));
  ASSERT_TRUE(driver().Answer("Please select between 1 to 2 items.", IDOK));
  EXPECT_EQ(Shown(resources::kSelectSeveralDialog),
            (std::vector<std::string>{"%[Tool]*", "Editor", "EDITOR", "Paint*"}));
  ASSERT_TRUE(driver().Click(resources::kSelectSeveralDialog, IDOK));
  ASSERT_TRUE(driver().Join());
  EXPECT_STREQ(result_, "PAINT.EXE|TOOL.EXE");
}

TEST_F(DictionarySelectTest, CancelGivesAnEmptyResult) {
  Pick(2, {});
  ASSERT_TRUE(driver().ClickItem(resources::kSelectSeveralDialog, control::kDictionaryList, 0));
  ASSERT_TRUE(driver().Click(resources::kSelectSeveralDialog, IDCANCEL));
  ASSERT_TRUE(driver().Join());
  EXPECT_STREQ(result_, "");
  EXPECT_EQ(db_.ItemSelector, nullptr);
}

TEST_F(DictionarySelectTest, TheSingleSelectionGivesTheNameTheDatesAndTheVendor) {
  std::map<std::string, std::string> selection;
  std::string vendor;
  driver().Start([&] {
    CDictionarySelectDialog dlg(TRUE);
    if (dlg.DoModal() == IDOK) {
      selection = dlg.selection();
      vendor = dlg.vendor();
    }
  });
  ASSERT_TRUE(driver().Type(resources::kSelectOneDialog, control::kDictionaryList,
                            "e"));  // the first entry starting with E
  EXPECT_EQ(driver().Control(resources::kSelectOneDialog, control::kDictionaryList).cur_sel, 1);
  ASSERT_TRUE(driver().DoubleClickItem(resources::kSelectOneDialog, control::kDictionaryList, 1));
  ASSERT_TRUE(driver().Join());
  EXPECT_EQ(selection, (std::map<std::string, std::string>{{"Editor", "EDIT.EXE|>=1994 03/01"}}));
  EXPECT_EQ(vendor, "Maker");
}

}  // namespace
}  // namespace tarvelle::testing
