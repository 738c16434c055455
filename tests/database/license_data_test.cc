#include <tarvelle/license_data.h>

#include <gtest/gtest.h>

#include "support/test_platform.h"

namespace {

using tarvelle::testing::TestPlatform;

TEST(LicenseDataTest, NewInstanceHasTheDefaults) {
  TestPlatform tp;
  CLicenseData db;
  EXPECT_TRUE(db.Products.IsEmpty());
  EXPECT_TRUE(db.InstallNames.IsEmpty());
  EXPECT_TRUE(db.Groups.IsEmpty());
  EXPECT_TRUE(db.UserNames.IsEmpty());
  EXPECT_TRUE(db.ComputerNames.IsEmpty());
  EXPECT_STREQ(db.Name, "");
  EXPECT_STREQ(db.ProductDir, "");
  EXPECT_STREQ(db.ClientNetworkName, "");
  EXPECT_NE(db.EventMask & (1u << 3), 0u);
  EXPECT_EQ(db.EventMask & ((1u << 8) | (1u << 9)), 0u);
  EXPECT_EQ(db.UnusedDays, 7);
  EXPECT_EQ(db.ReloadNeeded, 0);
  EXPECT_EQ(db.RefCount, 0);
  EXPECT_EQ(db.Next, nullptr);
  EXPECT_EQ(db.ProductEditor, nullptr);
  EXPECT_EQ(db.GlobalEditor, nullptr);
  EXPECT_EQ(db.DictionaryEditor, nullptr);
  EXPECT_EQ(db.ItemSelector, nullptr);
}

TEST(LicenseDataTest, RecordsCreatedByAddHaveTheDefaults) {
  TestPlatform tp;
  CLicenseData db;
  CProduct* p = db.Products.Add("Text Editor");
  EXPECT_STREQ(p->Description, "");
  EXPECT_STREQ(p->FileName, "");
  EXPECT_EQ(p->DateFrom, 0);
  EXPECT_EQ(p->DateTo, 2147483647);
  EXPECT_EQ(p->EventMask, 0u);
  EXPECT_EQ(p->EventOverride, 0u);
  EXPECT_EQ(p->UnusedDays, 7);
  EXPECT_TRUE(p->InUse.IsEmpty());
  EXPECT_TRUE(p->Meters.IsEmpty());
  EXPECT_EQ(p->WorkMeter, nullptr);
  EXPECT_EQ(p->Meter.FineSlot, 0);

  CGroup* g = db.Groups.Add("#Sales");
  EXPECT_STREQ(g->Name, "");
  EXPECT_TRUE(g->Members.IsEmpty());
  EXPECT_EQ(g->Flags, 0u);
  EXPECT_EQ(g->Members.Add("ANN")->Value, 0u);
  CName* n = db.UserNames.Add("ANN");
  EXPECT_STREQ(n->DisplayName, "");
  EXPECT_STREQ(n->GroupName, "");
  EXPECT_STREQ(n->AgentDir, "");
  EXPECT_STREQ(p->InUse.Add("PC1|ANN")->Program, "");
}

TEST(LicenseDataTest, DestroyingTheInstanceDestroysEveryRecord) {
  TestPlatform tp;
  long before = tp.memory.live_blocks();
  {
    CLicenseData db;
    db.Name = "F:\\TARVELLE\\OTHER.PDT";
    CProduct* p = db.Products.Add("Text Editor");
    p->Description = "Text Editor";
    p->FileName = "EDIT.EXE";
    p->InUse.Add("PC1|ANN")->Program = "C:\\EDIT.EXE";
    p->Meters.Add("ANN");
    p->Meters.Add("#Sales");
    CGroup* g = db.Groups.Add("#Sales");
    g->Name = "Sales";
    g->Members.Add("ANN");
    db.UserNames.Add("ANN")->DisplayName = "Ann";
    db.ComputerNames.Add("PC1")->AgentDir = "F:\\TARVELLE\\WSAGENT\\WINAGENT\\PC1";
    db.InstallNames.Add("PC2")->GroupName = "Sales";
    EXPECT_GT(tp.memory.live_blocks(), before);
  }
  EXPECT_EQ(tp.memory.live_blocks(), before);
}

}  // namespace
