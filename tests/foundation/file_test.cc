// The framework's file objects: CMemFile's growth and positions, and CFile
// over the platform's file system with its error causes.
#include <tarvelle/file.h>

#include <gtest/gtest.h>

#include <algorithm>

#include <string>

#include "support/test_platform.h"

namespace {

using tarvelle::platform::FaultKind;
using tarvelle::testing::TestPlatform;

TEST(MemFileTest, GrowsInMultiplesAndKeepsPositions) {
  CMemFile f(100);
  f.Write("abcdef", 6);
  EXPECT_EQ(6u, f.GetLength());
  EXPECT_EQ(6u, f.GetPosition());
  f.Seek(250, CFile::begin);  // past the end: a write there fills the gap with zeros
  f.Write("z", 1);
  EXPECT_EQ(251u, f.GetLength());
  EXPECT_EQ(0, f.GetData()[100]);
  f.SeekToBegin();
  char buf[8] = {};
  EXPECT_EQ(6u, f.Read(buf, 6));
  EXPECT_STREQ("abcdef", buf);
  f.Seek(-1, CFile::end);
  EXPECT_EQ(1u, f.Read(buf, 8));
  EXPECT_EQ(0u, f.Read(buf, 8));  // at the end
  EXPECT_THROW(f.Seek(-1, CFile::begin), CFileException);
}

TEST(MemFileTest, SetLengthCutsAndClampsPosition) {
  CMemFile f;
  f.Write("0123456789", 10);
  f.SetLength(4);
  EXPECT_EQ(4u, f.GetLength());
  EXPECT_EQ(4u, f.GetPosition());
  f.SetLength(8);  // extended with zeros, not the old bytes
  EXPECT_EQ(std::string("0123\0\0\0\0", 8),
            std::string(reinterpret_cast<const char*>(f.GetData()), 8));
}

// A write in two steps gives what Write gives: over the content, past its
// end (the gap reading 0), and only what is committed counts.
TEST(MemFileTest, PrepareAndCommitWriteAsWriteDoes) {
  struct Case {
    std::string before;
    LONG at;
    UINT room, filled;
  };
  const Case cases[] = {
      {"", 0, 5, 5}, {"0123456789", 2, 4, 4}, {"0123456789", 8, 6, 3},
      {"0123", 7, 300, 2}, {"0123", 4, 0, 0}, {"0123456789", 1, 9, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before + " at " + std::to_string(c.at));
    CMemFile plain(100), in_place(100);
    for (CMemFile* f : {&plain, &in_place}) {
      f->Write(c.before.data(), static_cast<UINT>(c.before.size()));
      f->Seek(c.at, CFile::begin);
    }
    const std::string bytes = std::string("abcdefghi").substr(0, c.filled);
    plain.Write(bytes.data(), c.filled);
    BYTE* room = in_place.PrepareWrite(c.room);
    EXPECT_EQ(c.before.size(), in_place.GetLength());
    EXPECT_EQ(static_cast<DWORD>(c.at), in_place.GetPosition());
    if (c.room > 0) {
      ASSERT_NE(nullptr, room);
    }
    std::copy(bytes.begin(), bytes.end(), room);
    in_place.CommitWrite(c.filled);
    EXPECT_EQ(plain.GetLength(), in_place.GetLength());
    EXPECT_EQ(plain.GetPosition(), in_place.GetPosition());
    const auto text = [](const CMemFile& f) {
      return std::string(reinterpret_cast<const char*>(f.GetData()), f.GetLength());
    };
    EXPECT_EQ(text(plain), text(in_place));
    // Past the content the buffer still reads 0.
    in_place.SetLength(in_place.GetLength() + 50);
    plain.SetLength(plain.GetLength() + 50);
    EXPECT_EQ(text(plain), text(in_place));
  }
  CMemFile f(16);
  f.PrepareWrite(10);
  EXPECT_THROW(f.CommitWrite(17), CFileException);  // more than the room
  EXPECT_EQ(0u, f.GetLength());
}

TEST(DiskFileTest, OpenReadWriteAndErrorCauses) {
  TestPlatform tp;
  CFile f;
  CFileException error;
  EXPECT_EQ(0, f.Open("C:\\MISSING.TXT", CFile::modeRead, &error));
  EXPECT_EQ(CFileException::fileNotFound, error.m_cause);
  ASSERT_EQ(1, f.Open("C:\\NEW.TXT", CFile::modeCreate | CFile::modeWrite | CFile::shareDenyWrite));

  CFile other;
  EXPECT_EQ(0, other.Open("C:\\NEW.TXT", CFile::modeWrite | CFile::shareDenyNone, &error));
  EXPECT_EQ(CFileException::accessDenied, error.m_cause);

  f.Write("hello", 5);
  EXPECT_EQ(5u, f.GetLength());
  f.Close();
  EXPECT_THROW(f.Write("x", 1), CFileException);  // no longer open

  ASSERT_EQ(1, other.Open("c:\\new.txt", CFile::modeRead | CFile::shareDenyNone));
  char buf[8] = {};
  EXPECT_EQ(5u, other.Read(buf, sizeof buf));
  EXPECT_STREQ("hello", buf);
}

TEST(DiskFileTest, FullDiskAndFailedReadsThrow) {
  TestPlatform tp;
  CFile f;
  ASSERT_EQ(1, f.Open("C:\\A.TXT", CFile::modeCreate | CFile::modeReadWrite));
  tp.fault_fs.SetDiskFull(3);
  try {
    f.Write("hello", 5);
    FAIL() << "a write to a full disk succeeded";
  } catch (const CFileException& e) {
    EXPECT_EQ(CFileException::diskFull, e.m_cause);
  }
  f.SeekToBegin();
  tp.faults.FailNth(FaultKind::kRead, 1);
  char buf[8];
  EXPECT_THROW(f.Read(buf, sizeof buf), CFileException);
}

}  // namespace
