// The fixture of the dictionary dialogs' tests: the library's dictionary in
// C:\TARVELLE\TVSOFT.DAT with four entries, and readers of what a
// dictionary list shows.
#ifndef TARVELLE_TESTS_SUPPORT_DICTIONARY_TEST_HELPERS_H_
#define TARVELLE_TESTS_SUPPORT_DICTIONARY_TEST_HELPERS_H_

#include <string>
#include <vector>

#include "dialogs/dictionary_list.h"
#include "dialogs/library_app.h"
#include "resources/resource_ids.h"
#include "support/dialog_test_helpers.h"

namespace tarvelle::testing {

// Sorted as the lists show them: Calculator, Editor, editor pro, Paint.
inline constexpr char kFourEntries[] =
    "\"Editor\", C:\\APPS\\EDIT.EXE, \"Maker\", >=1994 03/01<=1994 12/31\r\n"
    "\"Calculator\", CALC.EXE, \"Maker\"\r\n"
    "\"Paint\", PAINT.EXE\r\n"
    "\"editor pro\", EDPRO.EXE, \"Other\"\r\n";

class DictionaryDialogTest : public DialogTest {
 protected:
  explicit DictionaryDialogTest(const char* content = kFourEntries) {
    EXPECT_TRUE(tp_.mem_fs.MakeDirectory("C:\\TARVELLE").ok());
    tp_.profile.module_directory = "C:\\TARVELLE";
    tp_.WriteFile("C:\\TARVELLE\\TVSOFT.DAT", content);
  }

  dialogs::CSoftwareDictionary& store() {
    return platform::LibraryContext::Current().Get<dialogs::CLibraryApp>().dictionary();
  }

  // The descriptions of list 365 of dialog, "*" after a selected one.
  std::vector<std::string> Shown(int dialog) {
    std::vector<std::string> out;
    for (const platform::ItemState& item :
         driver().Control(dialog, resources::control::kDictionaryList).items) {
      out.push_back(reinterpret_cast<const dialogs::CDictionaryItem*>(item.data)->Description +
                    (item.selected ? "*" : ""));
    }
    return out;
  }

  // What the list drew for entry index: its text runs, joined.
  std::string Drawn(int dialog, int index) {
    std::string text;
    const auto& items = driver().Control(dialog, resources::control::kDictionaryList).items;
    if (index >= static_cast<int>(items.size())) return "<no entry>";
    for (const platform::DrawOp& op : items[static_cast<size_t>(index)].drawing) {
      if (op.kind == platform::DrawOp::Kind::kText) text += op.text;
    }
    return text;
  }
};

}  // namespace tarvelle::testing

#endif  // TARVELLE_TESTS_SUPPORT_DICTIONARY_TEST_HELPERS_H_
