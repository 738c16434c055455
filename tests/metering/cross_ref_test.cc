// CName::CrossRef over cross-reference files written by hand: dated and
// undated lines, CR LF, lines over 255 characters, odd numbers, a NUL, and
// the same results when the file arrives a byte at a time.
#include <tarvelle/license_data.h>

#include <gtest/gtest.h>

#include <string>

#include "metering/cross_ref.h"
#include "support/meter_file_helpers.h"
#include "support/test_platform.h"

namespace tarvelle::metering {
namespace {

using testing::MakeDurableDirectory;
using testing::TestPlatform;

const char kDir[] = "F:\\AGENT";
const char kCrf[] = "F:\\AGENT\\WSAGENT.CRF";
constexpr LONG kNow = 0x30000000;

const std::string kTwoLines = "2F000000|PC01|\r\n2F001000|PC07|\r\n";

struct Case {
  std::string file;
  LONG t;
  std::string name;  // result 1 when not empty
  const char* why;
};

const Case kCases[] = {
    {kTwoLines, kNow, "PC07", "the last dated line when none is late enough"},
    {kTwoLines, 0x2F000000, "PC01", "the first line at t"},
    {kTwoLines, 0x2F000800, "PC07", "the first line after t"},
    {kTwoLines, 0, "", "t = 0: nothing is read"},
    {"00000000|PC01|\r\n0|PC02|\r\n", kNow, "", "all lines dated 0"},
    {"|PC01|\r\nPC02\r\n", kNow, "", "no number at all"},
    {"00000000|PC01|\r\n2F000000|PC02|\r\n", kNow, "PC02", "an undated line is skipped"},
    {"FFFFFFFF|PC09|\r\n", kNow, "PC09", "FFFFFFFF is dated, at -1"},
    {"FFFFFFFF|PC09|\r\n2F000000|PC01|\r\n", 0x2F000000, "PC01", "after -1 the reading goes on"},
    {"123456789|PC05|\r\n", kNow, "PC05", "past 32 bits: FFFFFFFF"},
    {"2F000000|PC01\r\n", kNow, "PC01", "no closing bar, CR LF"},
    {"2F000000|PC01\n", kNow, "PC01", "LF alone"},
    {"2F000000|PC01", kNow, "PC01", "no end of line at the end of the file"},
    {"2F000000|PC01\r", kNow, "PC01", "a CR at the end of the file"},
    {"2F000000|PC\r01|\r\n", kNow, "PC\r01", "a CR inside is kept"},
    {"2F000000PC01\r\n", kNow, "2F000000PC01", "no bar: the whole line"},
    {"2F000000||\r\n", kNow, "", "a dated line with an empty name"},
    {std::string("2F000000|PC\0X|\r\n", 16), kNow, "PC", "a NUL ends the line"},
    {" 0x2F000000|PC03|\r\n", kNow, "PC03", "blanks and 0x before the number"},
    {"-1|PC04|\r\n", kNow, "PC04", "a sign, as strtoul takes it"},
    // Lines over 255 characters continue as the next line.
    {"2F000000|" + std::string(300, 'Z') + "|\r\n2F001000|PC07|\r\n", 0x2F000000,
     std::string(246, 'Z'), "the first 255 characters of a long line"},
    {"2F000000|" + std::string(300, 'Z') + "|\r\n2F001000|PC07|\r\n", kNow, "PC07",
     "the rest of a long line is an undated line"},
    {"2F000000|" + std::string(300, 'Z') + "|\r\n", kNow, std::string(246, 'Z'),
     "the rest of a long line changes nothing"},
    {"2F000000|" + std::string(245, 'Z') + "\r\n2F001000|PC07|\r\n", 0x2F000000,
     std::string(245, 'Z'), "254 characters and CR LF make one line"},
    {"2F000000|" + std::string(246, 'Z') + "\r\n2F001000|PC07|\r\n", 0x2F000000,
     std::string(246, 'Z'), "255 characters: the line feed is a line of its own"},
    {"2F000000|" + std::string(246, 'Z') + "\r\n2F001000|PC07|\r\n", kNow, "PC07",
     "the empty line after 255 characters is skipped"},
    // "3AAA...": 255 characters without a bar, past 32 bits, dated at -1; then
    // the 46 "A" of the rest, dated too.
    {"3" + std::string(300, 'A') + "\r\n", kNow, std::string(46, 'A'),
     "a continuation that reads as a number is dated"},
    {"2F000000|PC01|\r\n3" + std::string(300, 'A') + "|PC02|\r\n", kNow, "PC02",
     "so is its own continuation"},
};

void CheckCases(TestPlatform& tp, const char* mode) {
  for (const Case& c : kCases) {
    tp.WriteFile(kCrf, c.file);
    CName agent;
    agent.AgentDir = kDir;
    CStringDll name;
    name = "stale";
    BOOL found = agent.CrossRef(c.t, name);
    EXPECT_EQ(c.name, std::string(name)) << mode << ": " << c.why;
    EXPECT_EQ(c.name.empty() ? 0 : 1, found) << mode << ": " << c.why;
  }
}

TEST(CrossRefTest, ReadsTheNameAsTheLinesSay) {
  TestPlatform tp;
  MakeDurableDirectory(&tp.mem_fs, kDir);
  CheckCases(tp, "whole chunks");
}

TEST(CrossRefTest, ShortReadsChangeNothing) {
  TestPlatform tp;
  MakeDurableDirectory(&tp.mem_fs, kDir);
  tp.fault_fs.SetShortReads(1);
  CheckCases(tp, "one byte at a time");
}

TEST(CrossRefTest, NoFileOrNoDirectoryGivesNoName) {
  TestPlatform tp;
  MakeDurableDirectory(&tp.mem_fs, kDir);
  tp.WriteFile("C:\\WSAGENT.CRF", kTwoLines);  // at the root, not the agent's
  struct Row {
    const char* dir;
    const char* why;
  };
  for (const Row& r : {Row{kDir, "a directory without the file"}, Row{"F:\\NONE", "no directory"},
                       Row{"", "an empty AgentDir"}}) {
    CName agent;
    agent.AgentDir = r.dir;
    CStringDll name;
    name = "stale";
    EXPECT_EQ(0, agent.CrossRef(kNow, name)) << r.why;
    EXPECT_TRUE(name.IsEmpty()) << r.why;
  }
}

TEST(CrossRefTest, ReadsWhileTheAgentWritesAndAfterAReadError) {
  TestPlatform tp;
  MakeDurableDirectory(&tp.mem_fs, kDir);
  tp.WriteFile(kCrf, kTwoLines);
  std::unique_ptr<platform::File> writer;
  ASSERT_TRUE(
      tp.mem_fs
          .Open(kCrf, {platform::Access::kWrite, platform::Share::kDenyNone, false, false}, &writer)
          .ok());
  CName agent;
  agent.AgentDir = "F:\\AGENT\\";  // a trailing backslash is fine
  CStringDll name;
  EXPECT_EQ(1, agent.CrossRef(kNow, name));
  EXPECT_EQ("PC07", std::string(name));

  // A read error ends the file where it happens.
  tp.faults.FailNth(platform::FaultKind::kRead, 1);
  EXPECT_EQ(0, agent.CrossRef(kNow, name));
  EXPECT_TRUE(name.IsEmpty());
}

TEST(CrossRefLineTest, LeadingHexTime) {
  struct Row {
    const char* line;
    int32_t time;
  };
  const Row rows[] = {
      {"2F000000|X", 0x2F000000},
      {"2f00abCD", 0x2F00ABCD},
      {"FFFFFFFF", -1},
      {"100000000", -1},
      {"00000000", 0},
      {"", 0},
      {"|X", 0},
      {"\t7|X", 7},
      {"0x", 0},
      {"0xG", 0},
      {"-2", -2},
      {"+10", 16},
  };
  for (const Row& r : rows) EXPECT_EQ(r.time, LeadingHexTime(r.line)) << r.line;
}

}  // namespace
}  // namespace tarvelle::metering
