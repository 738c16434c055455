// The record log that the batch object writes and the viewer follows: the
// line escaping, whole-line appends from several processes, and reading a
// file as it grows.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/record_log.h"

namespace tarvelle::platform {
namespace {

TEST(RecordEscapeTest, Forms) {
  struct Case {
    std::string record, line;
  } cases[] = {
      {"01008|2F000000||Editor|PC|ANN|", "01008|2F000000||Editor|PC|ANN|"},
      {"a\nb", "a\\nb"},  // a line break cannot forge a second record
      {"a\r\nb", "a\\r\\nb"},
      {"tab\there", "tab\\there"},
      {"back\\slash", "back\\\\slash"},
      {"\\n", "\\\\n"},  // a literal backslash-n stays two characters
      {std::string("nul\0x", 5), "nul\\x00x"},
      {"\x1b[31m\x7f", "\\x1B[31m\\x7F"},
      {"caf\xe9 \x80\xff", "caf\xe9 \x80\xff"},  // code-page bytes stay
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EscapeRecord(c.record), c.line) << c.line;
    EXPECT_EQ(UnescapeRecord(c.line), c.record) << c.line;
  }
  // Every byte survives the round trip, and no line holds a line break.
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  std::string line = EscapeRecord(all + all);
  EXPECT_EQ(line.find('\n'), std::string::npos);
  EXPECT_EQ(line.find('\r'), std::string::npos);
  EXPECT_EQ(UnescapeRecord(line), all + all);
  // Escapes that no writer makes are taken as they stand.
  EXPECT_EQ(UnescapeRecord("\\q\\x4\\xZZ\\"), "\\q\\x4\\xZZ\\");
}

TEST(TakeRecordsTest, WholeLinesOnly) {
  std::string pending = "one\r\ntwo\nthr";
  bool skipping = false;
  std::vector<std::string> records;
  EXPECT_EQ(TakeRecords(&pending, &skipping, &records), 0u);
  EXPECT_EQ(records, (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(pending, "thr");
  pending += "ee\n\n";
  TakeRecords(&pending, &skipping, &records);
  EXPECT_EQ(records, (std::vector<std::string>{"one", "two", "three", ""}));
  EXPECT_TRUE(pending.empty());
}

TEST(TakeRecordsTest, OverlongLinesAreDroppedAcrossChunks) {
  std::string pending(kMaxRecordLine + 10, 'x');
  bool skipping = false;
  std::vector<std::string> records;
  EXPECT_EQ(TakeRecords(&pending, &skipping, &records), 0u);
  EXPECT_TRUE(skipping);
  EXPECT_TRUE(pending.empty());  // memory stays bounded
  pending = std::string(100, 'y') + "\nnext\n";
  EXPECT_EQ(TakeRecords(&pending, &skipping, &records), 1u);
  EXPECT_FALSE(skipping);
  EXPECT_EQ(records, std::vector<std::string>{"next"});
  pending = std::string(kMaxRecordLine + 1, 'z') + "\n" + std::string(kMaxRecordLine, 'k') + "\n";
  records.clear();
  EXPECT_EQ(TakeRecords(&pending, &skipping, &records), 1u);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].size(), kMaxRecordLine);
}

class RecordLogFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/tarvelle-log-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    path_ = dir_ + "/events.log";
  }
  void TearDown() override {
    std::remove(path_.c_str());
    rmdir(dir_.c_str());
  }
  std::string Contents() {
    std::ifstream in(path_, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::string dir_, path_;
};

TEST_F(RecordLogFileTest, AppendsOneLinePerRecordAndEndsACutLine) {
  ASSERT_TRUE(AppendRecord(path_, "first\nrecord").ok());
  { std::ofstream(path_, std::ios::app | std::ios::binary) << "cut short"; }
  ASSERT_TRUE(AppendRecord(path_, "second").ok());
  EXPECT_EQ(Contents(), "first\\nrecord\ncut short\nsecond\n");
  RecordLogReader reader(path_);
  std::vector<std::string> records;
  ASSERT_TRUE(reader.ReadNew(&records).ok());
  EXPECT_EQ(records, (std::vector<std::string>{"first\nrecord", "cut short", "second"}));
  EXPECT_FALSE(AppendRecord(dir_, "x").ok());  // not a regular file
  EXPECT_FALSE(AppendRecord("", "x").ok());
  EXPECT_FALSE(AppendRecord(dir_ + "/no/such/dir/log", "x").ok());
}

TEST_F(RecordLogFileTest, SeveralProcessesNeverInterleave) {
  constexpr int kWriters = 6;
  constexpr int kLines = 150;
  std::vector<pid_t> children;
  for (int w = 0; w < kWriters; ++w) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      for (int i = 0; i < kLines; ++i) {
        // Long records, so that a torn write would show.
        std::string record = "w" + std::to_string(w) + "-" + std::to_string(i) + "|" +
                             std::string(2000 + i, static_cast<char>('a' + w)) + "\n";
        if (!AppendRecord(path_, record).ok()) _exit(1);
      }
      _exit(0);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  RecordLogReader reader(path_);
  std::vector<std::string> records;
  ASSERT_TRUE(reader.ReadNew(&records, size_t{1} << 30).ok());
  ASSERT_EQ(records.size(), size_t{kWriters * kLines});
  std::set<std::string> seen;
  for (const std::string& r : records) {
    size_t bar = r.find('|');
    ASSERT_NE(bar, std::string::npos);
    int w = r[1] - '0';
    int i = std::atoi(r.c_str() + r.find('-') + 1);
    EXPECT_EQ(r.substr(bar + 1), std::string(2000 + i, static_cast<char>('a' + w)) + "\n");
    seen.insert(r.substr(0, bar));
  }
  EXPECT_EQ(seen.size(), size_t{kWriters * kLines});
  EXPECT_TRUE(reader.Unfinished().empty());
}

TEST_F(RecordLogFileTest, ReaderFollowsGrowthAndStartsOverAfterTruncation) {
  RecordLogReader reader(path_);
  std::vector<std::string> records;
  ASSERT_TRUE(reader.ReadNew(&records).ok());  // no file yet
  EXPECT_TRUE(records.empty());
  EXPECT_FALSE(reader.found());
  { std::ofstream(path_, std::ios::binary) << "a\nb"; }
  ASSERT_TRUE(reader.ReadNew(&records).ok());
  EXPECT_TRUE(reader.found());
  EXPECT_EQ(records, std::vector<std::string>{"a"});
  EXPECT_EQ(reader.Unfinished(), "b");
  { std::ofstream(path_, std::ios::app | std::ios::binary) << "c\nd\n"; }
  records.clear();
  ASSERT_TRUE(reader.ReadNew(&records).ok());
  EXPECT_EQ(records, (std::vector<std::string>{"bc", "d"}));
  { std::ofstream(path_, std::ios::binary | std::ios::trunc) << "new\n"; }
  records.clear();
  ASSERT_TRUE(reader.ReadNew(&records).ok());
  EXPECT_EQ(records, std::vector<std::string>{"new"});
  // A read limit leaves the rest for the next call.
  { std::ofstream(path_, std::ios::app | std::ios::binary) << "x\ny\nz\n"; }
  records.clear();
  ASSERT_TRUE(reader.ReadNew(&records, 3).ok());
  EXPECT_EQ(records, std::vector<std::string>{"x"});
  ASSERT_TRUE(reader.ReadNew(&records).ok());
  EXPECT_EQ(records, (std::vector<std::string>{"x", "y", "z"}));
  // A line longer than any record is dropped, however it arrives.
  {
    std::ofstream(path_, std::ios::app | std::ios::binary) << std::string(200000, 'q') << "\nok\n";
  }
  records.clear();
  ASSERT_TRUE(reader.ReadNew(&records, 1000).ok());
  EXPECT_TRUE(records.empty());
  while (records.empty()) ASSERT_TRUE(reader.ReadNew(&records, 1000).ok());
  EXPECT_EQ(records, std::vector<std::string>{"ok"});
  EXPECT_EQ(reader.skipped_lines(), 1u);
}

}  // namespace
}  // namespace tarvelle::platform
