// The atomic replace under countdown fault injection and crashes: at every
// step the target is whole, the result tells the truth, and no temporary
// file is left behind.
#include <gtest/gtest.h>

#include "platform/testing/fault_file_system.h"
#include "platform/file_system.h"
#include "support/file_system_helpers.h"
#include "platform/testing/mem_file_system.h"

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

// Fails the 1st, 2nd, ... call until the replace succeeds.
TEST(ReplaceFileTest, CountdownKeepsTheOldFileWhole) {
  const long calls = CallsOfAReplace();
  ASSERT_GE(calls, 7);  // status, open, 2 writes, sync, close, rename, directory sync
  for (bool with_old : {true, false}) {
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
      EXPECT_FALSE(s.ok()) << "call " << n;
      // Only the last call, the directory sync, comes after the rename: the
      // new file is then in place but the result says it may not last.
      EXPECT_EQ(n < calls ? old : kNew, ReadWhole(&w.mem, kTarget)) << "call " << n;
      EXPECT_EQ(with_old || n == calls ? Names{"T.DAT"} : Names{}, w.DataNames())
          << "call " << n;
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
    EXPECT_EQ(n > calls, s.ok()) << "crash at call " << n;
    EXPECT_EQ(n > calls ? kNew : kOld, ReadWhole(&w.mem, kTarget)) << "crash at call " << n;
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

}  // namespace
}  // namespace tarvelle::platform
