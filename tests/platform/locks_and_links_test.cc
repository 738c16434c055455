// Byte-range locks of File, over the host and the memory file system alike,
// and the link flag of GetStatus on the host.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "platform/file_system.h"
#include "platform/host_file_system.h"
#include "platform/testing/mem_file_system.h"
#include "support/file_system_helpers.h"

namespace tarvelle::platform {
namespace {

using testing::FileSystemKindName;
using testing::NewDriveC;
using testing::TempDir;
using testing::WriteWhole;
using Code = Status::Code;
using Kind = testing::FileSystemKind;

OpenOptions ReadWriteShared() { return {Access::kReadWrite, Share::kDenyNone, false, false}; }

class FileLockTest : public ::testing::TestWithParam<Kind> {
 protected:
  void SetUp() override {
    fs_ = NewDriveC(GetParam(), &dir_);
    ASSERT_TRUE(WriteWhole(fs_.get(), kPath, std::string(100, 'x')).ok());
  }

  std::unique_ptr<File> Open(const OpenOptions& options = ReadWriteShared()) {
    std::unique_ptr<File> f;
    Status s = fs_->Open(kPath, options, &f);
    EXPECT_TRUE(s.ok()) << s.ToString();
    return f;
  }

  static constexpr const char* kPath = "C:\\AGENT.MET";
  std::unique_ptr<TempDir> dir_;
  std::unique_ptr<FileSystem> fs_;
};

TEST_P(FileLockTest, ConflictsFollowRangesAndModes) {
  struct Case {
    uint64_t held_offset, held_length;
    bool held_exclusive;
    uint64_t want_offset, want_length;
    bool want_exclusive;
    bool granted;
    const char* why;
  };
  const Case cases[] = {
      {10, 20, true, 29, 1, true, false, "overlaps the last byte"},
      {10, 20, true, 30, 5, true, true, "starts just after"},
      {10, 20, true, 0, 10, true, true, "ends just before"},
      {10, 20, false, 15, 1, false, true, "two readers"},
      {10, 20, false, 15, 1, true, false, "a writer over a reader"},
      {10, 20, true, 15, 1, false, false, "a reader over a writer"},
      {10, 0, true, 1000, 1, false, false, "length 0 reaches past the end"},
      {0, 0, false, 50, 0, false, true, "readers of the whole file"},
  };
  for (const Case& c : cases) {
    auto holder = Open();
    auto other = Open();
    ASSERT_TRUE(holder->Lock(c.held_offset, c.held_length, c.held_exclusive).ok()) << c.why;
    Status s = other->Lock(c.want_offset, c.want_length, c.want_exclusive);
    EXPECT_EQ(c.granted, s.ok()) << c.why << ": " << s.ToString();
    if (!c.granted) {
      EXPECT_EQ(Code::kAccessDenied, s.code()) << c.why;
    }
  }
}

TEST_P(FileLockTest, UnlockAndCloseRelease) {
  auto holder = Open();
  auto other = Open();
  ASSERT_TRUE(holder->Lock(0, 30, true).ok());
  // Releasing the middle keeps both ends locked.
  ASSERT_TRUE(holder->Unlock(10, 10).ok());
  EXPECT_TRUE(other->Lock(10, 10, true).ok());
  EXPECT_FALSE(other->Lock(5, 1, true).ok());
  EXPECT_FALSE(other->Lock(25, 1, true).ok());
  ASSERT_TRUE(other->Unlock(0, 0).ok());
  ASSERT_TRUE(holder->Close().ok());
  EXPECT_TRUE(other->Lock(0, 0, true).ok());
}

TEST_P(FileLockTest, OwnLockIsReplacedNotConflicting) {
  auto f = Open();
  ASSERT_TRUE(f->Lock(0, 50, false).ok());
  EXPECT_TRUE(f->Lock(20, 10, true).ok());  // the same open upgrades a part
  auto other = Open();
  EXPECT_TRUE(other->Lock(0, 10, false).ok());   // still shared there
  EXPECT_FALSE(other->Lock(25, 1, false).ok());  // exclusive there now
}

TEST_P(FileLockTest, ModeNeedsTheMatchingAccess) {
  auto reader = Open(OpenOptions::Read());
  EXPECT_EQ(Code::kAccessDenied, reader->Lock(0, 1, true).code());
  EXPECT_TRUE(reader->Lock(0, 1, false).ok());
  auto writer = Open({Access::kWrite, Share::kDenyNone, false, false});
  EXPECT_EQ(Code::kAccessDenied, writer->Lock(5, 1, false).code());
  EXPECT_TRUE(writer->Lock(5, 1, true).ok());
}

INSTANTIATE_TEST_SUITE_P(Both, FileLockTest, ::testing::Values(Kind::kHost, Kind::kMemory),
                         FileSystemKindName);

class HostLockTest : public ::testing::Test {
 protected:
  HostLockTest() {
    MachineProfile profile;
    profile.drives['C'] = dir_.path();
    fs_ = NewHostFileSystem(profile);
    dir_.WriteHost("AGENT.MET", std::string(100, 'x'));
  }
  std::unique_ptr<File> Open() {
    std::unique_ptr<File> f;
    EXPECT_TRUE(fs_->Open("C:\\AGENT.MET", ReadWriteShared(), &f).ok());
    return f;
  }
  TempDir dir_;
  std::unique_ptr<FileSystem> fs_;
};

// The agents are other processes: their locks must count as well.
TEST_F(HostLockTest, LockOfAnotherProcessIsSeen) {
  int ready[2], done[2];
  ASSERT_EQ(0, pipe(ready));
  ASSERT_EQ(0, pipe(done));
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto f = Open();
    char c = f && f->Lock(0, 10, true).ok() ? 'y' : 'n';
    if (write(ready[1], &c, 1) != 1) _exit(2);
    if (read(done[0], &c, 1) != 1) _exit(2);
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(1, read(ready[0], &c, 1));
  ASSERT_EQ('y', c);
  auto f = Open();
  EXPECT_EQ(Code::kAccessDenied, f->Lock(5, 1, true).code());
  EXPECT_TRUE(f->Lock(10, 1, true).ok());
  ASSERT_EQ(1, write(done[1], "x", 1));
  int status = 0;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(f->Lock(0, 10, true).ok());  // the child's exit released its lock
  for (int fd : {ready[0], ready[1], done[0], done[1]}) close(fd);
}

TEST_F(HostLockTest, WaitsForALockReleasedSoon) {
  auto holder = Open();
  auto waiter = Open();
  ASSERT_TRUE(holder->Lock(0, 0, true).ok());
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    holder->Unlock(0, 0);
  });
  Status s = waiter->Lock(0, 1, true);
  release.join();
  EXPECT_TRUE(s.ok()) << s.ToString();
}

// Drive C on the host over a fresh directory.
class HostLinkTest : public ::testing::Test {
 protected:
  HostLinkTest() {
    MachineProfile profile;
    profile.drives['C'] = dir.path();
    fs = NewHostFileSystem(profile);
  }
  TempDir dir;
  std::unique_ptr<FileSystem> fs;
};

TEST_F(HostLinkTest, StatusTellsLinksFromFiles) {
  dir.WriteHost("FILE.DAT", "x");
  dir.MakeHostDirectory("DIR");
  ASSERT_EQ(0, symlink(dir.Host("FILE.DAT").c_str(), dir.Host("FLINK.DAT").c_str()));
  ASSERT_EQ(0, symlink(dir.Host("DIR").c_str(), dir.Host("DLINK").c_str()));
  struct Case {
    const char* path;
    bool link;
    bool directory;
  };
  for (const Case& c : {Case{"C:\\FILE.DAT", false, false}, Case{"C:\\FLINK.DAT", true, false},
                        Case{"C:\\DIR", false, true}, Case{"C:\\DLINK", true, true}}) {
    FileStatus st;
    ASSERT_TRUE(fs->GetStatus(c.path, &st).ok()) << c.path;
    EXPECT_EQ(c.link, st.link) << c.path;
    EXPECT_EQ(c.directory, (st.attributes & kAttrDirectory) != 0) << c.path;
  }
}

// Deleting a link removes the link, never its target, whatever that is.
TEST_F(HostLinkTest, DeleteRemovesTheLinkItself) {
  dir.WriteHost("RO.DAT", "keep");
  ASSERT_EQ(0, chmod(dir.Host("RO.DAT").c_str(), 0444));
  dir.MakeHostDirectory("DIR");
  ASSERT_EQ(0, symlink(dir.Host("RO.DAT").c_str(), dir.Host("TORO").c_str()));
  ASSERT_EQ(0, symlink(dir.Host("DIR").c_str(), dir.Host("TODIR").c_str()));
  ASSERT_EQ(0, symlink(dir.Host("GONE").c_str(), dir.Host("DANGLING").c_str()));
  for (const char* name : {"TORO", "TODIR", "DANGLING"}) {
    EXPECT_TRUE(fs->Delete(std::string("C:\\") + name).ok()) << name;
    EXPECT_FALSE(dir.HostExists(name)) << name;
  }
  EXPECT_EQ("keep", dir.ReadHost("RO.DAT"));
  EXPECT_TRUE(dir.HostExists("DIR"));
  EXPECT_EQ(Code::kAccessDenied, fs->Delete("C:\\RO.DAT").code());
  EXPECT_EQ(Code::kAccessDenied, fs->Delete("C:\\DIR").code());
}

}  // namespace
}  // namespace tarvelle::platform
