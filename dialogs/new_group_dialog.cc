#include "dialogs/new_group_dialog.h"
#include "resources/resource_ids.h"

namespace tarvelle::dialogs {

using namespace platform;
namespace control = resources::control;

CNewGroupDialog::CNewGroupDialog(CMapStringToGroupInfo* groups, CWnd* parent)
    : CDialog(resources::kNewGroupDialog, parent), groups_(groups) {}

BOOL CNewGroupDialog::OnInitDialog() {
  CDialog::OnInitDialog();
  CenterWindow();
  return TRUE;
}

void CNewGroupDialog::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Control(dx, control::kGroupNameField, name_field_);
  DDX_Text(dx, control::kGroupNameField, name_);
}

void CNewGroupDialog::OnOK() {
  if (!UpdateData(TRUE)) return;
  if (name_.empty()) {
    MessageBeep(kStandardBeep);
    name_field_.SetFocus();
    return;
  }
  CGroup* existing = nullptr;
  if (groups_->Lookup(("#" + name_).c_str(), existing)) {
    MessageBeep(kStandardBeep);
    std::string text, caption;
    AfxLoadString(resources::kNameInUse, text);
    AfxLoadString(resources::kNameInUseCaption, caption);
    MessageBox(text.c_str(), caption.c_str(), MB_ICONEXCLAMATION | MB_OK);
    return;
  }
  CDialog::OnOK();
}

}  // namespace tarvelle::dialogs
