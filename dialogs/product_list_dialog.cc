// CProductListDialog and CLicenseData::Edit, the product editor run for the
// caller's window.
#include "dialogs/product_list_dialog.h"

#include "dialogs/editor_run.h"
#include "dialogs/metering_page.h"
#include "dialogs/tab_dialog.h"
#include "resources/resource_ids.h"

namespace tarvelle::dialogs {

using namespace platform;
namespace control = resources::control;

CProductListDialog::CProductListDialog(CLicenseData* db, CWnd* parent)
    : CDialog(resources::kProductListDialog, parent), db_(db) {
  MapCommand(control::kAddProductButton, [this] { OnAdd(); });
  MapCommand(control::kModifyProductButton, [this] { OnModify(); });
  MapNotify(control::kProductList, LBN_DBLCLK, [this] { OnModify(); });
  MapCommand(control::kDeleteProductButton, [this] { OnDelete(); });
}

void CProductListDialog::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Control(dx, control::kDeleteProductButton, delete_button_);
  DDX_Control(dx, control::kModifyProductButton, modify_button_);
  DDX_Control(dx, control::kProductList, list_);
}

BOOL CProductListDialog::OnInitDialog() {
  CDialog::OnInitDialog();
  CenterWindow();
  POSITION pos = db_->Products.GetStartPosition();
  while (pos != nullptr) {
    CStringDll key;
    CProduct* product = nullptr;
    db_->Products.GetNextAssoc(pos, key, product);
    list_.AddString(key);
  }
  list_.SetCurSel(0);
  UpdateButtons();
  return TRUE;
}

void CProductListDialog::UpdateButtons() {
  const BOOL any = !db_->Products.IsEmpty();
  modify_button_.EnableWindow(any);
  delete_button_.EnableWindow(any);
}

bool CProductListDialog::SelectedKey(int* index, std::string* key) const {
  *index = list_.GetCurSel();
  if (*index < 0) return false;
  list_.GetText(*index, *key);
  return true;
}

void CProductListDialog::OnAdd() {
  CTabDialog sheet(resources::kProductSheetCaption, this, 0);
  CMeteringPage page(db_, std::string());
  sheet.AddPage(&page);
  if (sheet.DoModal() != IDOK) return;
  db_->ReloadNeeded = 1;
  const std::string& key = page.description();
  CProduct* product = nullptr;
  int added = LB_ERR;
  if (!db_->Products.Lookup(key.c_str(), product)) {
    product = db_->Products.Add(key.c_str());
    added = list_.AddString(key.c_str());
  }
  page.WriteBack(product);
  if (added >= 0) list_.SetCurSel(added);
  UpdateButtons();
}

void CProductListDialog::OnModify() {
  int index = 0;
  std::string key;
  if (!SelectedKey(&index, &key)) return;
  CTabDialog sheet(resources::kProductSheetCaption, this, 0);
  CMeteringPage page(db_, key);
  sheet.AddPage(&page);
  if (sheet.DoModal() != IDOK) return;
  CProduct* product = nullptr;
  if (!db_->Products.Lookup(key.c_str(), product)) return;
  page.WriteBack(product);
  const std::string& renamed = page.description();
  CProduct* other = nullptr;
  if (renamed == key || db_->Products.Lookup(renamed.c_str(), other)) return;
  // Re-keyed without destroying the product: its meters stay with it.
  db_->Products.SetAt(renamed.c_str(), product);
  db_->Products.SetAt(key.c_str(), nullptr);
  db_->Products.RemoveKey(key.c_str());
  list_.DeleteString(static_cast<UINT>(index));
  list_.SetCurSel(list_.AddString(renamed.c_str()));
}

void CProductListDialog::OnDelete() {
  int index = 0;
  std::string key;
  if (!SelectedKey(&index, &key)) return;
  if (AfxMessageBox(resources::kConfirmDeleteProduct, MB_YESNO | MB_DEFBUTTON2) != IDYES) return;
  if (db_->Products.RemoveKey(key.c_str())) list_.DeleteString(static_cast<UINT>(index));
  list_.SetCurSel(0);
  UpdateButtons();
}

}  // namespace tarvelle::dialogs

void CLicenseData::Edit(HWND parent) {
  using namespace tarvelle::dialogs;
  EditorRun run(*this, &CLicenseData::ProductEditor, parent);
  if (run.FocusedOpenEditor()) return;
  run.RefreshIfPeerListNewer();
  CProductListDialog dlg(this, run.owner());
  if (run.Run(dlg) != tarvelle::platform::IDOK) return;
  Save(Name);
  if (Name.IsEmpty() && ReloadNeeded) {
    ReloadNeeded = 0;
    Load(nullptr);
  }
}
