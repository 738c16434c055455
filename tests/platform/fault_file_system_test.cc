// The fault-injecting file system: every kind of call fails on command and
// then changes nothing; short reads; a full disk.
#include "platform/testing/fault_file_system.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/testing/mem_file_system.h"
#include "support/file_system_helpers.h"

namespace tarvelle::platform {
namespace {

using testing::ListNames;
using testing::ReadWhole;
using testing::WriteWhole;
using Code = Status::Code;

class FaultFileSystemTest : public ::testing::Test {
 protected:
  FaultFileSystemTest() : fs_(&mem_, &faults_) {
    mem_.MakeDirectory("C:\\D");
    WriteWhole(&mem_, "C:\\A.DAT", "abc");
  }

  // What the file system holds, to see that a failed call changed nothing.
  std::string Snapshot() {
    std::string s;
    for (const std::string& n : ListNames(&mem_, "C:\\*.*", 0xFF)) s += n + ";";
    FileStatus st;
    mem_.GetStatus("C:\\A.DAT", &st);
    return s + ReadWhole(&mem_, "C:\\A.DAT") + ";" + std::to_string(st.mtime);
  }

  MemFileSystem mem_;
  FaultInjector faults_;
  FaultInjectionFileSystem fs_;
};

TEST_F(FaultFileSystemTest, EveryKindFailsAndChangesNothing) {
  struct Case {
    FaultKind kind;
    const char* what;
    std::function<Status(FileSystem*, File*)> call;
  } cases[] = {
      {FaultKind::kOpen, "open",
       [](FileSystem* fs, File*) {
         std::unique_ptr<File> f;
         return fs->Open("C:\\NEW.DAT", OpenOptions::CreateWrite(), &f);
       }},
      {FaultKind::kRead, "read",
       [](FileSystem*, File* f) {
         char buf[8];
         size_t got = 9;
         Status s = f->Read(buf, sizeof buf, &got);
         return got == 0 ? s : Status::OK();
       }},
      {FaultKind::kWrite, "write", [](FileSystem*, File* f) { return f->Write("xyz", 3); }},
      {FaultKind::kSeek, "seek",
       [](FileSystem*, File* f) { return f->Seek(1, Whence::kBegin, nullptr); }},
      {FaultKind::kSetLength, "set length", [](FileSystem*, File* f) { return f->SetLength(0); }},
      {FaultKind::kSync, "sync", [](FileSystem*, File* f) { return f->Sync(); }},
      {FaultKind::kSync, "sync directory",
       [](FileSystem* fs, File*) { return fs->SyncDirectory("C:\\"); }},
      {FaultKind::kClose, "close", [](FileSystem*, File* f) { return f->Close(); }},
      {FaultKind::kRename, "rename",
       [](FileSystem* fs, File*) { return fs->Rename("C:\\A.DAT", "C:\\B.DAT"); }},
      {FaultKind::kDelete, "delete", [](FileSystem* fs, File*) { return fs->Delete("C:\\A.DAT"); }},
      {FaultKind::kDelete, "remove directory",
       [](FileSystem* fs, File*) { return fs->RemoveDirectory("C:\\D"); }},
      {FaultKind::kMakeDirectory, "make directory",
       [](FileSystem* fs, File*) { return fs->MakeDirectory("C:\\E"); }},
      {FaultKind::kList, "list",
       [](FileSystem* fs, File*) {
         std::vector<DirEntry> e(1);
         Status s = fs->List("C:\\*.*", 0, &e);
         return e.empty() ? s : Status::OK();
       }},
      {FaultKind::kStatus, "status",
       [](FileSystem* fs, File*) {
         FileStatus st;
         return fs->GetStatus("C:\\A.DAT", &st);
       }},
      {FaultKind::kStatus, "set time",
       [](FileSystem* fs, File*) { return fs->SetModificationTime("C:\\A.DAT", 99); }},
      {FaultKind::kStatus, "length",
       [](FileSystem*, File* f) {
         uint64_t n;
         return f->GetLength(&n);
       }},
  };
  for (const Case& c : cases) {
    std::unique_ptr<File> f;
    ASSERT_TRUE(
        fs_.Open("C:\\A.DAT", {Access::kReadWrite, Share::kDenyNone, false, false}, &f).ok());
    std::string before = Snapshot();
    faults_.FailNth(c.kind, 1);
    EXPECT_EQ(Code::kIOError, c.call(&fs_, f.get()).code()) << c.what;
    EXPECT_TRUE(faults_.fired()) << c.what;
    EXPECT_EQ(before, Snapshot()) << c.what;
    EXPECT_TRUE(c.call(&fs_, f.get()).ok()) << c.what << " again";
    faults_.Clear();
    f.reset();
    WriteWhole(&mem_, "C:\\A.DAT", "abc");
    mem_.Rename("C:\\B.DAT", "C:\\A.DAT");
    mem_.MakeDirectory("C:\\D");
    mem_.RemoveDirectory("C:\\E");
    mem_.Delete("C:\\NEW.DAT");
  }
}

TEST_F(FaultFileSystemTest, AFailedSyncMakesNothingDurable) {
  mem_.SyncDirectory("C:\\");
  std::unique_ptr<File> f;
  ASSERT_TRUE(fs_.Open("C:\\A.DAT", OpenOptions::CreateWrite(), &f).ok());
  ASSERT_TRUE(f->Write("new", 3).ok());
  faults_.FailNth(FaultKind::kSync, 1);
  EXPECT_FALSE(f->Sync().ok());
  mem_.SimulateCrash();
  EXPECT_EQ("", ReadWhole(&mem_, "C:\\A.DAT"));  // never synced at all
}

TEST_F(FaultFileSystemTest, AFailedCloseStillReleasesTheFile) {
  std::unique_ptr<File> f;
  ASSERT_TRUE(fs_.Open("C:\\A.DAT", {Access::kRead, Share::kExclusive, false, false}, &f).ok());
  faults_.FailNth(FaultKind::kClose, 1);
  EXPECT_FALSE(f->Close().ok());
  EXPECT_EQ(0, mem_.open_files());
  EXPECT_TRUE(f->Close().ok());
}

TEST_F(FaultFileSystemTest, ShortReads) {
  WriteWhole(&mem_, "C:\\A.DAT", "0123456789");
  fs_.SetShortReads(3);
  std::unique_ptr<File> f;
  ASSERT_TRUE(fs_.Open("C:\\A.DAT", OpenOptions::Read(), &f).ok());
  char buf[16];
  size_t got = 0;
  ASSERT_TRUE(f->Read(buf, sizeof buf, &got).ok());
  EXPECT_EQ(3u, got);
  EXPECT_EQ("0123456789", ReadWhole(&fs_, "C:\\A.DAT"));  // a reading loop still gets all
  fs_.SetShortReads(0);
  ASSERT_TRUE(f->Read(buf, sizeof buf, &got).ok());
  EXPECT_EQ(7u, got);
}

TEST_F(FaultFileSystemTest, DiskFull) {
  fs_.SetDiskFull(5);
  std::unique_ptr<File> f;
  ASSERT_TRUE(fs_.Open("C:\\F.DAT", OpenOptions::CreateWrite(), &f).ok());
  ASSERT_TRUE(f->Write("abc", 3).ok());
  Status s = f->Write("defg", 4);
  EXPECT_TRUE(s.IsDiskFull()) << s.ToString();
  EXPECT_TRUE(f->Write("h", 1).IsDiskFull());
  EXPECT_TRUE(f->SetLength(10).IsDiskFull());
  EXPECT_EQ("abcde", ReadWhole(&mem_, "C:\\F.DAT"));  // what fitted was written
  EXPECT_TRUE(f->SetLength(2).ok());                  // cutting needs no space
  fs_.ClearDiskFull();
  EXPECT_TRUE(f->Write("xyz", 3).ok());
  f->Close();
  EXPECT_EQ(std::string("ab\0\0\0xyz", 8), ReadWhole(&mem_, "C:\\F.DAT"));
}

}  // namespace
}  // namespace tarvelle::platform
