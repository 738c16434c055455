#include "dialogs/tab_dialog.h"

#include "resources/resource_ids.h"

namespace tarvelle::dialogs {

using namespace platform;
namespace control = resources::control;

int CTabDialog::OnCreate(LPCREATESTRUCT cs) {
  if (CPropertySheet::OnCreate(cs) == -1) return -1;
  CWnd* apply = GetDlgItem(kIdApplyNow);
  CWnd* help = GetDlgItem(kIdHelp);
  if (apply != nullptr) {
    apply->ShowWindow(SW_HIDE);
    if (help != nullptr) {
      CRect r;
      apply->GetWindowRect(&r);
      ScreenToClient(&r);
      help->MoveWindow(&r);
    }
  }
  return 0;
}

void CTabDialog::OnOK() {
  auto* metering = dynamic_cast<CMeteringPageBase*>(GetPage(0));
  if (metering == nullptr) {
    CPropertySheet::OnOK();
    return;
  }
  int result = metering->Validate();
  if (result >= 0) {
    CPropertySheet::OnOK();
    return;
  }
  if (GetActiveIndex() != 0) {
    SetActivePage(0);
    if (CWnd* tabs = GetTabControl()) tabs->SetFocus();
  }
  int field = 0;
  switch (result) {
    case -1:
      field = control::kDescriptionField;
      break;
    case -2:
      field = control::kFileNameField;
      break;
    case -3:
      field = control::kFirstDate;
      break;
    case -4:
      field = control::kSecondDate;
      break;
    default:
      return;
  }
  CWnd* item = metering->GetDlgItem(field);
  if (item == nullptr) return;
  item->SetFocus();
  if (result <= -3) item->SendMessage(EM_SETSEL, 0, -1);
}

}  // namespace tarvelle::dialogs
