// CTabDialog: the property sheet of the product editor and of the global
// options. It shows OK, Cancel and Help (in the place of the hidden Apply
// button), and before OK lets a Metering page as its first page check its
// fields, keeping the sheet open on the offending one.
//
//   CTabDialog sheet(150, parent);
//   sheet.AddPage(&metering);
//   sheet.AddPage(&groups);
//   if (sheet.DoModal() == IDOK) ...
#ifndef TARVELLE_DIALOGS_TAB_DIALOG_H_
#define TARVELLE_DIALOGS_TAB_DIALOG_H_

#include "framework/framework.h"

namespace tarvelle::dialogs {

// The base of the product editor's Metering page: the page the sheet asks
// before OK.
class CMeteringPageBase : public platform::CPropertyPage {
 public:
  using CPropertyPage::CPropertyPage;
  // Checks the page's fields, showing its own message on failure. Returns 0
  // or more when they are valid; -1 the description, -2 the file name, -3
  // the first date, -4 the second date is wrong.
  virtual int Validate() = 0;
};

class CTabDialog : public platform::CPropertySheet {
 public:
  // select_page: the page shown first (always 0 in this library).
  CTabDialog(UINT caption_id, platform::CWnd* parent = nullptr, UINT select_page = 0)
      : CPropertySheet(caption_id, parent, select_page) {}
  CTabDialog(const char* caption, platform::CWnd* parent = nullptr, UINT select_page = 0)
      : CPropertySheet(caption, parent, select_page) {}

 protected:
  // The sheet's window, then Apply hidden and Help moved to its place.
  int OnCreate(platform::LPCREATESTRUCT cs) override;
  // With a Metering page first: OK only once it validates; otherwise the
  // first page is shown with the offending field focused.
  void OnOK() override;
};

}  // namespace tarvelle::dialogs

#endif  // TARVELLE_DIALOGS_TAB_DIALOG_H_
