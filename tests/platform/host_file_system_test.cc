// What only the host file system does: the mapping of drives, shares and
// the current directory onto host directories, case-insensitive resolution
// against names other programs wrote, and host permissions.
#include "platform/host_file_system.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <memory>

#include "support/file_system_helpers.h"

namespace tarvelle::platform {
namespace {

using testing::ListNames;
using testing::ReadWhole;
using testing::TempDir;
using testing::WriteWhole;
using Names = std::vector<std::string>;
using Code = Status::Code;

class HostFileSystemTest : public ::testing::Test {
 protected:
  HostFileSystemTest() {
    c_.MakeHostDirectory("Data");
    c_.WriteHost("Data/File.txt", "from the host");
    profile_.drives['C'] = c_.path();
    profile_.drives['F'] = f_.path() + "/";  // a trailing slash is harmless
    profile_.shares["\\\\SERVER\\SYS"] = share_.path();
    share_.MakeHostDirectory("apps");
    fs_ = NewHostFileSystem(profile_);
  }

  TempDir c_, f_, share_;
  MachineProfile profile_;
  std::unique_ptr<FileSystem> fs_;
};

TEST_F(HostFileSystemTest, ResolvesExistingNamesWithoutRegardToCase) {
  EXPECT_EQ("from the host", ReadWhole(fs_.get(), "C:\\DATA\\FILE.TXT"));
  EXPECT_EQ((Names{"FILE.TXT"}), ListNames(fs_.get(), "c:\\data\\*.TXT"));
  // A new name is created as given, inside the existing directory.
  ASSERT_TRUE(WriteWhole(fs_.get(), "C:\\DATA\\NewName.Txt", "new").ok());
  EXPECT_EQ("new", c_.ReadHost("Data/NewName.Txt"));
  ASSERT_TRUE(fs_->MakeDirectory("C:\\DATA\\Sub").ok());
  EXPECT_TRUE(c_.HostExists("Data/Sub"));
  // Writing through another case reaches the existing file.
  ASSERT_TRUE(WriteWhole(fs_.get(), "c:\\data\\file.TXT", "rewritten").ok());
  EXPECT_EQ("rewritten", c_.ReadHost("Data/File.txt"));
  EXPECT_FALSE(c_.HostExists("Data/file.TXT"));
}

TEST_F(HostFileSystemTest, PrefersTheExactName) {
  c_.WriteHost("Data/FILE.TXT", "upper");  // now two names differ only in case
  EXPECT_EQ("upper", ReadWhole(fs_.get(), "C:\\Data\\FILE.TXT"));
  EXPECT_EQ("from the host", ReadWhole(fs_.get(), "C:\\Data\\File.txt"));
  EXPECT_EQ("upper", ReadWhole(fs_.get(), "C:\\Data\\file.txt"));  // the first in byte order
}

TEST_F(HostFileSystemTest, MapsDrivesAndShares) {
  ASSERT_TRUE(WriteWhole(fs_.get(), "F:\\ON_F.TXT", "f").ok());
  EXPECT_EQ("f", f_.ReadHost("ON_F.TXT"));
  ASSERT_TRUE(WriteWhole(fs_.get(), "\\\\server\\sys\\APPS\\TOOL.EXE", "tool").ok());
  EXPECT_EQ("tool", share_.ReadHost("apps/TOOL.EXE"));
  EXPECT_EQ(Code::kNotFound, WriteWhole(fs_.get(), "\\\\SERVER\\OTHER\\X", "x").code());
  EXPECT_EQ(Code::kNotFound, WriteWhole(fs_.get(), "H:\\X", "x").code());
}

TEST_F(HostFileSystemTest, CurrentDirectoryFromTheProfile) {
  profile_.current_directory = "C:\\Data";
  auto fs = NewHostFileSystem(profile_);
  EXPECT_EQ("from the host", ReadWhole(fs.get(), "file.txt"));
  EXPECT_EQ("from the host", ReadWhole(fs.get(), "C:FILE.TXT"));
  std::string abs;
  ASSERT_TRUE(fs->Absolute("..\\X", &abs).ok());
  EXPECT_EQ("C:\\X", abs);
}

TEST_F(HostFileSystemTest, SharingHoldsBetweenFileSystemsOfTheProcess) {
  auto other = NewHostFileSystem(profile_);
  std::unique_ptr<File> a, b;
  ASSERT_TRUE(fs_->Open("C:\\DATA\\FILE.TXT", {Access::kRead, Share::kDenyWrite, false, false}, &a)
                  .ok());
  EXPECT_EQ(Code::kAccessDenied,
            other->Open("c:\\data\\file.txt", OpenOptions::CreateWrite(), &b).code());
}

TEST_F(HostFileSystemTest, ReadOnlyAndHiddenFiles) {
  c_.WriteHost("RO.TXT", "keep");
  chmod(c_.Host("RO.TXT").c_str(), 0444);
  c_.WriteHost(".profile", "");
  FileStatus st;
  ASSERT_TRUE(fs_->GetStatus("C:\\RO.TXT", &st).ok());
  EXPECT_EQ(kAttrReadOnly, st.attributes & kAttrReadOnly);
  std::unique_ptr<File> f;
  EXPECT_EQ(Code::kAccessDenied, fs_->Open("C:\\RO.TXT", OpenOptions::CreateWrite(), &f).code());
  EXPECT_EQ(Code::kAccessDenied, fs_->Delete("C:\\RO.TXT").code());
  EXPECT_EQ("keep", c_.ReadHost("RO.TXT"));
  EXPECT_TRUE(fs_->Open("C:\\RO.TXT", OpenOptions::Read(), &f).ok());
  ASSERT_TRUE(fs_->GetStatus("C:\\.PROFILE", &st).ok());
  EXPECT_EQ(kAttrHidden, st.attributes & kAttrHidden);
}

TEST_F(HostFileSystemTest, HostErrorsBecomeStatuses) {
  std::unique_ptr<File> f;
  // A file where a directory is expected.
  EXPECT_EQ(Code::kNotFound, fs_->Open("C:\\DATA\\FILE.TXT\\X", OpenOptions::Read(), &f).code());
  EXPECT_EQ(Code::kNotFound, fs_->SyncDirectory("C:\\DATA\\FILE.TXT").code());
  EXPECT_EQ(Code::kAlreadyExists, fs_->MakeDirectory("C:\\DATA\\FILE.TXT").code());
}

}  // namespace
}  // namespace tarvelle::platform
