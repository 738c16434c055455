// CGroupsPage: the Groups page of the global options (template 5012). The
// administrator creates and removes groups and moves users in and out of the
// selected group. Everything happens on a working copy of the database's
// groups, filled when the page is first shown; WriteBack puts it into the
// database after the sheet's OK.
//
// List entries are "display name<tab>user key", group box entries "name",
// 51 spaces, a tab and the group key ("#" and the name): the text after the
// tab is never shown but names the record.
//
//   CGroupsPage groups(&db);
//   sheet.AddPage(&groups);
//   if (sheet.DoModal() == IDOK) groups.WriteBack();
#ifndef TARVELLE_DIALOGS_GROUPS_PAGE_H_
#define TARVELLE_DIALOGS_GROUPS_PAGE_H_

#include <string>

#include <tarvelle/license_data.h>

#include "dialogs/image_strip.h"
#include "dialogs/owner_draw_entries.h"
#include "framework/framework.h"
#include "resources/resource_ids.h"

namespace tarvelle::dialogs {
inline constexpr DWORD kAgentGroup = 1;  // CGroup::Flags: made by agent installation

class CGroupsPage : public platform::CPropertyPage {
 public:
  // db must outlive the page.
  explicit CGroupsPage(CLicenseData* db);

  // After the sheet's OK: the working copy becomes the database's Groups.
  // Does nothing when the page was never shown.
  void WriteBack();
  bool initialised() const { return initialised_ != 0; }

  // The entry texts of a user and of a group.
  static std::string UserEntry(const CName& name, const char* key);
  static std::string GroupEntry(const char* name, const char* key);

 protected:
  BOOL OnInitDialog() override;
  void DoDataExchange(platform::CDataExchange* dx) override;

 private:
  void FillAllUsers();
  // The group box's selection changed: both lists show it.
  void OnGroupSelected();
  // The key of the selected group; empty without one.
  std::string SelectedKey() const;
  // No group selected, one the working copy lacks, or one made by agent
  // installation: it can be neither removed nor changed.
  bool SelectedIsFixed() const;
  void UpdateButtons();
  void UpdateAdd();
  void UpdateDelete();
  void OnNew();
  void OnRemove();
  // Moves the selected entries of from to to; adding makes them members of
  // the selected group, otherwise they stop being members.
  void Move(CNameListBox& from, CNameListBox& to, bool adding);

  platform::CButton delete_button_;
  platform::CButton add_button_;
  platform::CButton remove_button_;
  CImageStrip list_strip_;  // before the controls that draw with it
  CNameListBox users_;
  CNameListBox members_;
  CImageStrip combo_strip_;
  CGroupComboBox groups_box_;
  CLicenseData* db_;
  CMapStringToGroupInfo working_{10};
  short initialised_ = 0;
};

}  // namespace tarvelle::dialogs

#endif  // TARVELLE_DIALOGS_GROUPS_PAGE_H_
