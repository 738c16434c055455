#include "dialogs/event_logging_page.h"
#include "resources/resource_ids.h"

namespace tarvelle::dialogs {

using namespace platform;
namespace control = resources::control;

CEventLoggingPage::CEventLoggingPage(CLicenseData* db)
    : CPropertyPage(resources::kEventLoggingPage), db_(db) {
  MapCommand(control::kNotUsedBox, [this] { OnNotUsedClicked(); });
}

BOOL CEventLoggingPage::OnInitDialog() {
  CPropertyPage::OnInitDialog();
  box_state_ = (db_->EventMask & kNotUsedEvent) != 0 ? 1 : 0;
  days_ = db_->UnusedDays;
  UpdateData(FALSE);
  days_field_.EnableWindow(box_state_ != 0);
  initialised_ = 1;
  return TRUE;
}

void CEventLoggingPage::DoDataExchange(CDataExchange* dx) {
  CPropertyPage::DoDataExchange(dx);
  DDX_Control(dx, control::kNotUsedBox, not_used_box_);
  DDX_Control(dx, control::kDaysField, days_field_);
  DDX_Check(dx, control::kNotUsedBox, box_state_);
  // Read wider than the member, so that 65536 and above get the range
  // message rather than the one for text that is not a number.
  UINT days = days_;
  DDX_Text(dx, control::kDaysField, days);
  DDV_MinMaxUInt(dx, days, 1, 65535);
  if (dx->m_bSaveAndValidate) days_ = static_cast<WORD>(days);
}

void CEventLoggingPage::OnNotUsedClicked() {
  days_field_.EnableWindow(not_used_box_.GetCheck() == BST_CHECKED);
}

void CEventLoggingPage::WriteBack() {
  if (!initialised_) return;
  // The page writes the whole global mask: afterwards only the not-used
  // switch can be on (start and close are off, as by default).
  db_->EventMask = box_state_ != 0 ? kNotUsedEvent : 0;
  db_->UnusedDays = days_;
}

}  // namespace tarvelle::dialogs
