// The global options through the driver: the Event Logging page's box and
// day count, the Groups page's groups and members on its working copy, and
// what reaches the database and its definition file on OK and on Cancel.
#include <tarvelle/license_data.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "dialogs/event_logging_page.h"
#include "dialogs/groups_page.h"
#include "dialogs/new_group_dialog.h"
#include "resources/resource_ids.h"
#include "support/dialog_test_helpers.h"

namespace tarvelle::testing {
namespace {

using namespace platform;
namespace control = resources::control;
using namespace dialogs;

constexpr char kDefinitionFile[] = "C:\\GLOBAL.PDT";

// The visible part of every entry (up to the tab), and which are selected.
std::vector<std::string> Shown(const ControlState& c) {
  std::vector<std::string> out;
  for (const ItemState& item : c.items) {
    out.push_back(item.text.substr(0, item.text.find('\t')) + (item.selected ? "*" : ""));
  }
  return out;
}

std::vector<std::string> Members(CLicenseData& db, const char* key) {
  std::vector<std::string> out;
  CGroup* group = nullptr;
  if (!db.Groups.Lookup(key, group)) return {"<no group>"};
  POSITION pos = group->Members.GetStartPosition();
  while (pos != nullptr) {
    CStringDll user;
    CGroupUser* member = nullptr;
    group->Members.GetNextAssoc(pos, user, member);
    out.push_back(static_cast<LPCSTR>(user));
  }
  std::sort(out.begin(), out.end());
  return out;
}

class GlobalOptionsTest : public DialogTest {
 protected:
  GlobalOptionsTest() {
    db_.Name = kDefinitionFile;
    db_.EventMask = 0x308;  // not used, started and closed
    db_.UnusedDays = 7;
    for (auto [key, name] : {std::pair{"ANN", "Ann"}, {"BOB", "Bob"}, {"CAROL", "Carol"}}) {
      db_.UserNames.Add(key)->DisplayName = name;
    }
    CGroup* staff = db_.Groups.Add("#STAFF");
    staff->Name = "STAFF";
    staff->Members.Add("ANN");
    staff->Members.Add("GONE");  // no longer reported by any agent
    CGroup* agents = db_.Groups.Add("#AGENTS");
    agents->Name = "AGENTS";
    agents->Flags = kAgentGroup;
    agents->Members.Add("BOB");
    staff_ = staff;
  }

  void Open() {
    driver().Start([this] { db_.EditGlobal(nullptr); });
    ASSERT_NE(driver().FindDialog(DialogDriver::kSheet), nullptr);
  }
  bool Finish(int button) {
    return driver().Click(DialogDriver::kSheet, button) && driver().Join();
  }
  const ControlState& Events(int id) { return driver().Control(resources::kEventLoggingPage, id); }
  const ControlState& Groups(int id) { return driver().Control(resources::kGroupsPage, id); }
  bool SelectGroup(const std::string& name) {
    const ControlState& box = Groups(control::kGroupsBox);
    for (size_t i = 0; i < box.items.size(); ++i) {
      if (box.items[i].text.rfind(name + " ", 0) == 0) {
        return driver().ClickItem(resources::kGroupsPage, control::kGroupsBox, static_cast<int>(i));
      }
    }
    ADD_FAILURE() << "no group " << name;
    return false;
  }
  // The definition file as saved, or null.
  CLicenseData* Saved() {
    saved_ = CLicenseData::GetStatic(kDefinitionFile);
    return saved_;
  }
  ~GlobalOptionsTest() override { CLicenseData::FreeStatic(saved_); }

  CLicenseData db_;
  CGroup* staff_;
  CLicenseData* saved_ = nullptr;
};

TEST_F(GlobalOptionsTest, EventLoggingPageWritesTheBoxAndTheDays) {
  struct Case {
    const char* what;
    DWORD mask;
    bool click_box;
    const char* days;  // typed over the field, or null
    DWORD want_mask;
    WORD want_days;
  } cases[] = {
      {"unchecked keeps the days and clears every switch", 0x308, true, nullptr, 0, 7},
      {"checked with new days; start and close switched off", 0x300, true, "45", 0x008, 45},
      {"largest day count", 0x008, false, "65535", 0x008, 65535},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    db_.EventMask = c.mask;
    db_.UnusedDays = 7;
    Open();
    const bool checked = (c.mask & kNotUsedEvent) != 0;
    EXPECT_EQ(Events(control::kNotUsedBox).check, checked ? 1 : 0);
    EXPECT_EQ(Events(control::kDaysField).text, "7");
    EXPECT_EQ(Events(control::kDaysField).enabled, checked);
    if (c.click_box) {
      ASSERT_TRUE(driver().Click(resources::kEventLoggingPage, control::kNotUsedBox));
      EXPECT_EQ(Events(control::kDaysField).enabled, !checked);
    }
    if (c.days != nullptr) {
      ASSERT_TRUE(driver().SetText(resources::kEventLoggingPage, control::kDaysField, c.days));
    }
    ASSERT_TRUE(Finish(IDOK));
    EXPECT_EQ(db_.EventMask, c.want_mask);
    EXPECT_EQ(db_.UnusedDays, c.want_days);
    ASSERT_NE(Saved(), nullptr);
    EXPECT_EQ(saved_->EventMask, c.want_mask);
    EXPECT_EQ(saved_->UnusedDays, c.want_days);
    CLicenseData::FreeStatic(saved_);
    saved_ = nullptr;
  }
}

TEST_F(GlobalOptionsTest, BadDayCountsKeepTheSheetOpen) {
  struct Case {
    const char* days;
    const char* message;
  } cases[] = {
      {"0", "Please enter an integer between 1 and 65535."},
      {"65536", "Please enter an integer between 1 and 65535."},
      {"12x", "Please enter an integer."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.days);
    Open();
    ASSERT_TRUE(driver().SetText(resources::kEventLoggingPage, control::kDaysField, c.days));
    // Refused even with the box unchecked and the field disabled.
    ASSERT_TRUE(driver().Click(resources::kEventLoggingPage, control::kNotUsedBox));
    ASSERT_TRUE(driver().Click(DialogDriver::kSheet, IDOK));
    ASSERT_TRUE(driver().Answer(c.message, IDOK));
    ASSERT_NE(driver().FindDialog(DialogDriver::kSheet), nullptr);
    ASSERT_TRUE(driver().SelectTab(1));  // nor can the page be left
    ASSERT_TRUE(driver().Answer(c.message, IDOK));
    EXPECT_EQ(driver().Control(DialogDriver::kSheet, kIdTabControl).cur_tab, 0);
    EXPECT_TRUE(Events(control::kDaysField).focused);
    ASSERT_TRUE(Finish(IDCANCEL));
    EXPECT_EQ(db_.EventMask, 0x308u);
    EXPECT_EQ(db_.UnusedDays, 7);
  }
  EXPECT_EQ(Saved(), nullptr);
}

TEST_F(GlobalOptionsTest, GroupsShowMembersAndFixedGroupsCannotChange) {
  Open();
  ASSERT_TRUE(driver().SelectTab(1));
  const ControlState& box = Groups(control::kGroupsBox);
  ASSERT_EQ(box.items.size(), 2u);
  EXPECT_EQ(box.items[0].text, "AGENTS" + std::string(51, ' ') + "\t#AGENTS");
  EXPECT_EQ(box.cur_sel, 0);
  EXPECT_EQ(Groups(control::kUsersList).tab_stops, std::vector<int>{128});
  // The agents' group, first and selected: nothing can be changed.
  EXPECT_EQ(Shown(Groups(control::kMembersList)), (std::vector<std::string>{"Bob"}));
  ASSERT_TRUE(driver().ClickItem(resources::kGroupsPage, control::kUsersList, 0));
  ASSERT_TRUE(driver().ClickItem(resources::kGroupsPage, control::kMembersList, 0));
  for (int button :
       {control::kRemoveGroupButton, control::kAddMemberButton, control::kDeleteMemberButton}) {
    EXPECT_FALSE(Groups(button).enabled) << button;
  }
  ASSERT_TRUE(SelectGroup("STAFF"));
  // GONE is a member that no list shows.
  EXPECT_EQ(Shown(Groups(control::kUsersList)), (std::vector<std::string>{"Bob", "Carol"}));
  EXPECT_EQ(Shown(Groups(control::kMembersList)), (std::vector<std::string>{"Ann"}));
  EXPECT_TRUE(Groups(control::kRemoveGroupButton).enabled);
  EXPECT_FALSE(Groups(control::kAddMemberButton).enabled);
  EXPECT_FALSE(Groups(control::kDeleteMemberButton).enabled);
  ASSERT_TRUE(driver().ClickItem(resources::kGroupsPage, control::kUsersList, 1));
  EXPECT_TRUE(Groups(control::kAddMemberButton).enabled);
  EXPECT_FALSE(Groups(control::kDeleteMemberButton).enabled);

  // Add>> and <<Delete move entries and change the members.
  ASSERT_TRUE(
      driver().ClickItem(resources::kGroupsPage, control::kUsersList, 0, InputEvent::kControl));
  ASSERT_TRUE(driver().Click(resources::kGroupsPage, control::kAddMemberButton));
  EXPECT_EQ(Shown(Groups(control::kUsersList)), std::vector<std::string>{});
  EXPECT_EQ(Shown(Groups(control::kMembersList)),
            (std::vector<std::string>{"Ann", "Bob", "Carol"}));
  EXPECT_FALSE(Groups(control::kAddMemberButton).enabled);
  ASSERT_TRUE(driver().ClickItem(resources::kGroupsPage, control::kMembersList, 0));
  EXPECT_TRUE(Groups(control::kDeleteMemberButton).enabled);
  ASSERT_TRUE(driver().Click(resources::kGroupsPage, control::kDeleteMemberButton));
  EXPECT_EQ(Shown(Groups(control::kUsersList)), (std::vector<std::string>{"Ann"}));
  EXPECT_EQ(Shown(Groups(control::kMembersList)), (std::vector<std::string>{"Bob*", "Carol"}));
  EXPECT_TRUE(Groups(control::kDeleteMemberButton).enabled);

  ASSERT_TRUE(Finish(IDOK));
  EXPECT_EQ(Members(db_, "#STAFF"), (std::vector<std::string>{"BOB", "CAROL", "GONE"}));
  EXPECT_EQ(Members(db_, "#AGENTS"), (std::vector<std::string>{"BOB"}));
  ASSERT_NE(Saved(), nullptr);
  EXPECT_EQ(Members(*saved_, "#STAFF"), (std::vector<std::string>{"BOB", "CAROL", "GONE"}));
}

TEST_F(GlobalOptionsTest, NewGroupNeedsAnUnusedName) {
  Open();
  ASSERT_TRUE(driver().SelectTab(1));
  ASSERT_TRUE(driver().Click(resources::kGroupsPage, control::kNewGroupButton));
  const WindowState& dlg = driver().Dialog(resources::kNewGroupDialog);
  EXPECT_EQ(dlg.owner, driver().Dialog(DialogDriver::kSheet).hwnd);
  // Empty: a beep, the focus in the field.
  ASSERT_TRUE(driver().Click(resources::kNewGroupDialog, IDOK));
  EXPECT_EQ(driver().beeps(), std::vector<UINT>{kStandardBeep});
  EXPECT_TRUE(driver().Control(resources::kNewGroupDialog, control::kGroupNameField).focused);
  // The name of a group in the working copy.
  ASSERT_TRUE(driver().SetText(resources::kNewGroupDialog, control::kGroupNameField, "STAFF"));
  ASSERT_TRUE(driver().Click(resources::kNewGroupDialog, IDOK));
  ASSERT_TRUE(driver().Answer(
      "The name you have entered matches another name already in use. Please use a unique name.",
      IDOK));
  EXPECT_EQ(driver().boxes().back().caption, "Name in Use");
  EXPECT_EQ(driver().boxes().back().type, MB_ICONEXCLAMATION | MB_OK);
  EXPECT_EQ(driver().beeps().size(), 2u);
  ASSERT_NE(driver().FindDialog(resources::kNewGroupDialog), nullptr);

  ASSERT_TRUE(driver().SetText(resources::kNewGroupDialog, control::kGroupNameField, "Sales"));
  ASSERT_TRUE(driver().Click(resources::kNewGroupDialog, IDOK));
  EXPECT_EQ(driver().FindDialog(resources::kNewGroupDialog), nullptr);
  const ControlState& box = Groups(control::kGroupsBox);
  ASSERT_EQ(box.items.size(), 3u);
  EXPECT_EQ(box.items[static_cast<size_t>(box.cur_sel)].text,
            "Sales" + std::string(51, ' ') + "\t#Sales");
  EXPECT_EQ(Shown(Groups(control::kUsersList)), (std::vector<std::string>{"Ann", "Bob", "Carol"}));
  EXPECT_EQ(Shown(Groups(control::kMembersList)), std::vector<std::string>{});
  EXPECT_TRUE(Groups(control::kRemoveGroupButton).enabled);
  ASSERT_TRUE(driver().ClickItem(resources::kGroupsPage, control::kUsersList, 1));
  ASSERT_TRUE(driver().Click(resources::kGroupsPage, control::kAddMemberButton));
  ASSERT_TRUE(Finish(IDOK));

  EXPECT_EQ(Members(db_, "#Sales"), (std::vector<std::string>{"BOB"}));
  ASSERT_NE(Saved(), nullptr);
  CGroup* sales = nullptr;
  ASSERT_TRUE(saved_->Groups.Lookup("#Sales", sales));
  EXPECT_EQ(std::string(sales->Name), "Sales");
  EXPECT_EQ(sales->Flags, 0u);
  EXPECT_EQ(Members(*saved_, "#Sales"), (std::vector<std::string>{"BOB"}));
  EXPECT_EQ(Members(*saved_, "#STAFF"), (std::vector<std::string>{"ANN", "GONE"}));
}

TEST_F(GlobalOptionsTest, RemoveAsksFirst) {
  Open();
  ASSERT_TRUE(driver().SelectTab(1));
  ASSERT_TRUE(SelectGroup("STAFF"));
  for (int answer : {IDNO, IDYES}) {
    ASSERT_TRUE(driver().Click(resources::kGroupsPage, control::kRemoveGroupButton));
    ASSERT_TRUE(driver().Answer("Are you sure you want to remove the selected group ?", answer));
  }
  const MessageBoxRecord asked = driver().boxes().back();
  EXPECT_EQ(asked.caption, "Are You Sure ?");
  EXPECT_EQ(asked.type, MB_ICONQUESTION | MB_YESNO | MB_DEFBUTTON2);
  // The first remaining group is selected and shown.
  const ControlState& box = Groups(control::kGroupsBox);
  ASSERT_EQ(box.items.size(), 1u);
  EXPECT_EQ(box.cur_sel, 0);
  EXPECT_EQ(Shown(Groups(control::kMembersList)), (std::vector<std::string>{"Bob"}));
  EXPECT_FALSE(Groups(control::kRemoveGroupButton).enabled);
  ASSERT_TRUE(Finish(IDOK));
  EXPECT_EQ(Members(db_, "#STAFF"), std::vector<std::string>{"<no group>"});
  EXPECT_EQ(Members(db_, "#AGENTS"), (std::vector<std::string>{"BOB"}));
}

TEST_F(GlobalOptionsTest, WhatReachesTheDatabase) {
  // OK without showing the Groups page leaves Groups as it was: the very
  // same records, not a copy.
  Open();
  ASSERT_TRUE(Finish(IDOK));
  CGroup* now = nullptr;
  ASSERT_TRUE(db_.Groups.Lookup("#STAFF", now));
  EXPECT_EQ(now, staff_);
  ASSERT_NE(Saved(), nullptr);
  EXPECT_EQ(saved_->Groups.GetCount(), 2);
  CLicenseData::FreeStatic(saved_);
  saved_ = nullptr;

  // After showing it, OK writes the copy back even without changes.
  Open();
  ASSERT_TRUE(driver().SelectTab(1));
  ASSERT_TRUE(Finish(IDOK));
  ASSERT_TRUE(db_.Groups.Lookup("#STAFF", now));
  EXPECT_NE(now, staff_);
  EXPECT_EQ(Members(db_, "#STAFF"), (std::vector<std::string>{"ANN", "GONE"}));
  staff_ = now;

  // Cancel after changes on both pages changes nothing.
  ASSERT_TRUE(tp_.mem_fs.Delete(kDefinitionFile).ok());
  const DWORD mask = db_.EventMask;
  Open();
  ASSERT_TRUE(driver().Click(resources::kEventLoggingPage, control::kNotUsedBox));
  ASSERT_TRUE(driver().SelectTab(1));
  ASSERT_TRUE(SelectGroup("STAFF"));
  ASSERT_TRUE(driver().ClickItem(resources::kGroupsPage, control::kUsersList, 0));
  ASSERT_TRUE(driver().Click(resources::kGroupsPage, control::kAddMemberButton));
  ASSERT_TRUE(driver().Click(resources::kGroupsPage, control::kRemoveGroupButton));
  ASSERT_TRUE(driver().Answer(IDYES));
  ASSERT_TRUE(Finish(IDCANCEL));
  EXPECT_EQ(db_.EventMask, mask);
  ASSERT_TRUE(db_.Groups.Lookup("#STAFF", now));
  EXPECT_EQ(now, staff_);
  EXPECT_EQ(Members(db_, "#STAFF"), (std::vector<std::string>{"ANN", "GONE"}));
  EXPECT_EQ(Saved(), nullptr);
}

TEST_F(GlobalOptionsTest, RefreshesFirstWhenThePeerListIsNewer) {
  tp_.mem_fs.MakeDirectory("F:\\TARVELLE");
  tp_.WriteFile("F:\\TARVELLE\\PEER.LST", "PC-1\n");
  ASSERT_TRUE(tp_.mem_fs.SetModificationTime("F:\\TARVELLE\\PEER.LST", 5001).ok());
  db_.ProductDir = "F:\\TARVELLE";
  db_.RefreshTime = 5000;
  Open();
  ASSERT_TRUE(Finish(IDCANCEL));
  EXPECT_EQ(db_.RefreshTime, tp_.clock.Now());
}

}  // namespace
}  // namespace tarvelle::testing
