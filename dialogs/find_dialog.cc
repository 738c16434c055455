#include "dialogs/find_dialog.h"
#include "resources/resource_ids.h"

namespace tarvelle::dialogs {

using namespace platform;
namespace control = resources::control;

CFindDialog::CFindDialog(CWnd* owner) : CDialog(resources::kFindDialog, owner), owner_(owner) {
  MapCommand(control::kFindNextButton, [this] { OnFindNext(); });
  MapCommand(control::kByDescription, [this] { OnField(kSearchDescription); });
  MapCommand(control::kByVendor, [this] { OnField(kSearchVendor); });
  MapCommand(control::kByFileName, [this] { OnField(kSearchFileName); });
  MapCommand(control::kUpButton, [this] { OnDirection(1); });
  MapCommand(control::kDownButton, [this] { OnDirection(0); });
  MapMessage(kSearchDoneMessage, [this](WPARAM, LPARAM) {
    find_next_.EnableWindow(TRUE);
    return LRESULT{0};
  });
}

BOOL CFindDialog::Create() { return CDialog::Create(resources::kFindDialog, owner_); }

BOOL CFindDialog::OnInitDialog() {
  SetWindowPos(nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  BOOL result = CDialog::OnInitDialog();
  CheckButtons();
  return result;
}

void CFindDialog::CheckButtons() {
  CheckRadioButton(control::kUpButton, control::kDownButton,
                   upward_ == 1 ? control::kUpButton : control::kDownButton);
  int field = search_field_ == kSearchVendor     ? control::kByVendor
              : search_field_ == kSearchFileName ? control::kByFileName
                                                 : control::kByDescription;
  CheckRadioButton(control::kByDescription, control::kByVendor, field);
}

void CFindDialog::DoDataExchange(CDataExchange* dx) {
  DDX_Control(dx, control::kFindNextButton, find_next_);
  DDX_Control(dx, control::kFindTextField, text_field_);
  DDX_Text(dx, control::kFindTextField, find_text_);
  DDX_Check(dx, control::kMatchCaseBox, match_case_);
  DDX_Control(dx, control::kUpButton, up_);
  DDX_Control(dx, control::kDownButton, down_);
  DDX_Control(dx, control::kByDescription, by_description_);
  DDX_Control(dx, control::kByVendor, by_vendor_);
  DDX_Control(dx, control::kByFileName, by_file_name_);
}

void CFindDialog::OnField(WORD field) {
  if (search_field_ == field) return;
  search_field_ = field;
  CheckButtons();
}

void CFindDialog::OnDirection(WORD upward) {
  if (upward_ == upward) return;
  upward_ = upward;
  CheckButtons();
}

void CFindDialog::OnFindNext() {
  if (!UpdateData(TRUE)) return;
  if (find_text_.empty()) {
    text_field_.SetFocus();
    AfxMessageBox(resources::kNoFindText);
    return;
  }
  // The direction does not count as a change: the next search then starts
  // one entry away from the current one.
  const WORD match_case = static_cast<WORD>(match_case_ != 0 ? 1 : 0);
  changed_ = (find_text_ != last_text_ || match_case != last_match_case_ ||
              search_field_ != last_search_field_)
                 ? 1
                 : 0;
  last_text_ = find_text_;
  last_match_case_ = match_case;
  last_search_field_ = search_field_;
  last_upward_ = upward_;
  find_next_.EnableWindow(FALSE);
  owner_->PostMessage(kFindNextMessage);
}

void CFindDialog::OnOK() {
  if (find_next_.IsWindowEnabled()) OnFindNext();
}

void CFindDialog::OnCancel() { owner_->PostMessage(kFindClosingMessage); }

}  // namespace tarvelle::dialogs
