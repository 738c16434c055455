// CEventLoggingPage: the Event Logging page of the global options (template
// 5011). Whether, and after how many days without use, a product-not-used
// event is reported. The page works on its own members; WriteBack moves them
// into the database after the sheet's OK.
//
//   CEventLoggingPage events(&db);
//   sheet.AddPage(&events);
//   if (sheet.DoModal() == IDOK) events.WriteBack();
#ifndef TARVELLE_DIALOGS_EVENT_LOGGING_PAGE_H_
#define TARVELLE_DIALOGS_EVENT_LOGGING_PAGE_H_

#include <tarvelle/license_data.h>

#include "framework/framework.h"
#include "resources/resource_ids.h"

namespace tarvelle::dialogs {
inline constexpr DWORD kNotUsedEvent = 1u << 3;  // EventMask bit of the not-used event

class CEventLoggingPage : public platform::CPropertyPage {
 public:
  // db must outlive the page.
  explicit CEventLoggingPage(CLicenseData* db);

  // After the sheet's OK: bit 3 of EventMask from the box, UnusedDays from
  // the field. Does nothing when the page was never shown.
  void WriteBack();
  bool initialised() const { return initialised_ != 0; }

 protected:
  BOOL OnInitDialog() override;
  // The field as an unsigned decimal between 1 and 65535, whether or not the
  // box is checked.
  void DoDataExchange(platform::CDataExchange* dx) override;

 private:
  void OnNotUsedClicked();

  platform::CButton not_used_box_;
  platform::CEdit days_field_;
  int box_state_ = 0;  // 0 or 1
  WORD days_ = 0;
  CLicenseData* db_;
  short initialised_ = 0;
};

}  // namespace tarvelle::dialogs

#endif  // TARVELLE_DIALOGS_EVENT_LOGGING_PAGE_H_
