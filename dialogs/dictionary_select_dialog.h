// CDictionarySelectDialog: picks entries of the software dictionary, one
// (template 5016, the Metering page's import) or several (template 5019,
// GetSoftwareItems). After OK, selection() maps each picked description
// ("%[text]" stored as text, trailing spaces removed; descriptions that
// differ only in case share the first spelling) to a product string: in
// single mode FileName "|" DateSpec, with vendor() the entry's Vendor; in
// several mode FileName DateSpec. OK without a selection gives an empty map.
//
//   CDictionarySelectDialog dlg(TRUE, this);
//   if (dlg.DoModal() == IDOK && !dlg.selection().empty()) {
//     const auto& [description, value] = *dlg.selection().begin();
//     ... dlg.vendor() ...
//   }
#ifndef TARVELLE_DIALOGS_DICTIONARY_SELECT_DIALOG_H_
#define TARVELLE_DIALOGS_DICTIONARY_SELECT_DIALOG_H_

#include <map>
#include <string>
#include <vector>

#include "dialogs/dictionary_list.h"
#include "framework/framework.h"
#include "resources/resource_ids.h"

namespace tarvelle::dialogs {
inline constexpr int kDefaultMostItems = 15;

class CDictionarySelectDialog : public CDictionaryListDialog {
 public:
  // single: one entry (5016), else several (5019), at most most_items.
  // exclude (several mode; not owned, may be null) lists descriptions not to
  // offer. Loads the library's dictionary when the dialog starts.
  CDictionarySelectDialog(BOOL single, platform::CWnd* parent = nullptr,
                          int most_items = kDefaultMostItems,
                          platform::CListBox* exclude = nullptr);

  // The picked entries after OK: description -> product string.
  const std::map<std::string, std::string>& selection() const { return selection_; }
  // Single mode: the picked entry's vendor.
  const std::string& vendor() const { return vendor_; }
  bool single() const { return single_ != 0; }

 protected:
  BOOL OnInitDialog() override;
  void DoDataExchange(platform::CDataExchange* dx) override;
  void OnOK() override;

 private:
  // Several mode: refuses a selection of more than most_items_ entries.
  void OnSelChange();
  void Store(const std::string& description, const std::string& value);

  std::map<std::string, std::string> selection_;  // description -> value
  std::map<std::string, std::string> spellings_;  // upper-cased description -> first spelling
  WORD single_;                                   // 1 single selection (5016), 0 several (5019)
  std::string vendor_;                            // single mode: the picked entry's vendor
  int most_items_;                                // the largest number that may be picked
  std::vector<int> remembered_;                   // the last accepted selection
  int remembered_top_ = 0;                        // and its top index
  platform::CListBox* exclude_;                   // descriptions not to offer; not owned
};

}  // namespace tarvelle::dialogs

#endif  // TARVELLE_DIALOGS_DICTIONARY_SELECT_DIALOG_H_
