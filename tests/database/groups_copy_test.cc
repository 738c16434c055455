#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <tarvelle/license_data.h>

#include "support/test_platform.h"

namespace {

using tarvelle::testing::TestPlatform;

// "#Staff": members ANN (value 5) and BOB; "#Install": made by agent
// installation, member PC1.
void AddGroups(CMapStringToGroupInfo& groups) {
  CGroup* staff = groups.Add("#Staff");
  staff->Name = "Staff";
  staff->Members.Add("ANN")->Value = 5;
  staff->Members.Add("BOB");
  CGroup* install = groups.Add("#Install");
  install->Name = "Install";
  install->Flags = 1;
  install->Members.Add("PC1");
}

// The groups as "key name flags: member=value ..." lines, sorted.
std::vector<std::string> Describe(const CMapStringToGroupInfo& groups) {
  std::vector<std::string> out;
  CStringDll key, member;
  CGroup* g;
  CGroupUser* u;
  for (POSITION pos = groups.GetStartPosition(); pos != nullptr;) {
    groups.GetNextAssoc(pos, key, g);
    std::vector<std::string> members;
    for (POSITION m = g->Members.GetStartPosition(); m != nullptr;) {
      g->Members.GetNextAssoc(m, member, u);
      members.push_back(std::string(member) + "=" + std::to_string(u->Value));
    }
    std::sort(members.begin(), members.end());
    std::string line =
        std::string(key) + " " + std::string(g->Name) + " " + std::to_string(g->Flags) + ":";
    for (const std::string& s : members) line += " " + s;
    out.push_back(line);
  }
  std::sort(out.begin(), out.end());
  return out;
}

const std::vector<std::string> kExpected = {"#Install Install 1: PC1=0",
                                            "#Staff Staff 0: ANN=5 BOB=0"};

TEST(GroupsCopyTest, GetGroupsReplacesTheTargetWithADeepCopy) {
  TestPlatform tp;
  CLicenseData db;
  AddGroups(db.Groups);
  CMapStringToGroupInfo copy;
  copy.Add("#Old")->Members.Add("X");
  db.GetGroups(copy);
  EXPECT_EQ(Describe(copy), kExpected);

  CGroup* mine = nullptr;
  CGroup* theirs = nullptr;
  ASSERT_TRUE(copy.Lookup("#Staff", mine));
  ASSERT_TRUE(db.Groups.Lookup("#Staff", theirs));
  EXPECT_NE(mine, theirs);
  mine->Name = "Changed";
  mine->Members.RemoveKey("ANN");
  copy.RemoveKey("#Install");
  EXPECT_EQ(Describe(db.Groups), kExpected);
}

TEST(GroupsCopyTest, PutGroupsReplacesGroupsWithADeepCopy) {
  TestPlatform tp;
  CLicenseData db;
  db.Groups.Add("#Old");
  CMapStringToGroupInfo source;
  AddGroups(source);
  db.PutGroups(source);
  EXPECT_EQ(Describe(db.Groups), kExpected);

  CGroup* g = nullptr;
  ASSERT_TRUE(source.Lookup("#Staff", g));
  g->Members.Add("CAROL");
  source.RemoveKey("#Install");
  EXPECT_EQ(Describe(db.Groups), kExpected);

  // Copying the groups onto themselves keeps them.
  db.PutGroups(db.Groups);
  EXPECT_EQ(Describe(db.Groups), kExpected);
}

TEST(GroupsCopyTest, EmptySourceEmptiesTheTarget) {
  TestPlatform tp;
  CLicenseData db;
  CMapStringToGroupInfo copy;
  AddGroups(copy);
  db.GetGroups(copy);
  EXPECT_EQ(copy.GetCount(), 0);
}

}  // namespace
