// The memory file system's crash simulation: what survives is exactly what
// Sync and SyncDirectory made durable.
#include "platform/testing/mem_file_system.h"

#include <gtest/gtest.h>

#include "platform/testing/manual_clock.h"
#include "support/file_system_helpers.h"

namespace tarvelle::platform {
namespace {

using testing::ListNames;
using testing::ReadWhole;
using testing::WriteWhole;
using Names = std::vector<std::string>;

class MemCrashTest : public ::testing::Test {
 protected:
  MemCrashTest() : fs_("CF", &clock_) {
    fs_.MakeDirectory("C:\\D");
    fs_.SyncDirectory("C:\\");
  }

  // Writes path and makes both its content and its entry durable.
  void WriteDurable(const std::string& path, const std::string& content) {
    std::unique_ptr<File> f;
    ASSERT_TRUE(fs_.Open(path, OpenOptions::CreateWrite(), &f).ok());
    ASSERT_TRUE(f->Write(content.data(), content.size()).ok());
    ASSERT_TRUE(f->Sync().ok());
    ASSERT_TRUE(f->Close().ok());
    std::string abs;
    fs_.Absolute(path + "\\..", &abs);
    ASSERT_TRUE(fs_.SyncDirectory(abs).ok());
  }

  ManualClock clock_{5000};
  MemFileSystem fs_;
};

TEST_F(MemCrashTest, FilesFallBackToTheirLastSync) {
  WriteDurable("C:\\D\\A.DAT", "synced");
  clock_.Advance(100);
  std::unique_ptr<File> f;
  ASSERT_TRUE(fs_.Open("C:\\D\\A.DAT", {Access::kWrite, Share::kDenyNone, false, false}, &f).ok());
  ASSERT_TRUE(f->Write("unsynced, and longer", 20).ok());
  f->Close();
  ASSERT_TRUE(WriteWhole(&fs_, "C:\\D\\A.DAT", "truncated, never synced").ok());
  fs_.SimulateCrash();
  EXPECT_EQ("synced", ReadWhole(&fs_, "C:\\D\\A.DAT"));
  FileStatus st;
  ASSERT_TRUE(fs_.GetStatus("C:\\D\\A.DAT", &st).ok());
  EXPECT_EQ(5000, st.mtime);
}

TEST_F(MemCrashTest, EntriesFallBackToTheirDirectorysLastSync) {
  WriteDurable("C:\\D\\KEPT.DAT", "kept");
  WriteDurable("C:\\D\\MOVED.DAT", "moved");
  WriteDurable("C:\\D\\GONE.DAT", "gone");
  // Created and synced, but its directory entry never was.
  std::unique_ptr<File> f;
  ASSERT_TRUE(fs_.Open("C:\\D\\NEW.DAT", OpenOptions::CreateWrite(), &f).ok());
  f->Write("new", 3);
  f->Sync();
  f->Close();
  ASSERT_TRUE(fs_.Rename("C:\\D\\MOVED.DAT", "C:\\D\\RENAMED.DAT").ok());
  ASSERT_TRUE(fs_.Delete("C:\\D\\GONE.DAT").ok());
  ASSERT_TRUE(fs_.MakeDirectory("C:\\D\\SUB").ok());
  ASSERT_TRUE(WriteWhole(&fs_, "C:\\D\\SUB\\IN.DAT", "in").ok());
  ASSERT_TRUE(fs_.SyncDirectory("C:\\D\\SUB").ok());  // its parent never synced

  fs_.SimulateCrash();
  EXPECT_EQ((Names{"GONE.DAT", "KEPT.DAT", "MOVED.DAT"}), ListNames(&fs_, "C:\\D\\*.*", 0xFF));
  EXPECT_EQ("gone", ReadWhole(&fs_, "C:\\D\\GONE.DAT"));
  EXPECT_EQ("moved", ReadWhole(&fs_, "C:\\D\\MOVED.DAT"));
}

TEST_F(MemCrashTest, SyncedEntriesSurvive) {
  WriteDurable("C:\\D\\A.DAT", "a");
  ASSERT_TRUE(fs_.Rename("C:\\D\\A.DAT", "C:\\D\\B.DAT").ok());
  ASSERT_TRUE(fs_.MakeDirectory("F:\\NEW").ok());
  ASSERT_TRUE(fs_.SyncDirectory("C:\\D").ok());
  ASSERT_TRUE(fs_.SyncDirectory("F:\\").ok());
  fs_.SimulateCrash();
  EXPECT_EQ((Names{"B.DAT"}), ListNames(&fs_, "C:\\D\\*.*"));
  EXPECT_EQ("a", ReadWhole(&fs_, "C:\\D\\B.DAT"));
  EXPECT_EQ((Names{"NEW"}), ListNames(&fs_, "F:\\*.*", kAttrDirectory));
}

TEST_F(MemCrashTest, AFileInTwoSyncedPlacesBecomesTwoFiles) {
  WriteDurable("C:\\D\\A.DAT", "a");
  ASSERT_TRUE(fs_.Rename("C:\\D\\A.DAT", "C:\\B.DAT").ok());
  ASSERT_TRUE(fs_.SyncDirectory("C:\\").ok());  // the old entry in C:\D stays durable
  fs_.SimulateCrash();
  ASSERT_TRUE(WriteWhole(&fs_, "C:\\B.DAT", "changed").ok());
  EXPECT_EQ("a", ReadWhole(&fs_, "C:\\D\\A.DAT"));
}

TEST_F(MemCrashTest, OpenFilesAreLostInACrash) {
  WriteDurable("C:\\D\\A.DAT", "a");
  std::unique_ptr<File> f;
  ASSERT_TRUE(
      fs_.Open("C:\\D\\A.DAT", {Access::kReadWrite, Share::kExclusive, false, false}, &f).ok());
  EXPECT_EQ(1, fs_.open_files());
  fs_.SimulateCrash();
  EXPECT_EQ(0, fs_.open_files());
  char buf[4];
  size_t got;
  EXPECT_EQ(Status::Code::kIOError, f->Read(buf, sizeof buf, &got).code());
  EXPECT_EQ(Status::Code::kIOError, f->Write("x", 1).code());
  EXPECT_EQ("a", ReadWhole(&fs_, "C:\\D\\A.DAT"));  // its exclusive mode is gone too
  EXPECT_TRUE(f->Close().ok());
}

TEST_F(MemCrashTest, CountsSyncs) {
  long files = fs_.file_syncs(), dirs = fs_.directory_syncs();
  WriteDurable("C:\\D\\A.DAT", "a");
  EXPECT_EQ(files + 1, fs_.file_syncs());
  EXPECT_EQ(dirs + 1, fs_.directory_syncs());
}

TEST(MemFileSystemTest, SharesAndCurrentDirectory) {
  MemFileSystem fs("C");
  ASSERT_TRUE(fs.AddShare("\\\\server\\sys").ok());
  EXPECT_EQ(Status::Code::kInvalidArgument, fs.AddShare("\\\\SERVER\\SYS\\SUB").code());
  ASSERT_TRUE(WriteWhole(&fs, "\\\\SERVER\\SYS\\X.TXT", "x").ok());
  ASSERT_TRUE(fs.SetCurrentDirectory("\\\\SERVER\\SYS").ok());
  EXPECT_EQ("\\\\SERVER\\SYS", fs.current_directory());
  EXPECT_EQ("x", ReadWhole(&fs, "x.txt"));
  EXPECT_EQ(Status::Code::kNotFound, WriteWhole(&fs, "D:\\X.TXT", "x").code());
}

}  // namespace
}  // namespace tarvelle::platform
