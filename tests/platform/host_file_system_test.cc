// What only the host file system does: the mapping of drives, shares and
// the current directory onto host directories, case-insensitive resolution
// against names other programs wrote, and host permissions.
#include "platform/host_file_system.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <memory>

#include "platform/host_regular_file.h"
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

// A path is first tried with its names as given: whatever the host changes
// between two calls, every call finds what matching each name against its
// directory finds.
TEST_F(HostFileSystemTest, NamesAsGivenFindWhatMatchingFinds) {
  FileStatus st;
  EXPECT_EQ("from the host", ReadWhole(fs_.get(), "C:\\Data\\File.txt"));
  // Renamed behind the file system's back: only a case variant is left.
  ASSERT_EQ(0, rename(c_.Host("Data").c_str(), c_.Host("DATA").c_str()));
  ASSERT_EQ(0, rename(c_.Host("DATA/File.txt").c_str(), c_.Host("DATA/file.TXT").c_str()));
  EXPECT_EQ("from the host", ReadWhole(fs_.get(), "C:\\Data\\File.txt"));
  ASSERT_TRUE(fs_->GetStatus("C:\\Data\\File.txt", &st).ok());
  EXPECT_EQ(13u, st.size);
  EXPECT_EQ((Names{"FILE.TXT"}), ListNames(fs_.get(), "C:\\Data\\*.*"));
  // The directory exists as given, the file only in another case: a write
  // that may create reaches the existing file instead.
  ASSERT_TRUE(WriteWhole(fs_.get(), "C:\\DATA\\File.txt", "rewritten").ok());
  EXPECT_EQ("rewritten", c_.ReadHost("DATA/file.TXT"));
  EXPECT_FALSE(c_.HostExists("DATA/File.txt"));
  // The name as given comes back as a link: it is preferred to the variant,
  // so it is refused where links are, and its status is the link's.
  ASSERT_EQ(0, symlink("file.TXT", c_.Host("DATA/File.txt").c_str()));
  std::unique_ptr<File> f;
  OpenOptions no_follow = OpenOptions::Read();
  no_follow.no_follow = true;
  EXPECT_EQ(Code::kAccessDenied, fs_->Open("C:\\Data\\File.txt", no_follow, &f).code());
  ASSERT_TRUE(fs_->GetStatus("C:\\Data\\File.txt", &st).ok());
  EXPECT_TRUE(st.link);
  // Deleted: missing, as any missing file.
  ASSERT_EQ(0, unlink(c_.Host("DATA/File.txt").c_str()));
  ASSERT_EQ(0, unlink(c_.Host("DATA/file.TXT").c_str()));
  EXPECT_EQ(Code::kNotFound, fs_->Open("C:\\Data\\File.txt", no_follow, &f).code());
  EXPECT_EQ(Code::kNotFound, fs_->GetStatus("C:\\Data\\File.txt", &st).code());
  EXPECT_TRUE(ListNames(fs_.get(), "C:\\Data\\*.*").empty());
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

// The length an open found stays what it was while the file grows; an open
// that truncates found 0.
TEST_F(HostFileSystemTest, OpenLengthIsTheLengthAtTheOpen) {
  OpenOptions no_follow = OpenOptions::Read();
  no_follow.no_follow = true;
  for (const OpenOptions& options : {OpenOptions::Read(), no_follow}) {
    std::unique_ptr<File> f;
    ASSERT_TRUE(fs_->Open("C:\\DATA\\FILE.TXT", options, &f).ok());
    c_.WriteHost("Data/File.txt", "from the host, and more");
    uint64_t at_open = 0, now = 0;
    ASSERT_TRUE(f->GetOpenLength(&at_open).ok());
    ASSERT_TRUE(f->GetLength(&now).ok());
    EXPECT_EQ(13u, at_open);
    EXPECT_EQ(23u, now);
    c_.WriteHost("Data/File.txt", "from the host");
  }
  std::unique_ptr<File> w;
  ASSERT_TRUE(fs_->Open("C:\\DATA\\FILE.TXT", OpenOptions::CreateWrite(), &w).ok());
  uint64_t at_open = 1;
  ASSERT_TRUE(w->GetOpenLength(&at_open).ok());
  EXPECT_EQ(0u, at_open);
}

TEST_F(HostFileSystemTest, SharingHoldsBetweenFileSystemsOfTheProcess) {
  auto other = NewHostFileSystem(profile_);
  std::unique_ptr<File> a, b;
  ASSERT_TRUE(
      fs_->Open("C:\\DATA\\FILE.TXT", {Access::kRead, Share::kDenyWrite, false, false}, &a).ok());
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

// Runs fn, ending the test program when it does not return in time: an open
// that waits for a FIFO's other end would hang the suite.
template <typename Fn>
auto WithinTimeLimit(const char* what, Fn fn) {
  auto result = std::async(std::launch::async, fn);
  if (result.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    std::fprintf(stderr, "FAILED: %s did not return within 20 seconds\n", what);
    std::_Exit(1);
  }
  return result.get();
}

TEST_F(HostFileSystemTest, OpensOnlyRegularFilesAndNeverWaits) {
  ASSERT_EQ(0, mkfifo(c_.Host("PIPE").c_str(), 0644));
  ASSERT_EQ(0, symlink("/dev/zero", c_.Host("ZERO").c_str()));
  int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  struct sockaddr_un addr = {};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", c_.Host("SOCK").c_str());
  ASSERT_EQ(0, bind(sock, reinterpret_cast<struct sockaddr*>(&addr), sizeof addr));
  MachineProfile profile = profile_;
  profile.drives['D'] = "/dev";  // devices themselves, no link on the way
  std::unique_ptr<FileSystem> fs = NewHostFileSystem(profile);
  const OpenOptions opens[] = {
      OpenOptions::Read(),
      {Access::kWrite, Share::kDenyNone, false, false},
      {Access::kReadWrite, Share::kDenyNone, true, false},
      {Access::kWrite, Share::kDenyWrite, true, true, true},
  };
  for (const char* path :
       {"C:\\PIPE", "C:\\ZERO", "C:\\SOCK", "C:\\DATA", "D:\\NULL", "D:\\ZERO"}) {
    for (const OpenOptions& options : opens) {
      if (options.no_follow && std::string(path) == "C:\\ZERO") continue;  // refused as a link
      SCOPED_TRACE(path);
      std::unique_ptr<File> f;
      Status s = WithinTimeLimit(path, [&] { return fs->Open(path, options, &f); });
      EXPECT_EQ(Code::kAccessDenied, s.code()) << s.ToString();
      EXPECT_NE(std::string::npos, s.message().find(path)) << s.ToString();
      EXPECT_EQ(nullptr, f);
    }
  }
  close(sock);
  // A regular file opened that way blocks as usual: reads see all of it.
  EXPECT_EQ("from the host", ReadWhole(fs.get(), "C:\\DATA\\FILE.TXT"));
}

TEST_F(HostFileSystemTest, NoFollowRefusesALinkInAnyComponentBelowTheRoot) {
  f_.WriteHost("A.TXT", "outside");
  c_.MakeHostDirectory("Data/Sub");
  ASSERT_EQ(0, symlink(f_.path().c_str(), c_.Host("Linked").c_str()));
  ASSERT_EQ(0, symlink(f_.path().c_str(), c_.Host("Data/Sub/Deep").c_str()));
  TempDir g;
  ASSERT_EQ(0, symlink(c_.path().c_str(), g.Host("root").c_str()));
  MachineProfile profile = profile_;
  profile.drives['G'] = g.Host("root");  // a root that is a link: the administrator's
  std::unique_ptr<FileSystem> fs = NewHostFileSystem(profile);

  OpenOptions read = OpenOptions::Read();
  read.no_follow = true;
  OpenOptions create = OpenOptions::CreateWrite();
  create.no_follow = true;
  std::unique_ptr<File> f;
  for (const char* path :
       {"C:\\LINKED\\A.TXT", "C:\\DATA\\SUB\\DEEP\\A.TXT", "C:\\LINKED\\NEW.TXT"}) {
    SCOPED_TRACE(path);
    for (const OpenOptions& options : {read, create}) {
      Status s = fs->Open(path, options, &f);
      EXPECT_EQ(Code::kAccessDenied, s.code()) << s.ToString();
      EXPECT_NE(std::string::npos, s.message().find(path)) << s.ToString();
    }
  }
  EXPECT_FALSE(f_.HostExists("NEW.TXT"));
  EXPECT_EQ("outside", f_.ReadHost("A.TXT"));
  // Without the option, and through the root's link, the path is followed.
  EXPECT_EQ("outside", ReadWhole(fs.get(), "C:\\LINKED\\A.TXT"));
  ASSERT_TRUE(fs->Open("G:\\DATA\\FILE.TXT", read, &f).ok());
  ASSERT_TRUE(fs->Open("G:\\DATA\\NEW.TXT", create, &f).ok());
  EXPECT_TRUE(c_.HostExists("DATA/NEW.TXT") || c_.HostExists("Data/NEW.TXT"));
}

// Both ways of opening below a root: openat2, and one component at a time
// where the kernel has no openat2.
TEST(OpenBeneathTest, RefusesLinksInEveryComponentEitherWay) {
  TempDir root, outside;
  root.MakeHostDirectory("a");
  root.MakeHostDirectory("a/b");
  root.WriteHost("a/b/file", "x");
  outside.WriteHost("file", "y");
  ASSERT_EQ(0, symlink(outside.path().c_str(), root.Host("a/link").c_str()));
  ASSERT_EQ(0, symlink(outside.Host("file").c_str(), root.Host("a/b/filelink").c_str()));
  // The root may be reached through a link, which the whole-path open
  // refuses and the open below the root takes.
  TempDir links;
  const std::string linked_root = links.Host("root");
  ASSERT_EQ(0, symlink(root.path().c_str(), linked_root.c_str()));
  for (bool openat2 : {true, false}) {
    SCOPED_TRACE(openat2 ? "openat2" : "by component");
    for (const std::string& at : {root.path(), linked_root}) {
      int fd = OpenBeneath(at, "a/b/file", O_RDONLY, 0, openat2);
      EXPECT_GE(fd, 0) << at;
      if (fd >= 0) close(fd);
    }
    int fd = -1;
    struct Case {
      const char* rel;
      int flags;
      int error;
    } cases[] = {
        {"a/link/file", O_RDONLY, ELOOP},  {"a/link/new", O_WRONLY | O_CREAT, ELOOP},
        {"a/b/filelink", O_RDONLY, ELOOP}, {"a/b/file/x", O_RDONLY, ENOTDIR},
        {"a/missing/x", O_RDONLY, ENOENT},
    };
    for (const Case& c : cases) {
      for (const std::string& at : {root.path(), linked_root}) {
        errno = 0;
        fd = OpenBeneath(at, c.rel, c.flags, 0644, openat2);
        EXPECT_EQ(-1, fd) << at << " " << c.rel;
        EXPECT_EQ(c.error, errno) << at << " " << c.rel << ": " << std::strerror(errno);
        if (fd >= 0) close(fd);
      }
    }
    EXPECT_FALSE(outside.HostExists("new"));
  }
}

}  // namespace
}  // namespace tarvelle::platform
