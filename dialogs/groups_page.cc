#include "dialogs/groups_page.h"

#include <algorithm>
#include <vector>

#include "dialogs/new_group_dialog.h"
#include "resources/resource_ids.h"

namespace tarvelle::dialogs {

using namespace platform;
namespace control = resources::control;

namespace {

constexpr int kListTabStop = 128;  // dialog template units
constexpr int kGroupNamePadding = 51;

// The part of an entry after its first tab; empty when it has none.
std::string KeyOf(const std::string& entry) {
  size_t tab = entry.find('\t');
  return tab == std::string::npos ? std::string() : entry.substr(tab + 1);
}

// The entry whose text is exactly text (the list's own search ignores
// case, and keys do not); LB_ERR when there is none.
int FindExact(const CListBox& list, const std::string& text) {
  const int count = list.GetCount();
  for (int i = 0; i < count; ++i) {
    std::string entry;
    list.GetText(i, entry);
    if (entry == text) return i;
  }
  return LB_ERR;
}

}  // namespace

CGroupsPage::CGroupsPage(CLicenseData* db) : CPropertyPage(resources::kGroupsPage), db_(db) {
  MapNotify(control::kGroupsBox, CBN_SELCHANGE, [this] { OnGroupSelected(); });
  MapCommand(control::kNewGroupButton, [this] { OnNew(); });
  MapCommand(control::kRemoveGroupButton, [this] { OnRemove(); });
  MapCommand(control::kAddMemberButton, [this] { Move(users_, members_, true); });
  MapCommand(control::kDeleteMemberButton, [this] { Move(members_, users_, false); });
  MapNotify(control::kUsersList, LBN_SELCHANGE, [this] { UpdateAdd(); });
  MapNotify(control::kMembersList, LBN_SELCHANGE, [this] { UpdateDelete(); });
}

std::string CGroupsPage::UserEntry(const CName& name, const char* key) {
  return std::string(static_cast<LPCSTR>(name.DisplayName)) + '\t' + key;
}

std::string CGroupsPage::GroupEntry(const char* name, const char* key) {
  return std::string(name) + std::string(kGroupNamePadding, ' ') + '\t' + key;
}

void CGroupsPage::DoDataExchange(CDataExchange* dx) {
  CPropertyPage::DoDataExchange(dx);
  DDX_Control(dx, control::kDeleteMemberButton, delete_button_);
  DDX_Control(dx, control::kAddMemberButton, add_button_);
  DDX_Control(dx, control::kRemoveGroupButton, remove_button_);
}

BOOL CGroupsPage::OnInitDialog() {
  CPropertyPage::OnInitDialog();
  users_.SetImageStrip(&list_strip_);
  users_.SubclassDlgItem(control::kUsersList, this);
  users_.Remeasure();
  members_.SetImageStrip(&list_strip_);
  members_.SubclassDlgItem(control::kMembersList, this);
  members_.Remeasure();
  groups_box_.SetImageStrip(&combo_strip_);
  groups_box_.SubclassDlgItem(control::kGroupsBox, this);
  groups_box_.Remeasure();

  db_->GetGroups(working_);
  initialised_ = 1;
  users_.SetTabStops(1, &kListTabStop);
  members_.SetTabStops(1, &kListTabStop);

  POSITION pos = working_.GetStartPosition();
  while (pos != nullptr) {
    CStringDll key;
    CGroup* group = nullptr;
    working_.GetNextAssoc(pos, key, group);
    groups_box_.AddString(GroupEntry(group->Name, key).c_str());
  }
  if (!working_.IsEmpty()) {
    groups_box_.SetCurSel(0);
    OnGroupSelected();
  } else {
    FillAllUsers();
  }
  UpdateButtons();
  return TRUE;
}

void CGroupsPage::FillAllUsers() {
  POSITION pos = db_->UserNames.GetStartPosition();
  while (pos != nullptr) {
    CStringDll key;
    CName* name = nullptr;
    db_->UserNames.GetNextAssoc(pos, key, name);
    int at = users_.AddString(UserEntry(*name, key).c_str());
    if (at >= 0) users_.SetItemData(at, 0);
  }
}

void CGroupsPage::OnGroupSelected() {
  users_.ResetContent();
  FillAllUsers();
  if (groups_box_.GetCurSel() == CB_ERR) return;
  members_.ResetContent();
  CGroup* group = nullptr;
  if (working_.Lookup(SelectedKey().c_str(), group)) {
    POSITION pos = group->Members.GetStartPosition();
    while (pos != nullptr) {
      CStringDll key;
      CGroupUser* member = nullptr;
      group->Members.GetNextAssoc(pos, key, member);
      CName* name = nullptr;
      // A member the agents no longer report is not shown, but stays.
      if (!db_->UserNames.Lookup(key, name)) continue;
      std::string entry = UserEntry(*name, key);
      members_.AddString(entry.c_str());
      int at = FindExact(users_, entry);
      if (at != LB_ERR) users_.DeleteString(static_cast<UINT>(at));
    }
  }
  UpdateButtons();
}

std::string CGroupsPage::SelectedKey() const {
  int sel = groups_box_.GetCurSel();
  if (sel == CB_ERR) return std::string();
  std::string entry;
  groups_box_.GetLBText(sel, entry);
  return KeyOf(entry);
}

bool CGroupsPage::SelectedIsFixed() const {
  if (groups_box_.GetCurSel() == CB_ERR) return true;
  CGroup* group = nullptr;
  if (!working_.Lookup(SelectedKey().c_str(), group)) return true;
  return (group->Flags & kAgentGroup) != 0;
}

void CGroupsPage::UpdateButtons() {
  remove_button_.EnableWindow(!SelectedIsFixed());
  UpdateAdd();
  UpdateDelete();
}

void CGroupsPage::UpdateAdd() {
  add_button_.EnableWindow(!SelectedIsFixed() && users_.GetSelCount() > 0);
}

void CGroupsPage::UpdateDelete() {
  delete_button_.EnableWindow(!SelectedIsFixed() && members_.GetSelCount() > 0);
}

void CGroupsPage::OnNew() {
  CNewGroupDialog dlg(&working_, GetSheet());
  if (dlg.DoModal() != IDOK) return;
  const std::string key = "#" + dlg.name();
  CGroup* group = working_.Add(key.c_str());
  group->Name = dlg.name().c_str();
  group->Flags = 0;
  int at = groups_box_.AddString(GroupEntry(dlg.name().c_str(), key.c_str()).c_str());
  groups_box_.SetCurSel(at);
  OnGroupSelected();
  UpdateButtons();
}

void CGroupsPage::OnRemove() {
  const int sel = groups_box_.GetCurSel();
  if (sel == CB_ERR) {
    MessageBeep(kStandardBeep);
    return;
  }
  std::string question, caption;
  AfxLoadString(resources::kRemoveGroupQuestion, question);
  AfxLoadString(resources::kAreYouSure, caption);
  if (MessageBox(question.c_str(), caption.c_str(), MB_ICONQUESTION | MB_YESNO | MB_DEFBUTTON2) !=
      IDYES) {
    return;
  }
  const std::string key = SelectedKey();
  CGroup* group = nullptr;
  if (working_.Lookup(key.c_str(), group)) {
    working_.RemoveKey(key.c_str());
    groups_box_.DeleteString(static_cast<UINT>(sel));
    members_.ResetContent();
  }
  groups_box_.SetCurSel(0);
  OnGroupSelected();
  UpdateButtons();
}

void CGroupsPage::Move(CNameListBox& from, CNameListBox& to, bool adding) {
  std::vector<int> picked(static_cast<size_t>(std::max(from.GetSelCount(), 0)));
  if (!picked.empty()) {
    picked.resize(
        static_cast<size_t>(from.GetSelItems(static_cast<int>(picked.size()), picked.data())));
  }
  CGroup* group = nullptr;
  working_.Lookup(SelectedKey().c_str(), group);
  std::vector<std::string> texts;
  for (int index : picked) {
    std::string entry;
    from.GetText(index, entry);
    to.AddString(entry.c_str());
    const std::string user = KeyOf(entry);
    if (group != nullptr) {
      if (adding) {
        group->Members.Add(user.c_str());  // a new member has Value 0
      } else {
        group->Members.RemoveKey(user.c_str());
      }
    }
    texts.push_back(std::move(entry));
  }
  for (const std::string& entry : texts) {
    int at = FindExact(from, entry);
    if (at != LB_ERR) from.DeleteString(static_cast<UINT>(at));
  }
  if (from.GetCount() > 0) from.SetSel(0, TRUE);
  if (adding) {
    UpdateAdd();
  } else {
    UpdateDelete();
  }
}

void CGroupsPage::WriteBack() {
  if (initialised_) db_->PutGroups(working_);
}

}  // namespace tarvelle::dialogs
