// The memory file's whole-file load and save, over the in-memory file system
// with fault injection and crash simulation.
#include <tarvelle/huge_mem_file.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/test_platform.h"

namespace {

using tarvelle::platform::FaultKind;
using tarvelle::testing::TestPlatform;

std::string Pattern(size_t n, int seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 31 + seed) & 0xFF);
  return s;
}

std::string Content(CHugeMemFile& f) {
  const BYTE* data = f.GetData();
  return data ? std::string(reinterpret_cast<const char*>(data), f.GetLength()) : std::string();
}

void Fill(CHugeMemFile& f, const std::string& content) {
  f.SetLength(0);
  f.SeekToBegin();
  f.Write(content.data(), static_cast<UINT>(content.size()));
}

std::vector<std::string> Names(TestPlatform& tp, const std::string& pattern) {
  std::vector<tarvelle::platform::DirEntry> entries;
  std::vector<std::string> names;
  if (tp.mem_fs.List(pattern, 0, &entries).ok()) {
    for (auto& e : entries) names.push_back(e.name);
  }
  return names;
}

TEST(HugeMemFileTest, LoadsFilesLargerThanSixtyFourKilobytes) {
  TestPlatform tp;
  std::string bytes = Pattern(70000, 7);
  tp.WriteFile("C:\\BIG.DAT", bytes);
  CHugeMemFile f(1024);
  ASSERT_EQ(1, f.LoadFromFile("C:\\BIG.DAT"));
  EXPECT_EQ(70000u, f.GetLength());
  EXPECT_EQ(0u, f.GetPosition());
  EXPECT_TRUE(bytes == Content(f));
}

TEST(HugeMemFileTest, LoadsWholeFileDespiteShortReads) {
  TestPlatform tp;
  std::string bytes = Pattern(10000, 3);
  tp.WriteFile("C:\\A.DAT", bytes);
  tp.fault_fs.SetShortReads(333);
  CHugeMemFile f(1024);
  ASSERT_EQ(1, f.LoadFromFile("C:\\A.DAT"));
  EXPECT_TRUE(bytes == Content(f));
}

TEST(HugeMemFileTest, LoadResults) {
  TestPlatform tp;
  tp.WriteFile("C:\\EMPTY.DAT", "");
  CHugeMemFile f(1024);
  Fill(f, "previous");
  EXPECT_EQ(0, f.LoadFromFile(""));
  EXPECT_EQ(0, f.LoadFromFile(nullptr));
  EXPECT_EQ(0, f.LoadFromFile("C:\\MISSING.DAT"));
  EXPECT_EQ("previous", Content(f));  // kept when the file cannot be opened
  EXPECT_EQ(1, f.LoadFromFile("c:\\empty.dat"));
  EXPECT_EQ(0u, f.GetLength());
}

TEST(HugeMemFileTest, ReadErrorKeepsWhatWasCopied) {
  TestPlatform tp;
  std::string bytes = Pattern(10000, 1);
  tp.WriteFile("C:\\A.DAT", bytes);
  tp.faults.FailNth(FaultKind::kRead, 2);  // the second 4,096-byte chunk
  CHugeMemFile f(1024);
  EXPECT_EQ(0, f.LoadFromFile("C:\\A.DAT"));
  EXPECT_TRUE(bytes.substr(0, 4096) == Content(f)) << Content(f).size() << " bytes";
  EXPECT_EQ(0u, f.GetPosition());
  EXPECT_EQ(0, tp.mem_fs.open_files());
}

TEST(HugeMemFileTest, OutOfMemoryWhileLoadingReachesTheCaller) {
  TestPlatform tp;
  tp.WriteFile("C:\\A.DAT", Pattern(10000, 1));
  tp.faults.FailNth(FaultKind::kAllocate, 2);
  CHugeMemFile f(1024);
  EXPECT_THROW(f.LoadFromFile("C:\\A.DAT"), CMemoryException);
  EXPECT_EQ(0, tp.mem_fs.open_files());
}

TEST(HugeMemFileTest, SaveWritesContentAndLeavesPositionAtEnd) {
  TestPlatform tp;
  CHugeMemFile f(1024);
  EXPECT_EQ(1, f.SaveToFile("C:\\EMPTY.DAT"));
  EXPECT_EQ("", tp.ReadFile("C:\\EMPTY.DAT"));
  std::string bytes = Pattern(70000, 9);
  Fill(f, bytes);
  f.SeekToBegin();
  EXPECT_EQ(1, f.SaveToFile("C:\\BIG.DAT"));
  EXPECT_EQ(70000u, f.GetPosition());
  EXPECT_TRUE(bytes == tp.ReadFile("C:\\BIG.DAT"));
  EXPECT_EQ(0, f.SaveToFile(""));
  EXPECT_EQ(0, f.SaveToFile("C:\\NO\\SUCH\\DIR\\X.DAT"));
}

// Fails the 1st, 2nd, ... call of the save until it succeeds: every failure
// reports 0 and leaves a whole file, with no temporary file beside it: the old
// one, or the new one when only the directory sync after the rename failed.
// The calls that tidy up after it cannot make the save fail.
TEST(HugeMemFileTest, FailedSaveLeavesOldFileWhole) {
  TestPlatform tp;
  std::string old_bytes = Pattern(9000, 1);
  std::string new_bytes = Pattern(13000, 2);
  tp.WriteFile("F:\\DATA.MET", old_bytes);
  CHugeMemFile f(1024);
  Fill(f, new_bytes);
  int new_after_failure = 0;
  int tidy_failures = 0;
  for (int n = 1;; ++n) {
    ASSERT_LT(n, 100) << "the save never succeeded";
    tp.faults.FailNth(FaultKind::kAny, n);
    BOOL ok = f.SaveToFile("F:\\DATA.MET");
    tp.faults.Clear();
    if (!tp.faults.fired()) {
      EXPECT_EQ(1, ok);
      EXPECT_TRUE(new_bytes == tp.ReadFile("F:\\DATA.MET"));
      break;
    }
    std::string after = tp.ReadFile("F:\\DATA.MET");
    if (ok == 1) {  // a failure of the tidying after the save
      EXPECT_TRUE(after == new_bytes) << "call " << n;
      ++tidy_failures;
      continue;
    }
    EXPECT_TRUE(after == old_bytes || after == new_bytes)
        << "call " << n << ": a file of " << after.size() << " bytes";
    if (after == new_bytes) ++new_after_failure;
    EXPECT_EQ(std::vector<std::string>{"DATA.MET"}, Names(tp, "F:\\*.*")) << "call " << n;
    EXPECT_EQ(0, tp.mem_fs.open_files());
  }
  EXPECT_LE(new_after_failure, 1);  // only a failure after the rename
  EXPECT_EQ(2, tidy_failures);      // the new file's status, the search
}

// A crash after any step of the save leaves the old or the new file, never a
// cut one; after a save that reported success, the new one.
TEST(HugeMemFileTest, CrashDuringSaveLeavesOldOrNewFile) {
  for (int n = 1;; ++n) {
    ASSERT_LT(n, 100) << "the save never completed";
    TestPlatform tp;
    std::string old_bytes = Pattern(9000, 1);
    std::string new_bytes = Pattern(13000, 2);
    tp.WriteFile("F:\\DATA.MET", old_bytes);
    tp.mem_fs.SyncDirectory("F:\\");
    CHugeMemFile f(1024);
    Fill(f, new_bytes);
    tp.faults.FailNth(FaultKind::kAny, n, /*persistent=*/true);  // the machine stops here
    BOOL ok = f.SaveToFile("F:\\DATA.MET");
    bool stopped = tp.faults.fired();
    tp.faults.Clear();
    tp.mem_fs.SimulateCrash();
    std::string after = tp.ReadFile("F:\\DATA.MET");
    if (ok) {
      EXPECT_TRUE(new_bytes == after) << "call " << n;
    } else {
      EXPECT_TRUE(after == old_bytes || after == new_bytes)
          << "call " << n << ": a file of " << after.size() << " bytes";
    }
    if (!stopped) break;
  }
}

// Writing a large file in small pieces enlarges the block a few times, not
// once per grow_bytes; a doubling that memory refuses falls back to what the
// write needs.
TEST(HugeMemFileTest, GrowsGeometrically) {
  TestPlatform tp;
  const std::string piece = Pattern(4096, 5);
  CHugeMemFile f(4096);
  const long before = tp.faults.calls(FaultKind::kAllocate);
  for (int i = 0; i < 4096; ++i) f.Write(piece.data(), static_cast<UINT>(piece.size()));
  EXPECT_EQ(16u << 20, f.GetLength());
  EXPECT_LE(tp.faults.calls(FaultKind::kAllocate) - before, 16);
  EXPECT_EQ(0, std::memcmp(f.GetData() + (16u << 20) - 4096, piece.data(), piece.size()));

  CHugeMemFile g(1024);
  g.Write(piece.data(), 1000);  // a block of 1,024 bytes
  tp.faults.FailNth(FaultKind::kAllocate, 1);
  g.Write(piece.data(), 100);  // the doubled block is refused, then made as the write needs
  EXPECT_TRUE(tp.faults.fired());
  EXPECT_EQ(piece.substr(0, 1000) + piece.substr(0, 100), Content(g));
}

}  // namespace
