// The Find dialog over the dictionary lists: the options it collects, where
// each search starts and wraps, and the exchange of its messages with the
// owner (a refused empty text, a busy owner, Cancel).
#include <tarvelle/license_data.h>

#include <string>
#include <vector>

#include "dialogs/dictionary_dialog.h"
#include "dialogs/dictionary_item_dialog.h"
#include "dialogs/dictionary_select_dialog.h"
#include "dialogs/find_dialog.h"
#include "resources/resource_ids.h"
#include "support/dictionary_test_helpers.h"

namespace tarvelle::testing {
namespace {

using namespace platform;
namespace control = resources::control;
using namespace dialogs;

class FindDialogTest : public DictionaryDialogTest {
 protected:
  // Ends a run still open while result_ is alive.
  ~FindDialogTest() override { driver_.reset(); }

  void OpenSelector() {
    driver().Start([this] {
      CDictionarySelectDialog dlg(TRUE);
      result_ = dlg.DoModal();
    });
    ASSERT_NE(driver().FindDialog(resources::kSelectOneDialog), nullptr);
    ASSERT_TRUE(driver().Click(resources::kSelectOneDialog, control::kFindButton));
    ASSERT_NE(driver().FindDialog(resources::kFindDialog), nullptr);
  }
  // Find Next; returns the single selection afterwards. Find Next is usable
  // again once the owner is done (after a message box it shows).
  int FindNext() {
    EXPECT_TRUE(driver().Click(resources::kFindDialog, control::kFindNextButton));
    EXPECT_EQ(driver().Control(resources::kFindDialog, control::kFindNextButton).enabled,
              driver().BoxText().empty());
    return driver().Control(resources::kSelectOneDialog, control::kDictionaryList).cur_sel;
  }
  void ExpectNoMatch() {
    EXPECT_TRUE(driver().Answer("No match found.", IDOK));
    EXPECT_TRUE(driver().Control(resources::kFindDialog, control::kFindNextButton).enabled);
  }

  int result_ = 0;
};

TEST_F(FindDialogTest, StartsAtTheDefaultsAtTheScreensCorner) {
  OpenSelector();
  const WindowState& find = driver().Dialog(resources::kFindDialog);
  EXPECT_EQ(find.rect.left, 0);
  EXPECT_EQ(find.rect.top, 0);
  EXPECT_EQ(driver().Control(resources::kFindDialog, control::kByDescription).check, 1);
  EXPECT_EQ(driver().Control(resources::kFindDialog, control::kByVendor).check, 0);
  EXPECT_EQ(driver().Control(resources::kFindDialog, control::kDownButton).check, 1);
  EXPECT_EQ(driver().Control(resources::kFindDialog, control::kUpButton).check, 0);
  ASSERT_TRUE(driver().Click(resources::kFindDialog, control::kByFileName));
  EXPECT_EQ(driver().Control(resources::kFindDialog, control::kByFileName).check, 1);
  EXPECT_EQ(driver().Control(resources::kFindDialog, control::kByDescription).check, 0);
}

TEST_F(FindDialogTest, RepeatedSearchesStepOnAndWrapUntilOnlyTheCurrentEntryIsLeft) {
  OpenSelector();
  ASSERT_TRUE(driver().Type(resources::kFindDialog, control::kFindTextField, "editor"));
  EXPECT_EQ(FindNext(), 1);  // "Editor": case is ignored
  EXPECT_EQ(FindNext(), 2);  // "editor pro"
  EXPECT_EQ(FindNext(), 1);  // wrapped past the end
  ASSERT_TRUE(driver().Click(resources::kFindDialog, control::kMatchCaseBox));
  EXPECT_EQ(FindNext(),
            2);  // changed options: the current entry counts, but "Editor" does not match
  EXPECT_EQ(FindNext(), 2);  // the only match is the current entry
  ExpectNoMatch();
}

TEST_F(FindDialogTest, ChangingOnlyTheDirectionStartsOneEntryAway) {
  OpenSelector();
  ASSERT_TRUE(driver().Type(resources::kFindDialog, control::kFindTextField, "a"));
  EXPECT_EQ(FindNext(), 0);  // Calculator
  EXPECT_EQ(FindNext(), 3);  // Paint
  ASSERT_TRUE(driver().Click(resources::kFindDialog, control::kUpButton));
  EXPECT_EQ(FindNext(), 0);  // upwards from Paint, which is not looked at again
}

TEST_F(FindDialogTest, SearchesTheChosenField) {
  OpenSelector();
  struct Case {
    int field;
    const char* text;
    int want;  // -1: no match
  } cases[] = {
      {control::kByFileName, "pro", 2},
      {control::kByVendor, "oth", 2},
      {control::kByVendor, "paint", -1},  // Paint has no vendor
      {control::kByDescription, "pro", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ASSERT_TRUE(driver().Click(resources::kSelectOneDialog,
                               control::kFindButton));  // focuses the open one
    ASSERT_TRUE(driver().Click(resources::kFindDialog, c.field));
    ASSERT_TRUE(driver().SetText(resources::kFindDialog, control::kFindTextField, c.text));
    ASSERT_TRUE(driver().ClickItem(resources::kSelectOneDialog, control::kDictionaryList, 0));
    const int got = FindNext();
    if (c.want < 0) {
      ExpectNoMatch();
      EXPECT_EQ(driver().Control(resources::kSelectOneDialog, control::kDictionaryList).cur_sel, 0);
    } else {
      EXPECT_EQ(got, c.want);
    }
  }
}

TEST_F(FindDialogTest, AnEmptyTextIsRefusedWithoutAskingTheOwner) {
  OpenSelector();
  ASSERT_TRUE(driver().Click(resources::kFindDialog, control::kFindNextButton));
  EXPECT_TRUE(driver().Answer("ERROR:  You need to enter a text string to find.", IDOK));
  EXPECT_TRUE(driver().Control(resources::kFindDialog, control::kFindTextField).focused);
  EXPECT_TRUE(driver().Control(resources::kFindDialog, control::kFindNextButton).enabled);
  EXPECT_EQ(driver().Control(resources::kSelectOneDialog, control::kDictionaryList).cur_sel, -1);
}

TEST_F(FindDialogTest, CancelAndTheOwnersEndCloseIt) {
  OpenSelector();
  ASSERT_TRUE(driver().Type(resources::kFindDialog, control::kFindTextField, "paint"));
  ASSERT_TRUE(driver().Click(resources::kFindDialog, IDCANCEL));
  EXPECT_EQ(driver().FindDialog(resources::kFindDialog), nullptr);
  // A new one starts with the defaults; the owner's end takes it along.
  ASSERT_TRUE(driver().Click(resources::kSelectOneDialog, control::kFindButton));
  EXPECT_EQ(driver().Control(resources::kFindDialog, control::kFindTextField).text, "");
  ASSERT_TRUE(driver().Click(resources::kSelectOneDialog, IDCANCEL));
  ASSERT_TRUE(driver().Join());
  EXPECT_EQ(result_, IDCANCEL);
  EXPECT_EQ(driver().FindDialog(resources::kFindDialog), nullptr);
}

TEST_F(FindDialogTest, ABusyEditorOnlyBeepsAndAnswers) {
  CLicenseData db;
  driver().Start([&] { db.EditSoftwareDictionary(nullptr); });
  ASSERT_TRUE(driver().Click(resources::kDictionaryDialog, control::kFindButton));
  ASSERT_TRUE(driver().Type(resources::kFindDialog, control::kFindTextField, "paint"));
  ASSERT_TRUE(driver().Click(resources::kDictionaryDialog, control::kManuallyButton));
  ASSERT_NE(driver().FindDialog(resources::kDictionaryItemDialog), nullptr);
  ASSERT_TRUE(driver().Click(resources::kFindDialog, control::kFindNextButton));
  EXPECT_EQ(driver().beeps().size(), 1u);
  EXPECT_TRUE(driver().Control(resources::kFindDialog, control::kFindNextButton).enabled);
  ASSERT_TRUE(driver().Click(resources::kDictionaryItemDialog, IDCANCEL));
  // Not busy any more: the extended list gets the entry alone, and the
  // editor's buttons follow.
  ASSERT_TRUE(driver().Click(resources::kFindDialog, control::kFindNextButton));
  EXPECT_EQ(Shown(resources::kDictionaryDialog),
            (std::vector<std::string>{"Calculator", "Editor", "editor pro", "Paint*"}));
  EXPECT_TRUE(driver().Control(resources::kDictionaryDialog, control::kModifyEntryButton).enabled);
  ASSERT_TRUE(driver().Click(resources::kDictionaryDialog, IDOK));
  ASSERT_TRUE(driver().Join());
}

}  // namespace
}  // namespace tarvelle::testing
