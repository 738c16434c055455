// Meter files: reading records from the memory copy, copying the disk file
// under the lock protocol, and rewriting one record in place while an agent
// appends, changes or locks the file, fails or crashes.
#include "metering/meter_file.h"

#include <tarvelle/huge_mem_file.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "metering/meter_data_internal.h"
#include "metering/meter_file_bytes.h"
#include "platform/host_file_system.h"
#include "support/meter_file_helpers.h"
#include "support/test_platform.h"

namespace tarvelle::metering {
namespace {

using platform::Access;
using platform::FaultKind;
using platform::File;
using platform::FileSystemWrapper;
using platform::OpenOptions;
using platform::Share;
using platform::Status;
using platform::Whence;
using testing::MakeDurableDirectory;
using testing::MeterRecord;
using testing::TestPlatform;
using testing::U32;
using testing::WriteDurable;
using Code = Status::Code;

const char kDir[] = "F:\\TARVELLE\\WSAGENT\\WINUSER\\_ANN";
const char kMet[] = "F:\\TARVELLE\\WSAGENT\\WINUSER\\_ANN\\WSAGENT.MET";

const std::string kStamp = U32(900000);
// Slots 0 and 2 of six used; state 1.
const std::string kRec1 = MeterRecord("EDIT.EXE", 0, 1000200, 1, 0x05);
const std::string kRec2 = MeterRecord("CALC.EXE>=1995 03/14", 0x2F5A3C00, 1000200, 2, 0x01);
// No product string: a header of 24.
const std::string kRec3 = MeterRecord("", 0, 999600, 0, 0x3F);
// kRec1 after a write of 0 at End + 1,199: the slots move two toward the past
// and End becomes 1,001,400.
const std::string kRec1Stamped = MeterRecord("EDIT.EXE", 0, 1001400, 1, 0x14);

void Fill(CMemFile& f, const std::string& bytes) {
  f.SetLength(0);
  if (!bytes.empty()) f.Write(bytes.data(), static_cast<UINT>(bytes.size()));
  f.SeekToBegin();
}

std::string Contents(const CMemFile& f) {
  return std::string(reinterpret_cast<const char*>(f.GetData()), f.GetLength());
}

std::string PathOf(CMeterData& m) {
  char buf[260];
  m.GetPath(buf, sizeof buf);
  return buf;
}

void MakeAgentDirectory(TestPlatform& tp) {
  MakeDurableDirectory(&tp.mem_fs, "F:\\TARVELLE");
  MakeDurableDirectory(&tp.mem_fs, "F:\\TARVELLE\\WSAGENT");
  MakeDurableDirectory(&tp.mem_fs, "F:\\TARVELLE\\WSAGENT\\WINUSER");
  MakeDurableDirectory(&tp.mem_fs, kDir);
}

// The agent's own open of its meter file.
std::unique_ptr<File> AgentOpen(TestPlatform& tp) {
  std::unique_ptr<File> f;
  EXPECT_TRUE(
      tp.mem_fs.Open(kMet, OpenOptions{Access::kReadWrite, Share::kDenyNone, false, false}, &f)
          .ok());
  return f;
}

// The agent appends records under its lock, as the protocol says.
void AgentAppends(TestPlatform& tp, const std::string& records) {
  auto f = AgentOpen(tp);
  uint64_t end = 0;
  ASSERT_TRUE(f->GetLength(&end).ok());
  ASSERT_TRUE(f->Lock(end, 0, true).ok());
  ASSERT_TRUE(f->Seek(0, Whence::kEnd, nullptr).ok());
  ASSERT_TRUE(f->Write(records.data(), records.size()).ok());
  ASSERT_TRUE(f->Sync().ok());
  ASSERT_TRUE(f->Close().ok());
}

TEST(MeterFileReaderTest, ReadsRecordsUntilOneDoesNotLoad) {
  struct Case {
    std::string bytes;
    bool has_stamp;
    std::vector<DWORD> sizes;  // of the records read, in order
    const char* why;
  };
  const DWORD n1 = static_cast<DWORD>(kRec1.size());
  const DWORD n2 = static_cast<DWORD>(kRec2.size());
  const std::string bad_header = MeterRecord("X.EXE", 0, 0, 0, 0).replace(0, 2, "\x17\x00", 2);
  const Case cases[] = {
      {"", false, {}, "an empty file"},
      {"\x01\x02\x03", false, {}, "a cut time stamp"},
      {kStamp, true, {}, "a file of 4 bytes holds no records"},
      {kStamp + kRec1 + kRec2, true, {n1, n2}, "two whole records"},
      {kStamp + kRec1 + kRec2.substr(0, kRec2.size() - 1), true, {n1}, "the last record cut"},
      {kStamp + kRec1 + kRec2.substr(0, 10), true, {n1}, "cut inside the header"},
      {kStamp + kRec1 + bad_header + kRec2, true, {n1}, "a bad record hides what follows"},
      {kStamp + kRec3, true, {static_cast<DWORD>(kRec3.size())}, "a record without a path"},
  };
  TestPlatform tp;
  for (const Case& c : cases) {
    CHugeMemFile mem;
    Fill(mem, c.bytes);
    MeterFileReader reader(mem);
    EXPECT_EQ(c.has_stamp, reader.has_stamp()) << c.why;
    EXPECT_EQ(c.has_stamp ? 900000 : 0, reader.stamp()) << c.why;
    CMeterData m;
    DWORD offset = kMeterStampBytes;
    for (DWORD size : c.sizes) {
      ASSERT_TRUE(reader.Next(m)) << c.why;
      EXPECT_EQ(offset, reader.span().offset) << c.why;
      EXPECT_EQ(size, reader.span().size) << c.why;
      offset += size;
    }
    EXPECT_FALSE(reader.Next(m)) << c.why;
    EXPECT_FALSE(reader.Next(m)) << c.why << " (asked again)";
  }
}

TEST(MeterFileReaderTest, RecordsCarryTheirFieldsAndReload) {
  TestPlatform tp;
  CHugeMemFile mem;
  Fill(mem, kStamp + kRec1 + kRec2);
  MeterFileReader reader(mem);
  CMeterData m;
  ASSERT_TRUE(reader.Next(m));
  EXPECT_EQ("EDIT.EXE", PathOf(m));
  EXPECT_EQ(1, m.State);
  ASSERT_TRUE(reader.Next(m));
  MeterRecordSpan second = reader.span();
  EXPECT_EQ("CALC.EXE>=1995 03/14", PathOf(m));
  EXPECT_EQ(0x2F5A3C00, m.FileDate);
  EXPECT_EQ(2, m.State);
  EXPECT_EQ(1, m[1000200 - 1]);
  EXPECT_EQ(0, m[1000200 - 601]);

  CMeterData again;
  EXPECT_EQ(1, ReloadRecord(mem, second, again));
  EXPECT_EQ("CALC.EXE>=1995 03/14", PathOf(again));
  EXPECT_EQ(0, ReloadRecord(mem, MeterRecordSpan{second.offset, second.size + 1}, again));
}

// The bytes Save writes of a meter: every field a record holds.
std::string Saved(CMeterData& m) {
  CMemFile out;
  m.Save(out);
  return std::string(reinterpret_cast<const char*>(out.GetData()), out.GetLength());
}

// Random meter files: records of one shape after another (which the reader
// copies into the meter's own blocks) and of other shapes, path lengths,
// widths and slot lengths, some with coarse arrays or none at all, then cut
// short, with a byte changed, a control character in a product string or
// junk appended. The reader must give, record by record, what the per-field
// Load at the same offset gives, and stop where it stops; a reload of each
// record gives it again.
TEST(MeterFileReaderTest, ReadsAsThePerFieldLoadDoes) {
  TestPlatform tp;
  std::mt19937 random(20261221);
  auto between = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
  auto chance = [&](double p) { return std::bernoulli_distribution(p)(random); };
  int in_place = 0, general = 0, refused = 0;
  for (int c = 0; c < 400; ++c) {
    std::string bytes = kStamp;
    int path_length = between(0, 30), count = between(1, 4) == 1 ? between(1, 300) : 4320;
    BYTE width = chance(0.8) ? 1 : static_cast<BYTE>(between(2, 16));
    const int records = between(0, 12);
    for (int r = 0; r < records; ++r) {
      if (chance(0.25)) path_length = chance(0.1) ? 259 : between(0, 30);
      if (chance(0.15)) count = between(1, 300);
      if (chance(0.1)) width = static_cast<BYTE>(between(1, 16));
      const bool coarse = chance(0.1);
      const LONG end = chance(0.9) ? 1000000000 : between(-100000, 100000);
      CMeterData m;
      m.Init(std::string(static_cast<size_t>(path_length), static_cast<char>(between(0x20, 0x7E)))
                 .c_str(),
             between(0, 9), end - count * 600, end, count, chance(0.05) ? 0 : 600,
             coarse ? between(1, 40) : 0, coarse ? 3600 : 0, width);
      for (int k = between(0, 40); k > 0; --k) m[end - 1 - between(0, count) * 600] = between(0, 3);
      m.State = between(0, 3);
      m.Options = between(0, 1);
      CMemFile out;
      m.Save(out);
      bytes.append(reinterpret_cast<const char*>(out.GetData()), out.GetLength());
    }
    if (chance(0.2)) bytes.resize(static_cast<size_t>(between(0, static_cast<int>(bytes.size()))));
    if (chance(0.2) && bytes.size() > 4) {
      bytes[static_cast<size_t>(between(4, static_cast<int>(bytes.size()) - 1))] ^=
          static_cast<char>(1 << between(0, 7));
    }
    if (chance(0.1) && bytes.size() > 40) bytes[static_cast<size_t>(between(30, 40))] = '\x1F';
    if (chance(0.1)) bytes.append(static_cast<size_t>(between(1, 30)), '\xA5');

    CHugeMemFile mem, ref;
    Fill(mem, bytes);
    Fill(ref, bytes);
    MeterFileReader reader(mem);
    CMeterData m, expected;
    if (chance(0.2)) {
      m.Init("", 0, 0, 1, 1, 600, 0, 0, 1);
      expected.Init("", 0, 0, 1, 1, 600, 0, 0, 1);
    }
    DWORD at = kMeterStampBytes;
    for (int r = 0;; ++r) {
      SCOPED_TRACE("case " + std::to_string(c) + " record " + std::to_string(r));
      if (chance(0.2)) {
        m.Fine.Lock();
        expected.Fine.Lock();
      }
      bool loads = false;
      if (at < ref.GetLength()) {
        ref.Seek(static_cast<LONG>(at), CFile::begin);
        loads = LoadMeter(expected, ref, false) == 1;
      }
      const DWORD storage = m.Fine.Storage;
      ASSERT_EQ(loads, reader.Next(m));
      ASSERT_EQ(Saved(expected), Saved(m));
      ASSERT_EQ(expected.Fine.Locked == nullptr, m.Fine.Locked == nullptr);
      if (!loads) {
        refused += at < ref.GetLength();
        break;
      }
      (m.Fine.Storage == storage ? in_place : general)++;
      ASSERT_EQ(at, reader.span().offset);
      ASSERT_EQ(ref.GetPosition() - at, reader.span().size);
      // Reloaded into the meter that holds it: in place, the same again.
      MeterRecordSpan longer{reader.span().offset, reader.span().size + 1};
      ASSERT_EQ(0, ReloadRecord(mem, longer, m));
      ASSERT_EQ(1, ReloadRecord(mem, reader.span(), m));
      ASSERT_EQ(Saved(expected), Saved(m));
      at = ref.GetPosition();
    }
    EXPECT_FALSE(reader.Next(m));
  }
  // Both ways of loading and the refusals must be reached in earnest.
  EXPECT_GT(in_place, 400);
  EXPECT_GT(general, 400);
  EXPECT_GT(refused, 60);
}

TEST(LoadMeterFileTest, CopiesUnderASharedLock) {
  struct Case {
    bool agent_locks;
    uint64_t offset, length;
    bool exclusive;
    Code expected;
    const char* why;
  };
  const uint64_t end = kStamp.size() + kRec1.size();
  const Case cases[] = {
      {false, 0, 0, false, Code::kOk, "no lock"},
      {true, 0, 0, false, Code::kOk, "another reader"},
      {true, end, 0, true, Code::kAccessDenied, "the agent is appending"},
      {true, 4, kRec1.size(), true, Code::kAccessDenied, "the agent rewrites a record"},
  };
  for (const Case& c : cases) {
    TestPlatform tp;
    MakeAgentDirectory(tp);
    WriteDurable(&tp.mem_fs, kMet, kStamp + kRec1);
    auto agent = AgentOpen(tp);
    if (c.agent_locks) {
      ASSERT_TRUE(agent->Lock(c.offset, c.length, c.exclusive).ok()) << c.why;
    }
    CHugeMemFile mem;
    Status s = LoadMeterFile(kMet, &mem);
    EXPECT_EQ(c.expected, s.code()) << c.why << ": " << s.ToString();
    if (s.ok()) {
      EXPECT_EQ(kStamp + kRec1, Contents(mem)) << c.why;
    }
  }
  TestPlatform tp;
  CHugeMemFile mem;
  EXPECT_EQ(Code::kNotFound, LoadMeterFile(kMet, &mem).code());
}

// A copy into a memory file that held another replaces all of it, over
// several reads of the disk file, and leaves no old byte behind the new end
// (a later SetLength that grows the memory file shows zeros there).
TEST(LoadMeterFileTest, ReplacesWhatTheMemoryFileHeld) {
  const std::string big = std::string(2 * 65536 + 17, '\x5A');
  struct Case {
    std::string before, file;
  };
  const Case cases[] = {
      {big, kStamp + kRec1}, {kStamp, big}, {big + big, big}, {big, ""}, {"", kStamp + kRec2},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.before.size()) + " bytes, then " + std::to_string(c.file.size()));
    TestPlatform tp;
    MakeAgentDirectory(tp);
    WriteDurable(&tp.mem_fs, kMet, c.file);
    CHugeMemFile mem;
    Fill(mem, c.before);
    mem.SeekToEnd();
    ASSERT_TRUE(LoadMeterFile(kMet, &mem).ok());
    EXPECT_EQ(c.file, Contents(mem));
    EXPECT_EQ(0u, mem.GetPosition());
    // An empty file leaves a memory file that held nothing without a buffer.
    if (c.before.empty() && c.file.empty()) {
      EXPECT_EQ(nullptr, mem.GetData());
    }
    if (c.before.size() > c.file.size()) {
      mem.SetLength(static_cast<DWORD>(c.before.size()));
      EXPECT_EQ(c.file + std::string(c.before.size() - c.file.size(), '\0'), Contents(mem));
    }
  }
}

// Files whose open reports a length of at most open_length bytes, as a file
// that an agent appended to between the open and the read.
class GrownFileSystem : public FileSystemWrapper {
 public:
  GrownFileSystem(platform::FileSystem* target, uint64_t open_length)
      : FileSystemWrapper(target), open_length_(open_length) {}

  Status Open(const std::string& path, const OpenOptions& options,
              std::unique_ptr<File>* result) override {
    std::unique_ptr<File> f;
    Status s = target()->Open(path, options, &f);
    if (s.ok()) *result = std::make_unique<GrownFile>(std::move(f), open_length_);
    return s;
  }

 private:
  class GrownFile : public platform::FileWrapper {
   public:
    GrownFile(std::unique_ptr<File> f, uint64_t open_length)
        : FileWrapper(std::move(f)), open_length_(open_length) {}
    Status GetOpenLength(uint64_t* length) override {
      Status s = target()->GetOpenLength(length);
      *length = std::min(*length, open_length_);
      return s;
    }

   private:
    uint64_t open_length_;
  };

  uint64_t open_length_;
};

// The copy (and the read apart from it) is sized for the length the open
// found; what the file holds past it (an append since the open) is copied
// too, in chunks. A memory file that cannot grow: kOutOfMemory naming the
// file, the copy holding the bytes copied before (none when the one growth
// for the length the open found fails), the disk file closed.
TEST(LoadMeterFileTest, CopiesPastTheOpenLengthAndKeepsWhatWasCopiedWhenOutOfMemory) {
  std::string file = kStamp;
  while (file.size() < 3 * 65536) file += kRec1;
  struct Case {
    uint64_t open_length;
    int failing_allocation;  // 0: none
    const char* why;
  };
  const Case cases[] = {
      {file.size(), 0, "as opened"},
      {file.size() - 1, 0, "one byte appended"},
      {10, 0, "grew since the open"},
      {0, 0, "empty at the open"},
      {file.size(), 1, "as opened, no memory"},
      {10, 2, "grew since the open, no memory for the rest"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    TestPlatform tp;
    MakeAgentDirectory(tp);
    WriteDurable(&tp.mem_fs, kMet, file);
    GrownFileSystem grown(&tp.mem_fs, c.open_length);
    platform::Platform p = tp.context.platform();
    p.file_system = &grown;
    platform::LibraryContext context(p);
    platform::ScopedLibraryContext use(&context);
    if (c.failing_allocation != 0) tp.faults.FailNth(FaultKind::kAllocate, c.failing_allocation);
    CHugeMemFile mem;
    Status s = LoadMeterFile(kMet, &mem);
    if (c.failing_allocation == 0) {
      EXPECT_TRUE(s.ok()) << s.ToString();
      EXPECT_EQ(file, Contents(mem));
      // The read apart from the memory copy sizes its buffer the same way.
      std::string bytes;
      s = ReadMeterFileBytes(&grown, kMet, &bytes);
      EXPECT_TRUE(s.ok()) << s.ToString();
      EXPECT_EQ(file, bytes);
    } else {
      EXPECT_EQ(Code::kOutOfMemory, s.code());
      EXPECT_NE(std::string::npos, s.message().find(kMet)) << s.ToString();
      EXPECT_LT(mem.GetLength(), file.size());
      EXPECT_EQ(file.substr(0, mem.GetLength()), Contents(mem));
      EXPECT_EQ(c.open_length < file.size(), mem.GetLength() > 0);
    }
    EXPECT_EQ(0u, mem.GetPosition());
    EXPECT_EQ(0, tp.mem_fs.open_files());
  }
}

// The server's side of a stamp: copy, read the first record, move its End to
// the end of the day as collection does, store it back.
class StoreRecordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MakeAgentDirectory(tp_);
    WriteDurable(&tp_.mem_fs, kMet, kStamp + kRec1 + kRec2);
    ASSERT_TRUE(LoadMeterFile(kMet, &mem_).ok());
    reader_ = std::make_unique<MeterFileReader>(mem_);
    ASSERT_TRUE(reader_->Next(meter_));
    meter_[1000200 + 1199] = 0;
  }

  RewriteResult Store() { return StoreRecord(mem_, reader_->span(), meter_, kMet, &status_); }

  TestPlatform tp_;
  CHugeMemFile mem_;
  std::unique_ptr<MeterFileReader> reader_;
  CMeterData meter_;
  Status status_;
};

TEST_F(StoreRecordTest, WritesOnlyTheRecordSoAnAppendSurvives) {
  AgentAppends(tp_, kRec3);
  EXPECT_EQ(RewriteResult::kWritten, Store()) << status_.ToString();
  EXPECT_TRUE(status_.ok());
  EXPECT_EQ(kStamp + kRec1Stamped + kRec2 + kRec3, tp_.ReadFile(kMet));
  EXPECT_EQ(kStamp + kRec1Stamped + kRec2, Contents(mem_));
  CMeterData again;
  EXPECT_EQ(1, ReloadRecord(mem_, reader_->span(), again));
  EXPECT_EQ(1001400, again.End);
}

TEST_F(StoreRecordTest, WithoutAnAgentTheFileMatchesTheMemoryCopy) {
  EXPECT_EQ(RewriteResult::kWritten, Store()) << status_.ToString();
  EXPECT_EQ(Contents(mem_), tp_.ReadFile(kMet));
  EXPECT_EQ(kStamp + kRec1Stamped + kRec2, tp_.ReadFile(kMet));
}

TEST_F(StoreRecordTest, ARecordChangedOnDiskIsLeftAlone) {
  struct Case {
    std::string agent_file;
    const char* why;
  };
  const Case cases[] = {
      {kStamp + MeterRecord("EDIT.EXE", 0, 1000200, 1, 0x07) + kRec2, "a slot set by the agent"},
      {kStamp + kRec2 + kRec1, "records in another order"},
      {kStamp, "the file cut back to its stamp"},
      {"", "the file emptied"},
  };
  for (const Case& c : cases) {
    SetUp();
    auto agent = AgentOpen(tp_);
    ASSERT_TRUE(agent->SetLength(0).ok());
    ASSERT_TRUE(agent->Write(c.agent_file.data(), c.agent_file.size()).ok());
    ASSERT_TRUE(agent->Close().ok());
    EXPECT_EQ(RewriteResult::kChanged, Store()) << c.why;
    EXPECT_EQ(Code::kAccessDenied, status_.code()) << c.why;
    EXPECT_EQ(c.agent_file, tp_.ReadFile(kMet)) << c.why;
    EXPECT_EQ(kStamp + kRec1Stamped + kRec2, Contents(mem_)) << c.why << " (the copy)";
  }
}

TEST_F(StoreRecordTest, FollowsTheAgentsLocks) {
  struct Case {
    uint64_t offset, length;
    bool exclusive;
    RewriteResult expected;
    const char* why;
  };
  const uint64_t end = kStamp.size() + kRec1.size() + kRec2.size();
  const Case cases[] = {
      {0, 0, true, RewriteResult::kFailed, "the agent rewrites the whole file"},
      {4, kRec1.size(), false, RewriteResult::kFailed, "the agent reads the record"},
      {end, 0, true, RewriteResult::kWritten, "the agent appends"},
      {4 + kRec1.size(), kRec2.size(), true, RewriteResult::kWritten, "another record"},
  };
  for (const Case& c : cases) {
    SetUp();
    auto agent = AgentOpen(tp_);
    ASSERT_TRUE(agent->Lock(c.offset, c.length, c.exclusive).ok()) << c.why;
    EXPECT_EQ(c.expected, Store()) << c.why << ": " << status_.ToString();
    std::string disk = c.expected == RewriteResult::kWritten ? kRec1Stamped : kRec1;
    EXPECT_EQ(kStamp + disk + kRec2, tp_.ReadFile(kMet)) << c.why;
    if (c.expected == RewriteResult::kFailed) {
      EXPECT_EQ(Code::kAccessDenied, status_.code()) << c.why;
    }
  }
}

TEST_F(StoreRecordTest, ARecordOfAnotherSizeIsRefused) {
  meter_.Init("EDITOR.EXE", 0, 1000200 - 3600, 1000200, 6, 600, 0, 0, 1);
  EXPECT_EQ(RewriteResult::kFailed, Store());
  EXPECT_EQ(Code::kInvalidArgument, status_.code());
  EXPECT_EQ(kStamp + kRec1 + kRec2, Contents(mem_));
  EXPECT_EQ(kStamp + kRec1 + kRec2, tp_.ReadFile(kMet));
}

TEST_F(StoreRecordTest, AFailedWriteOrFlushLeavesTheOldRecord) {
  for (FaultKind kind : {FaultKind::kOpen, FaultKind::kRead, FaultKind::kWrite, FaultKind::kSync}) {
    SetUp();
    tp_.faults.FailNth(kind, 1);
    EXPECT_EQ(RewriteResult::kFailed, Store()) << static_cast<int>(kind);
    EXPECT_EQ(Code::kIOError, status_.code());
    tp_.faults.Clear();
    EXPECT_EQ(kStamp + kRec1 + kRec2, tp_.ReadFile(kMet)) << static_cast<int>(kind);
    tp_.mem_fs.SimulateCrash();
    EXPECT_EQ(kStamp + kRec1 + kRec2, tp_.ReadFile(kMet)) << static_cast<int>(kind) << " (crash)";
  }
}

// Crashes the memory file system at the n-th call that reaches it through
// this wrapper, before the call goes through (which then fails).
class CrashingFileSystem : public FileSystemWrapper {
 public:
  CrashingFileSystem(platform::MemFileSystem* mem, int crash_at)
      : FileSystemWrapper(mem), mem_(mem), left_(crash_at) {}

  bool crashed() const { return crashed_; }

  void Tick() {
    if (--left_ == 0) {
      mem_->SimulateCrash();
      crashed_ = true;
    }
  }

  Status Open(const std::string& path, const OpenOptions& options,
              std::unique_ptr<File>* result) override {
    Tick();
    std::unique_ptr<File> f;
    Status s = target()->Open(path, options, &f);
    if (s.ok()) *result = std::make_unique<CrashingFile>(this, std::move(f));
    return s;
  }

 private:
  class CrashingFile : public File {
   public:
    CrashingFile(CrashingFileSystem* fs, std::unique_ptr<File> f) : fs_(fs), f_(std::move(f)) {}
    Status Read(void* buf, size_t n, size_t* got) override {
      fs_->Tick();
      return f_->Read(buf, n, got);
    }
    Status Write(const void* buf, size_t n) override {
      fs_->Tick();
      return f_->Write(buf, n);
    }
    Status Seek(int64_t offset, Whence whence, uint64_t* pos) override {
      fs_->Tick();
      return f_->Seek(offset, whence, pos);
    }
    Status SetLength(uint64_t length) override {
      fs_->Tick();
      return f_->SetLength(length);
    }
    Status GetLength(uint64_t* length) override {
      fs_->Tick();
      return f_->GetLength(length);
    }
    Status Sync() override {
      fs_->Tick();
      return f_->Sync();
    }
    Status Close() override {
      fs_->Tick();
      return f_->Close();
    }
    Status Lock(uint64_t offset, uint64_t length, bool exclusive) override {
      fs_->Tick();
      return f_->Lock(offset, length, exclusive);
    }
    Status Unlock(uint64_t offset, uint64_t length) override {
      fs_->Tick();
      return f_->Unlock(offset, length);
    }

   private:
    CrashingFileSystem* fs_;
    std::unique_ptr<File> f_;
  };

  platform::MemFileSystem* mem_;
  int left_;
  bool crashed_ = false;
};

TEST(StoreRecordCrashTest, ACrashAtAnyStepLeavesTheOldOrTheNewRecord) {
  bool saw_old = false;
  for (int n = 1;; ++n) {
    TestPlatform tp;
    MakeAgentDirectory(tp);
    WriteDurable(&tp.mem_fs, kMet, kStamp + kRec1 + kRec2);
    AgentAppends(tp, kRec3);
    CrashingFileSystem crashing(&tp.mem_fs, n);
    platform::Platform p = tp.context.platform();
    p.file_system = &crashing;
    platform::LibraryContext context(p);
    platform::ScopedLibraryContext use(&context);
    CHugeMemFile mem;
    Fill(mem, kStamp + kRec1 + kRec2);
    MeterFileReader reader(mem);
    CMeterData m;
    ASSERT_TRUE(reader.Next(m));
    m[1000200 + 1199] = 0;
    Status s;
    RewriteResult r = StoreRecord(mem, reader.span(), m, kMet, &s);
    if (!crashing.crashed()) {
      EXPECT_EQ(RewriteResult::kWritten, r) << s.ToString();
      tp.mem_fs.SimulateCrash();  // what was reported written is durable
      EXPECT_EQ(kStamp + kRec1Stamped + kRec2 + kRec3, tp.ReadFile(kMet));
      EXPECT_TRUE(saw_old);
      break;
    }
    std::string disk = tp.ReadFile(kMet);
    bool old_record = disk == kStamp + kRec1 + kRec2 + kRec3;
    bool new_record = disk == kStamp + kRec1Stamped + kRec2 + kRec3;
    EXPECT_TRUE(old_record || new_record) << "crash at call " << n;
    if (r == RewriteResult::kWritten) {
      EXPECT_TRUE(new_record) << "crash at call " << n;
    }
    saw_old = saw_old || old_record;
  }
}

// The host: the rewrite never writes through a symbolic link.
TEST(RewriteInPlaceHostTest, RefusesASymbolicLink) {
  char pattern[] = "/tmp/meter-file-XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(pattern));
  std::filesystem::path dir = pattern;
  {
    TestPlatform tp;
    platform::MachineProfile profile;
    profile.drives['C'] = dir.string();
    auto host = platform::NewHostFileSystem(profile);
    platform::Platform p = tp.context.platform();
    p.file_system = host.get();
    platform::LibraryContext context(p);
    platform::ScopedLibraryContext use(&context);
    ASSERT_TRUE(testing::WriteWholeFile(host.get(), "C:\\OTHER.DAT", kRec1).ok());
    std::filesystem::create_symlink(dir / "OTHER.DAT", dir / "WSAGENT.MET");
    Status s;
    EXPECT_EQ(RewriteResult::kFailed, RewriteInPlace("C:\\WSAGENT.MET", 0, kRec1.data(),
                                                     kRec1Stamped.data(), kRec1.size(), &s));
    EXPECT_EQ(Code::kAccessDenied, s.code());
    // The same file reached by its own name is rewritten.
    EXPECT_EQ(RewriteResult::kWritten, RewriteInPlace("C:\\OTHER.DAT", 0, kRec1.data(),
                                                      kRec1Stamped.data(), kRec1.size(), &s));
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tarvelle::metering
