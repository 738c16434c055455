// CDictionaryDialog: the software dictionary editor (template 5017), opened
// by CLicenseData::EditSoftwareDictionary. The administrator adds entries by
// hand (the item dialog) or from executables (the Open dialog), changes and
// deletes them, and searches the list with the Find dialog. Every change is
// made in the library's store, which is marked modified and written when the
// library shuts down.
//
//   CDictionaryDialog dlg(run.owner());
//   run.Run(dlg);
#ifndef TARVELLE_DIALOGS_DICTIONARY_DIALOG_H_
#define TARVELLE_DIALOGS_DICTIONARY_DIALOG_H_

#include <string>

#include "dialogs/dictionary_list.h"
#include "framework/framework.h"
#include "resources/resource_ids.h"

namespace tarvelle::dialogs {
inline constexpr size_t kBrowseBuffer = 2048;  // the Open dialog's file names

class CDictionaryDialog : public CDictionaryListDialog {
 public:
  // Loads the library's dictionary.
  explicit CDictionaryDialog(platform::CWnd* parent = nullptr);

  bool busy() const { return busy_ != 0; }

 protected:
  BOOL OnInitDialog() override;
  // Enter in the list with one entry selected modifies it; otherwise Exit.
  void OnOK() override;
  bool Busy() const override { return busy_ != 0; }

 private:
  void UpdateButtons();
  void OnManually();
  void OnModify();
  void OnDelete();
  void OnBrowse();
  // Stores the item dialog's result and shows it selected.
  void AddResult(const std::string& product, const std::string& description,
                 const std::string& vendor);
  // Deletes the list entry of item, if it has one.
  void DeleteListEntry(const CDictionaryItem* item);
  int KeyToItem(UINT key);

  platform::CButton modify_;
  platform::CButton delete_;
  CSoftwareDictionary& store_;
  WORD busy_ = 0;  // set while Add Manually, Modify or Browse runs
};

}  // namespace tarvelle::dialogs

#endif  // TARVELLE_DIALOGS_DICTIONARY_DIALOG_H_
