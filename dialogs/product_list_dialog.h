// CProductListDialog: the product list of the product editor (template
// 5004). Lists the products of a database by description; Add and Modify
// run the product sheet with its Metering page, Delete removes a product
// after asking. Changes go into the database's maps at once; saving is the
// caller's (CLicenseData::Edit, on Close).
//
//   CProductListDialog dlg(db, parent);
//   if (dlg.DoModal() == IDOK) db->Save(db->Name);
#ifndef TARVELLE_DIALOGS_PRODUCT_LIST_DIALOG_H_
#define TARVELLE_DIALOGS_PRODUCT_LIST_DIALOG_H_

#include <string>

#include <tarvelle/license_data.h>

#include "framework/framework.h"
#include "resources/resource_ids.h"

namespace tarvelle::dialogs {

class CProductListDialog : public platform::CDialog {
 public:
  // db must outlive the dialog.
  CProductListDialog(CLicenseData* db, platform::CWnd* parent = nullptr);

 protected:
  BOOL OnInitDialog() override;
  void DoDataExchange(platform::CDataExchange* dx) override;

 private:
  void OnAdd();
  void OnModify();
  void OnDelete();
  // Modify and Delete only while there are products.
  void UpdateButtons();
  // The selected entry's text; false without a selection.
  bool SelectedKey(int* index, std::string* key) const;

  platform::CButton delete_button_;
  platform::CButton modify_button_;
  platform::CListBox list_;
  CLicenseData* db_;
};

}  // namespace tarvelle::dialogs

#endif  // TARVELLE_DIALOGS_PRODUCT_LIST_DIALOG_H_
