// The FileSystem contract, run against the host implementation (over a fresh
// temporary directory as drive C) and the memory implementation alike.
#include "platform/file_system.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/bounded_file.h"
#include "platform/host_file_system.h"
#include "platform/testing/mem_file_system.h"
#include "support/file_system_helpers.h"

namespace tarvelle::platform {
namespace {

using testing::FileSystemKindName;
using testing::ListNames;
using testing::NewDriveC;
using testing::ReadWhole;
using testing::TempDir;
using testing::WriteWhole;
using Names = std::vector<std::string>;
using Code = Status::Code;
using Kind = testing::FileSystemKind;

class FileSystemTest : public ::testing::TestWithParam<Kind> {
 protected:
  void SetUp() override { fs_ = NewDriveC(GetParam(), &dir_); }

  FileSystem* fs() { return fs_.get(); }

  std::unique_ptr<File> OpenOk(const std::string& path, const OpenOptions& options) {
    std::unique_ptr<File> f;
    Status s = fs()->Open(path, options, &f);
    EXPECT_TRUE(s.ok()) << path << ": " << s.ToString();
    return f;
  }

  std::unique_ptr<TempDir> dir_;
  std::unique_ptr<FileSystem> fs_;
};

TEST_P(FileSystemTest, WritesAndReadsBack) {
  ASSERT_TRUE(WriteWhole(fs(), "C:\\A.TXT", "hello, world").ok());
  EXPECT_EQ("hello, world", ReadWhole(fs(), "C:\\A.TXT"));
  FileStatus st;
  ASSERT_TRUE(fs()->GetStatus("C:\\A.TXT", &st).ok());
  EXPECT_EQ(12u, st.size);
  EXPECT_EQ(0, st.attributes & kAttrDirectory);

  std::unique_ptr<File> f;
  EXPECT_EQ(Code::kNotFound, fs()->Open("C:\\MISSING.TXT", OpenOptions::Read(), &f).code());
  EXPECT_EQ(nullptr, f);
  EXPECT_EQ(Code::kNotFound, fs()->Open("C:\\NODIR\\A.TXT", OpenOptions::CreateWrite(), &f).code());
  EXPECT_EQ(Code::kNotFound, fs()->Open("Q:\\A.TXT", OpenOptions::Read(), &f).code());
  EXPECT_EQ(Code::kInvalidArgument, fs()->Open("C:\\*.TXT", OpenOptions::Read(), &f).code());
  EXPECT_EQ(Code::kNotFound, fs()->GetStatus("C:\\MISSING.TXT", &st).code());
}

TEST_P(FileSystemTest, PositionsSeeksAndLengths) {
  auto f = OpenOk("C:\\P.DAT", {Access::kReadWrite, Share::kDenyNone, true, false});
  ASSERT_TRUE(f->Write("0123456789", 10).ok());
  uint64_t pos = 0;
  ASSERT_TRUE(f->Seek(2, Whence::kBegin, &pos).ok());
  EXPECT_EQ(2u, pos);
  char buf[16] = {};
  size_t got = 0;
  ASSERT_TRUE(f->Read(buf, 3, &got).ok());
  EXPECT_EQ("234", std::string(buf, got));
  ASSERT_TRUE(f->Seek(-1, Whence::kEnd, &pos).ok());
  EXPECT_EQ(9u, pos);
  EXPECT_FALSE(f->Seek(-20, Whence::kCurrent, &pos).ok());  // before the start
  ASSERT_TRUE(f->Seek(0, Whence::kCurrent, &pos).ok());
  EXPECT_EQ(9u, pos);  // unchanged

  ASSERT_TRUE(f->SetLength(4).ok());  // cut; the position stays
  uint64_t length = 0;
  ASSERT_TRUE(f->GetLength(&length).ok());
  EXPECT_EQ(4u, length);
  ASSERT_TRUE(f->Seek(0, Whence::kCurrent, &pos).ok());
  EXPECT_EQ(9u, pos);
  ASSERT_TRUE(f->Read(buf, sizeof buf, &got).ok());
  EXPECT_EQ(0u, got);  // past the end

  ASSERT_TRUE(f->Seek(6, Whence::kBegin, nullptr).ok());
  ASSERT_TRUE(f->Write("X", 1).ok());  // the gap fills with zeros
  ASSERT_TRUE(f->SetLength(9).ok());   // and so does an extension
  ASSERT_TRUE(f->Close().ok());
  EXPECT_EQ(std::string("0123\0\0X\0\0", 9), ReadWhole(fs(), "C:\\P.DAT"));
  EXPECT_TRUE(f->Close().ok());  // twice is harmless
}

TEST_P(FileSystemTest, AccessAndTruncation) {
  ASSERT_TRUE(WriteWhole(fs(), "C:\\T.DAT", "old content").ok());
  auto r = OpenOk("C:\\T.DAT", OpenOptions::Read());
  EXPECT_EQ(Code::kAccessDenied, r->Write("x", 1).code());
  EXPECT_EQ(Code::kAccessDenied, r->SetLength(0).code());
  r->Close();
  auto w = OpenOk("C:\\T.DAT", {Access::kWrite, Share::kDenyNone, false, false});
  char buf[4];
  size_t got = 7;
  EXPECT_EQ(Code::kAccessDenied, w->Read(buf, sizeof buf, &got).code());
  EXPECT_EQ(0u, got);
  ASSERT_TRUE(w->Write("NEW", 3).ok());  // without truncate: overwrites in place
  w->Close();
  EXPECT_EQ("NEW content", ReadWhole(fs(), "C:\\T.DAT"));

  std::unique_ptr<File> f;
  EXPECT_EQ(Code::kInvalidArgument,
            fs()->Open("C:\\T.DAT", {Access::kRead, Share::kDenyNone, false, true}, &f).code());
  ASSERT_TRUE(WriteWhole(fs(), "C:\\T.DAT", "cut").ok());
  EXPECT_EQ("cut", ReadWhole(fs(), "C:\\T.DAT"));
}

// A FIFO on the host, its stand-in in memory: listed and given a status,
// never opened.
TEST_P(FileSystemTest, WhatIsNoRegularFileIsNeverOpened) {
  if (GetParam() == Kind::kHost) {
    ASSERT_EQ(0, mkfifo(dir_->Host("PIPE").c_str(), 0644));
  } else {
    ASSERT_TRUE(static_cast<MemFileSystem*>(fs())->MakeSpecialFile("C:\\PIPE").ok());
  }
  ASSERT_TRUE(fs()->MakeDirectory("C:\\DIR").ok());
  for (const char* path : {"C:\\PIPE", "C:\\DIR"}) {
    for (const OpenOptions& options :
         {OpenOptions::Read(), OpenOptions{Access::kWrite, Share::kDenyNone, false, false},
          OpenOptions{Access::kReadWrite, Share::kDenyNone, true, false},
          OpenOptions::CreateWrite()}) {
      std::unique_ptr<File> f;
      Status s = fs()->Open(path, options, &f);
      EXPECT_EQ(Code::kAccessDenied, s.code()) << path << ": " << s.ToString();
      EXPECT_NE(std::string::npos, s.message().find(path)) << s.ToString();
    }
  }
  FileStatus st;
  ASSERT_TRUE(fs()->GetStatus("C:\\PIPE", &st).ok());
  EXPECT_EQ(0, st.attributes & kAttrDirectory);
  EXPECT_EQ(Names({"PIPE"}), ListNames(fs(), "C:\\PIPE"));
}

// A bounded open refuses a longer file before a read, and a read past the
// bound of a file that grew since.
TEST_P(FileSystemTest, BoundedReadsStopAtTheBound) {
  ASSERT_TRUE(WriteWhole(fs(), "C:\\A.TXT", "0123456789").ok());
  std::string text;
  EXPECT_TRUE(ReadBounded(fs(), "C:\\A.TXT", OpenOptions::Read(), 10, &text).ok());
  EXPECT_EQ("0123456789", text);
  Status s = ReadBounded(fs(), "C:\\A.TXT", OpenOptions::Read(), 9, &text);
  EXPECT_EQ(Code::kInvalidArgument, s.code());
  EXPECT_NE(std::string::npos, s.message().find("C:\\A.TXT")) << s.ToString();
  EXPECT_EQ("", text);

  std::unique_ptr<File> f;
  ASSERT_TRUE(OpenBounded(fs(), "C:\\A.TXT", OpenOptions::Read(), 12, &f).ok());
  ASSERT_TRUE(WriteWhole(fs(), "C:\\A.TXT", "0123456789ABCDEF").ok());  // grows meanwhile
  char buf[32];
  size_t got = 0;
  ASSERT_TRUE(f->Read(buf, sizeof buf, &got).ok());
  EXPECT_EQ(12u, got);
  s = f->Read(buf, sizeof buf, &got);
  EXPECT_EQ(Code::kInvalidArgument, s.code());
  EXPECT_EQ(0u, got);
}

// A bounded file keeps the position itself between reads: after seeks from
// every origin and a refused read at the bound, reads return the bytes at
// the position and stop at the bound as the file does.
TEST_P(FileSystemTest, BoundedReadsFollowSeeks) {
  ASSERT_TRUE(WriteWhole(fs(), "C:\\A.TXT", "0123456789").ok());
  std::unique_ptr<File> f;
  ASSERT_TRUE(OpenBounded(fs(), "C:\\A.TXT", OpenOptions::Read(), 12, &f).ok());
  ASSERT_TRUE(WriteWhole(fs(), "C:\\A.TXT", "0123456789ABCDEF").ok());  // grows meanwhile
  struct Step {
    bool seek;
    int64_t offset;
    Whence whence;
    size_t n;              // bytes asked for
    const char* expected;  // what arrives; null: the read is refused
  };
  const Step steps[] = {
      {false, 0, Whence::kBegin, 4, "0123"},
      {true, 2, Whence::kBegin, 3, "234"},
      {true, -2, Whence::kCurrent, 32, "3456789AB"},
      {false, 0, Whence::kBegin, 32, nullptr},
      {true, -5, Whence::kEnd, 2, "B"},
      {true, 10, Whence::kBegin, 32, "AB"},
      {true, -1, Whence::kBegin, 1, nullptr},  // the seek fails and leaves the position
      {true, 0, Whence::kBegin, 2, "01"},
  };
  int i = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(i++);
    if (step.seek) f->Seek(step.offset, step.whence, nullptr);
    std::string buf(step.n, '\0');
    size_t got = 0;
    Status s = f->Read(buf.data(), step.n, &got);
    if (step.expected == nullptr) {
      EXPECT_EQ(Code::kInvalidArgument, s.code());
      EXPECT_EQ(0u, got);
    } else {
      ASSERT_TRUE(s.ok()) << s.ToString();
      EXPECT_EQ(step.expected, buf.substr(0, got));
    }
  }
}

TEST_P(FileSystemTest, Directories) {
  ASSERT_TRUE(fs()->MakeDirectory("C:\\SUB").ok());
  EXPECT_EQ(Code::kAlreadyExists, fs()->MakeDirectory("C:\\SUB").code());
  EXPECT_EQ(Code::kNotFound, fs()->MakeDirectory("C:\\NONE\\SUB").code());
  FileStatus st;
  ASSERT_TRUE(fs()->GetStatus("C:\\SUB", &st).ok());
  EXPECT_EQ(kAttrDirectory, st.attributes & kAttrDirectory);
  ASSERT_TRUE(fs()->GetStatus("C:\\", &st).ok());
  EXPECT_EQ(kAttrDirectory, st.attributes & kAttrDirectory);

  std::unique_ptr<File> f;
  EXPECT_EQ(Code::kAccessDenied, fs()->Open("C:\\SUB", OpenOptions::Read(), &f).code());
  EXPECT_EQ(Code::kAccessDenied, fs()->Delete("C:\\SUB").code());
  ASSERT_TRUE(WriteWhole(fs(), "C:\\SUB\\F.TXT", "f").ok());
  EXPECT_EQ(Code::kAccessDenied, fs()->RemoveDirectory("C:\\SUB").code());  // not empty
  EXPECT_EQ(Code::kAccessDenied, fs()->RemoveDirectory("C:\\").code());
  EXPECT_TRUE(fs()->SyncDirectory("C:\\SUB").ok());
  EXPECT_TRUE(fs()->SyncDirectory("C:\\").ok());
  EXPECT_EQ(Code::kNotFound, fs()->SyncDirectory("C:\\NONE").code());

  ASSERT_TRUE(fs()->Delete("C:\\SUB\\F.TXT").ok());
  EXPECT_EQ(Code::kNotFound, fs()->Delete("C:\\SUB\\F.TXT").code());
  ASSERT_TRUE(fs()->RemoveDirectory("C:\\SUB").ok());
  EXPECT_EQ(Code::kNotFound, fs()->GetStatus("C:\\SUB", &st).code());
}

TEST_P(FileSystemTest, ListsWithDosPatternsAndAttributes) {
  ASSERT_TRUE(WriteWhole(fs(), "C:\\a.txt", "12345").ok());
  ASSERT_TRUE(WriteWhole(fs(), "C:\\B.DAT", "").ok());
  ASSERT_TRUE(WriteWhole(fs(), "C:\\README", "").ok());
  ASSERT_TRUE(WriteWhole(fs(), "C:\\.hidden", "").ok());
  ASSERT_TRUE(fs()->MakeDirectory("C:\\Sub").ok());
  ASSERT_TRUE(fs()->MakeDirectory("C:\\Empty").ok());

  struct Case {
    const char* pattern;
    uint8_t attributes;
    Names names;
  } cases[] = {
      {"C:\\*.*", 0, {"A.TXT", "B.DAT", "README"}},  // names upper-cased
      {"C:\\*.*", kAttrDirectory, {"A.TXT", "B.DAT", "EMPTY", "README", "SUB"}},
      {"C:\\*.*", kAttrHidden, {".HIDDEN", "A.TXT", "B.DAT", "README"}},
      {"C:\\*", 0, {"README"}},
      {"C:\\*.TXT", kAttrDirectory, {"A.TXT"}},
      {"C:\\A.TXT", 0, {"A.TXT"}},
      {"C:\\?.*", 0, {"A.TXT", "B.DAT"}},
      {"C:\\*.XYZ", 0, {}},  // no match: an empty list
      {"C:\\EMPTY\\*.*", 0, {}},
      {"C:\\sub\\..\\B.*", 0, {"B.DAT"}},
      {"C:\\NONE\\*.*", 0, {"<error>"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.names, ListNames(fs(), c.pattern, c.attributes))
        << c.pattern << " attributes " << int(c.attributes);
  }
  std::vector<DirEntry> entries;
  EXPECT_EQ(Code::kNotFound, fs()->List("C:\\NONE\\*.*", 0, &entries).code());
  EXPECT_EQ(Code::kInvalidArgument, fs()->List("C:\\*\\*.*", 0, &entries).code());
  ASSERT_TRUE(fs()->List("C:\\A.*", 0, &entries).ok());
  ASSERT_EQ(1u, entries.size());
  EXPECT_EQ(5u, entries[0].size);
  EXPECT_EQ(kAttrArchive, entries[0].attributes);
}

TEST_P(FileSystemTest, RenamesAndReplaces) {
  ASSERT_TRUE(WriteWhole(fs(), "C:\\FROM.TXT", "from").ok());
  ASSERT_TRUE(WriteWhole(fs(), "C:\\TO.TXT", "to").ok());
  ASSERT_TRUE(fs()->Rename("C:\\FROM.TXT", "C:\\TO.TXT").ok());
  EXPECT_EQ("from", ReadWhole(fs(), "C:\\TO.TXT"));
  EXPECT_EQ("<missing>", ReadWhole(fs(), "C:\\FROM.TXT"));
  EXPECT_EQ(Code::kNotFound, fs()->Rename("C:\\FROM.TXT", "C:\\X.TXT").code());

  ASSERT_TRUE(fs()->MakeDirectory("C:\\D").ok());
  ASSERT_TRUE(fs()->Rename("C:\\TO.TXT", "C:\\D\\MOVED.TXT").ok());
  EXPECT_EQ("from", ReadWhole(fs(), "C:\\D\\MOVED.TXT"));
  EXPECT_EQ(Code::kNotFound, fs()->Rename("C:\\D\\MOVED.TXT", "C:\\NONE\\X.TXT").code());
  EXPECT_FALSE(fs()->Rename("C:\\D", "C:\\D\\E").ok());  // into itself
}

TEST_P(FileSystemTest, ResolvesWithoutRegardToCase) {
  ASSERT_TRUE(fs()->MakeDirectory("C:\\Data").ok());
  ASSERT_TRUE(WriteWhole(fs(), "C:\\Data\\File.txt", "mixed").ok());
  EXPECT_EQ("mixed", ReadWhole(fs(), "c:\\DATA\\FILE.TXT"));
  EXPECT_EQ("mixed", ReadWhole(fs(), "C:/data/file.TXT"));
  ASSERT_TRUE(WriteWhole(fs(), "C:\\DATA\\FILE.TXT", "again").ok());  // the same file
  EXPECT_EQ((Names{"FILE.TXT"}), ListNames(fs(), "C:\\data\\*.*"));
  EXPECT_EQ("again", ReadWhole(fs(), "C:\\Data\\File.txt"));
  EXPECT_EQ(Code::kAlreadyExists, fs()->MakeDirectory("C:\\DATA").code());
}

TEST_P(FileSystemTest, RelativePathsAndAbsolute) {
  ASSERT_TRUE(fs()->MakeDirectory("SUB").ok());
  ASSERT_TRUE(WriteWhole(fs(), "SUB\\..\\SUB\\.\\R.TXT", "rel").ok());
  EXPECT_EQ("rel", ReadWhole(fs(), "C:\\SUB\\R.TXT"));
  EXPECT_EQ("rel", ReadWhole(fs(), "\\SUB\\R.TXT"));
  std::string abs;
  ASSERT_TRUE(fs()->Absolute("sub\\..\\x.dat", &abs).ok());
  EXPECT_EQ("C:\\x.dat", abs);
  ASSERT_TRUE(fs()->Absolute("c:/A//B/", &abs).ok());
  EXPECT_EQ("C:\\A\\B", abs);
  EXPECT_EQ(Code::kInvalidArgument, fs()->Absolute("", &abs).code());
}

TEST_P(FileSystemTest, ModificationTime) {
  ASSERT_TRUE(WriteWhole(fs(), "C:\\M.TXT", "m").ok());
  ASSERT_TRUE(fs()->SetModificationTime("C:\\M.TXT", 700000000).ok());
  FileStatus st;
  ASSERT_TRUE(fs()->GetStatus("c:\\m.txt", &st).ok());
  EXPECT_EQ(700000000, st.mtime);
  std::vector<DirEntry> entries;
  ASSERT_TRUE(fs()->List("C:\\M.TXT", 0, &entries).ok());
  ASSERT_EQ(1u, entries.size());
  EXPECT_EQ(700000000, entries[0].mtime);
  EXPECT_EQ(Code::kNotFound, fs()->SetModificationTime("C:\\NONE.TXT", 1).code());
}

// Sharing modes between two opens of one file: whether the second is allowed.
TEST_P(FileSystemTest, SharingModes) {
  constexpr Access R = Access::kRead, W = Access::kWrite, RW = Access::kReadWrite;
  struct Case {
    Access first_access;
    Share first_share;
    Access second_access;
    Share second_share;
    bool allowed;
  } cases[] = {
      {R, Share::kDenyNone, RW, Share::kDenyNone, true},
      {RW, Share::kCompat, RW, Share::kCompat, true},  // compat is deny none
      {R, Share::kDenyWrite, R, Share::kDenyNone, true},
      {R, Share::kDenyWrite, W, Share::kDenyNone, false},  // refuses later writers
      {R, Share::kDenyWrite, R, Share::kDenyWrite, true},
      {W, Share::kDenyNone, R, Share::kDenyWrite, false},  // a writer exists
      {R, Share::kDenyNone, R, Share::kDenyWrite, true},
      {R, Share::kDenyRead, W, Share::kDenyNone, true},
      {R, Share::kDenyRead, R, Share::kDenyNone, false},
      {W, Share::kDenyNone, W, Share::kDenyRead, true},
      {R, Share::kDenyNone, W, Share::kDenyRead, false},  // a reader exists
      {R, Share::kExclusive, R, Share::kDenyNone, false},
      {R, Share::kDenyNone, R, Share::kExclusive, false},
      {W, Share::kCompat, R, Share::kExclusive, false},
  };
  ASSERT_TRUE(WriteWhole(fs(), "C:\\S.DAT", "shared").ok());
  for (const Case& c : cases) {
    auto first = OpenOk("C:\\S.DAT", {c.first_access, c.first_share, false, false});
    std::unique_ptr<File> second;
    Status s = fs()->Open("C:\\s.dat", {c.second_access, c.second_share, false, false}, &second);
    EXPECT_EQ(c.allowed ? Code::kOk : Code::kAccessDenied, s.code())
        << int(c.first_access) << "/" << int(c.first_share) << " then " << int(c.second_access)
        << "/" << int(c.second_share);
  }
  // A refused open must not truncate, and closing releases the mode.
  auto reader = OpenOk("C:\\S.DAT", {R, Share::kDenyWrite, false, false});
  std::unique_ptr<File> w;
  EXPECT_EQ(Code::kAccessDenied, fs()->Open("C:\\S.DAT", OpenOptions::CreateWrite(), &w).code());
  EXPECT_EQ("shared", ReadWhole(fs(), "C:\\S.DAT"));
  reader->Close();
  EXPECT_TRUE(fs()->Open("C:\\S.DAT", OpenOptions::CreateWrite(), &w).ok());
  reader.reset();
  // A destroyed file releases its mode too.
  w.reset();
  EXPECT_TRUE(fs()->Open("C:\\S.DAT", {R, Share::kExclusive, false, false}, &w).ok());
}

TEST_P(FileSystemTest, ReplaceFile) {
  auto write = [](const std::string& text) {
    return [text](File* f) { return f->Write(text.data(), text.size()); };
  };
  ASSERT_TRUE(fs()->MakeDirectory("C:\\R").ok());
  ASSERT_TRUE(ReplaceFile(fs(), "C:\\R\\T.DAT", write("first")).ok());  // target absent
  EXPECT_EQ("first", ReadWhole(fs(), "C:\\R\\T.DAT"));
  ASSERT_TRUE(ReplaceFile(fs(), "c:\\r\\t.dat", write("second, longer")).ok());
  EXPECT_EQ("second, longer", ReadWhole(fs(), "C:\\R\\T.DAT"));
  EXPECT_EQ((Names{"T.DAT"}), ListNames(fs(), "C:\\R\\*.*", 0xFF));

  Status s = ReplaceFile(fs(), "C:\\R\\T.DAT", [](File* f) {
    f->Write("partial", 7);
    return Status::IOError("writer failed");
  });
  EXPECT_EQ(Code::kIOError, s.code());
  EXPECT_EQ("second, longer", ReadWhole(fs(), "C:\\R\\T.DAT"));
  EXPECT_EQ((Names{"T.DAT"}), ListNames(fs(), "C:\\R\\*.*", 0xFF));  // no temporary left
  EXPECT_EQ(Code::kNotFound, ReplaceFile(fs(), "C:\\NONE\\T.DAT", write("x")).code());
}

INSTANTIATE_TEST_SUITE_P(HostAndMemory, FileSystemTest,
                         ::testing::Values(Kind::kHost, Kind::kMemory), FileSystemKindName);

}  // namespace
}  // namespace tarvelle::platform
