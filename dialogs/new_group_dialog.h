// CNewGroupDialog: asks for the name of a new group (template 5013). OK is
// refused, keeping the dialog open, while the name is empty or already names
// a group of the given map.
//
//   CNewGroupDialog dlg(&working_copy, sheet);
//   if (dlg.DoModal() == IDOK) AddGroup(dlg.name());
#ifndef TARVELLE_DIALOGS_NEW_GROUP_DIALOG_H_
#define TARVELLE_DIALOGS_NEW_GROUP_DIALOG_H_

#include <string>

#include <tarvelle/maps.h>

#include "framework/framework.h"
#include "resources/resource_ids.h"

namespace tarvelle::dialogs {

class CNewGroupDialog : public platform::CDialog {
 public:
  // groups (keyed "#" and name) must outlive the dialog.
  CNewGroupDialog(CMapStringToGroupInfo* groups, platform::CWnd* parent = nullptr);

  // The name typed, after OK.
  const std::string& name() const { return name_; }

 protected:
  // Centres the dialog.
  BOOL OnInitDialog() override;
  void DoDataExchange(platform::CDataExchange* dx) override;
  // Beeps and keeps the dialog open on an empty name (focus in the field)
  // or a name in use (with a message).
  void OnOK() override;

 private:
  platform::CEdit name_field_;
  std::string name_;
  CMapStringToGroupInfo* groups_;
};

}  // namespace tarvelle::dialogs

#endif  // TARVELLE_DIALOGS_NEW_GROUP_DIALOG_H_
