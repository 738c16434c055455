// The atomic replace under countdown fault injection and crashes: at every
// step the target is whole, the result tells the truth, and no temporary
// file is left behind.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "platform/file_system.h"
#include "platform/host_file_system.h"
#include "platform/testing/fault_file_system.h"
#include "platform/testing/mem_file_system.h"
#include "support/file_system_helpers.h"

namespace tarvelle::platform {
namespace {

using testing::ListNames;
using testing::ReadWhole;
using Names = std::vector<std::string>;

constexpr char kTarget[] = "C:\\DATA\\T.DAT";
const std::string kOld = "the old content, whole";
const std::string kNew = "the new content, written in two pieces";
const std::string kMissing = "<missing>";

// A memory file system behind fault injection, with C:\DATA durable and, if
// asked, a durable old target in it.
struct World {
  explicit World(bool with_old) : fs(&mem, &faults) {
    mem.MakeDirectory("C:\\DATA");
    mem.SyncDirectory("C:\\");
    if (with_old) {
      std::unique_ptr<File> f;
      mem.Open(kTarget, OpenOptions::CreateWrite(), &f);
      f->Write(kOld.data(), kOld.size());
      f->Sync();
      f->Close();
    }
    mem.SyncDirectory("C:\\DATA");
  }

  Status Replace() {
    return ReplaceFile(&fs, kTarget, [](File* f) {
      Status s = f->Write(kNew.data(), 10);
      if (s.ok()) s = f->Write(kNew.data() + 10, kNew.size() - 10);
      return s;
    });
  }

  Names DataNames() { return ListNames(&mem, "C:\\DATA\\*.*", 0xFF); }

  MemFileSystem mem;
  FaultInjector faults;
  FaultInjectionFileSystem fs;
};

// The calls a replace makes when nothing fails.
long CallsOfAReplace() {
  World w(true);
  long before = w.faults.calls(FaultKind::kAny);
  EXPECT_TRUE(w.Replace().ok());
  return w.faults.calls(FaultKind::kAny) - before;
}

// The calls after the directory sync only tidy up stale temporary files
// (the new target's status, the search): their failures are not the
// replace's.
constexpr long kTidyCalls = 2;

// Fails the 1st, 2nd, ... call until the replace succeeds.
TEST(ReplaceFileTest, CountdownKeepsTheOldFileWhole) {
  for (bool with_old : {true, false}) {
    World probe(with_old);
    long before = probe.faults.calls(FaultKind::kAny);
    ASSERT_TRUE(probe.Replace().ok());
    const long calls = probe.faults.calls(FaultKind::kAny) - before;
    // status, (owner), create, (set owner), 2 writes, sync, close, rename,
    // directory sync, tidying
    ASSERT_GE(calls, 8 + kTidyCalls);
    const long sync = calls - kTidyCalls;  // the directory sync after the rename
    const std::string& old = with_old ? kOld : kMissing;
    for (int n = 1;; ++n) {
      ASSERT_LE(n, calls + 1);
      World w(with_old);
      w.faults.FailNth(FaultKind::kAny, n);
      Status s = w.Replace();
      if (!w.faults.fired()) {
        EXPECT_TRUE(s.ok()) << s.ToString();
        EXPECT_EQ(calls + 1, n);
        EXPECT_EQ(kNew, ReadWhole(&w.mem, kTarget));
        break;
      }
      EXPECT_EQ(n > sync, s.ok()) << "call " << n << ": " << s.ToString();
      // Only the directory sync and the tidying come after the rename: the
      // new file is then in place, and a failed sync says it may not last.
      EXPECT_EQ(n < sync ? old : kNew, ReadWhole(&w.mem, kTarget)) << "call " << n;
      EXPECT_EQ(with_old || n >= sync ? Names{"T.DAT"} : Names{}, w.DataNames()) << "call " << n;
      EXPECT_EQ(0, w.mem.open_files()) << "call " << n;
    }
  }
}

// Stops the world at the n-th call (it and every later call fail) and
// crashes: the target is the whole old file until the replace has finished
// and the whole new one after, and no temporary file survives.
TEST(ReplaceFileTest, CrashAtEveryStep) {
  const long calls = CallsOfAReplace();
  for (long n = 1; n <= calls + 1; ++n) {
    World w(true);
    w.faults.FailNth(FaultKind::kAny, static_cast<int>(n), true);
    Status s = w.Replace();
    w.faults.Clear();
    w.mem.SimulateCrash();
    EXPECT_EQ(n > calls - kTidyCalls, s.ok()) << "crash at call " << n;
    EXPECT_EQ(n > calls - kTidyCalls ? kNew : kOld, ReadWhole(&w.mem, kTarget))
        << "crash at call " << n;
    EXPECT_EQ(Names{"T.DAT"}, w.DataNames()) << "crash at call " << n;
  }
}

// Without the fault file system in the way: a crash right after a replace
// keeps the new content, so the replace made it durable itself.
TEST(ReplaceFileTest, SyncsTheFileAndTheDirectory) {
  World w(true);
  long files = w.mem.file_syncs(), dirs = w.mem.directory_syncs();
  ASSERT_TRUE(w.Replace().ok());
  EXPECT_EQ(files + 1, w.mem.file_syncs());
  EXPECT_EQ(dirs + 1, w.mem.directory_syncs());
  w.mem.SimulateCrash();
  EXPECT_EQ(kNew, ReadWhole(&w.mem, kTarget));
}

TEST(ReplaceFileTest, DiskFullKeepsTheOldFile) {
  World w(true);
  w.fs.SetDiskFull(12);
  Status s = w.Replace();
  EXPECT_TRUE(s.IsDiskFull()) << s.ToString();
  EXPECT_EQ(kOld, ReadWhole(&w.mem, kTarget));
  EXPECT_EQ(Names{"T.DAT"}, w.DataNames());
}

// --- On the host: what a replace keeps, refuses and tidies ---------------------

// A host file system whose drive C is a fresh directory.
class HostReplaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/tarvelle-replace-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    MachineProfile profile;
    profile.drives['C'] = dir_;
    fs_ = NewHostFileSystem(profile);
  }
  void TearDown() override {
    std::string cmd = "rm -rf '" + dir_ + "'";
    EXPECT_EQ(system(cmd.c_str()), 0);
  }
  std::string Host(const std::string& name) const { return dir_ + "/" + name; }
  void Put(const std::string& name, const std::string& text, mode_t mode) {
    std::ofstream(Host(name)) << text;
    ASSERT_EQ(chmod(Host(name).c_str(), mode), 0);
  }
  std::string Get(const std::string& name) const {
    std::ifstream in(Host(name));
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  Status Replace(const std::string& text) {
    return ReplaceFile(fs_.get(), "C:\\T.DAT",
                       [&](File* f) { return f->Write(text.data(), text.size()); });
  }
  void Age(const std::string& name, int seconds) {
    struct stat st;
    ASSERT_EQ(lstat(Host(name).c_str(), &st), 0);
    std::string cmd =
        "touch -h -d @" + std::to_string(time(nullptr) - seconds) + " '" + Host(name) + "'";
    ASSERT_EQ(system(cmd.c_str()), 0);
  }
  bool Exists(const std::string& name) const {
    struct stat st;
    return lstat(Host(name).c_str(), &st) == 0;
  }

  std::string dir_;
  std::unique_ptr<FileSystem> fs_;
};

TEST_F(HostReplaceTest, KeepsTheModeOfTheFileReplaced) {
  for (mode_t mode : {0640, 0600, 0664, 0604}) {
    Put("T.DAT", "old", mode);
    ASSERT_TRUE(Replace("new").ok());
    struct stat st;
    ASSERT_EQ(stat(Host("T.DAT").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode) << std::oct << mode;
    EXPECT_EQ(Get("T.DAT"), "new");
  }
}

TEST_F(HostReplaceTest, KeepsTheOwnerWherePermitted) {
  if (geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
  Put("T.DAT", "old", 0640);
  ASSERT_EQ(chown(Host("T.DAT").c_str(), 4321, 4322), 0);
  ASSERT_TRUE(Replace("new").ok());
  struct stat st;
  ASSERT_EQ(stat(Host("T.DAT").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 4321u);
  EXPECT_EQ(st.st_gid, 4322u);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(Get("T.DAT"), "new");
}

TEST_F(HostReplaceTest, RefusesAReadOnlyFile) {
  Put("T.DAT", "old", 0444);
  Status s = Replace("new");
  EXPECT_EQ(s.code(), Status::Code::kAccessDenied) << s.ToString();
  EXPECT_NE(s.message().find("read-only"), std::string::npos) << s.message();
  EXPECT_EQ(Get("T.DAT"), "old");
  EXPECT_EQ(ListNames(fs_.get(), "C:\\*.*", 0xFF), Names{"T.DAT"});
}

// Temporary files that killed saves left behind go with the next save; a
// fresh one (a save under way), a link or a directory of that name, and a
// name of another pattern stay.
TEST_F(HostReplaceTest, RemovesStaleTemporaryFilesOnly) {
  Put("T.DAT", "old", 0644);
  Put("~TV0A1B2.TMP", "killed", 0644);
  Age("~TV0A1B2.TMP", 2 * kStaleTemporaryAge);
  Put("~TV0A1B3.TMP", "under way", 0644);
  Age("~TV0A1B3.TMP", kStaleTemporaryAge / 2);
  Put("~TVX1B2C.TMP", "not ours", 0644);  // not five hex digits
  Age("~TVX1B2C.TMP", 2 * kStaleTemporaryAge);
  Put("VICTIM.DAT", "precious", 0644);
  ASSERT_EQ(symlink(Host("VICTIM.DAT").c_str(), Host("~TV0A1B4.TMP").c_str()), 0);
  Age("~TV0A1B4.TMP", 2 * kStaleTemporaryAge);
  ASSERT_EQ(mkdir(Host("~TV0A1B5.TMP").c_str(), 0755), 0);
  Age("~TV0A1B5.TMP", 2 * kStaleTemporaryAge);

  ASSERT_TRUE(Replace("new").ok());
  EXPECT_FALSE(Exists("~TV0A1B2.TMP"));
  EXPECT_TRUE(Exists("~TV0A1B3.TMP"));
  EXPECT_TRUE(Exists("~TVX1B2C.TMP"));
  EXPECT_TRUE(Exists("~TV0A1B4.TMP"));
  EXPECT_TRUE(Exists("~TV0A1B5.TMP"));
  EXPECT_EQ(Get("VICTIM.DAT"), "precious");
  EXPECT_EQ(Get("T.DAT"), "new");
}

// The temporary file is created, never opened: an existing file, a link or a
// link that leads nowhere under the name picked is refused, not written
// through, and the replace tries the next name.
TEST_F(HostReplaceTest, NeverWritesThroughALinkUnderATemporaryName) {
  Put("VICTIM.DAT", "precious", 0644);
  std::unique_ptr<File> f;
  Status s = fs_->CreateNew("C:\\VICTIM.DAT", &f);
  EXPECT_EQ(s.code(), Status::Code::kAlreadyExists) << s.ToString();
  ASSERT_EQ(symlink(Host("VICTIM.DAT").c_str(), Host("LINK.TMP").c_str()), 0);
  s = fs_->CreateNew("C:\\LINK.TMP", &f);
  EXPECT_EQ(s.code(), Status::Code::kAlreadyExists) << s.ToString();
  ASSERT_EQ(symlink("/nonexistent/x", Host("DANGLING.TMP").c_str()), 0);
  s = fs_->CreateNew("C:\\DANGLING.TMP", &f);
  EXPECT_EQ(s.code(), Status::Code::kAlreadyExists) << s.ToString();
  EXPECT_EQ(Get("VICTIM.DAT"), "precious");
}

}  // namespace
}  // namespace tarvelle::platform
