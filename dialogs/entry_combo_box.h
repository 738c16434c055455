// CEntryComboBox: a drop-down combo box whose typed text joins its list when
// Enter is pressed in it, without ending the dialog (the vendor and owner
// fields of the product editor).
//
//   CEntryComboBox vendor_(this);
//   vendor_.SubclassDlgItem(1011, this);
#ifndef TARVELLE_DIALOGS_ENTRY_COMBO_BOX_H_
#define TARVELLE_DIALOGS_ENTRY_COMBO_BOX_H_

#include <string>

#include "framework/framework.h"

namespace tarvelle::dialogs {

// The index of the entry of box whose text equals text byte for byte (the
// box's own exact search ignores case); CB_ERR when there is none.
int FindEntryExactly(const platform::CComboBox& box, const std::string& text);

class CEntryComboBox : public platform::CComboBox {
 public:
  // dialog: the dialog that owns the control (not owned).
  explicit CEntryComboBox(platform::CWnd* dialog = nullptr) : dialog_(dialog) {}

  // Enter while the combo box has the focus: adds its text to the list when
  // no entry equals it exactly (FindEntryExactly) and selects it; a repeated
  // Enter does
  // nothing. Enter is swallowed either way; every other message goes on.
  BOOL PreTranslateMessage(platform::MSG* msg) override;
  platform::CWnd* dialog() const { return dialog_; }

 private:
  platform::CWnd* dialog_;  // the owning dialog
};

}  // namespace tarvelle::dialogs

#endif  // TARVELLE_DIALOGS_ENTRY_COMBO_BOX_H_
