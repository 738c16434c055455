// The help file read from disk: topics by context, missing and oversized
// files, damaged text.
#include "ui/help_file.h"

#include <gtest/gtest.h>

#include "support/test_platform.h"

namespace tarvelle::platform {
namespace {

TEST(HelpFileReader, ReadsTopicsFromTheFileSystem) {
  testing::TestPlatform tp;
  ASSERT_TRUE(tp.mem_fs.MakeDirectory("C:\\TARVELLE").ok());
  tp.WriteFile("C:\\TARVELLE\\TARVELL.HLP",
               "help \"Tarvelle Help\"\r\ntopic 0x2139D \"Open\"\r\n  \"Choose a program "
               "file.\"\r\nend\r\n");
  HelpFile help;
  ASSERT_TRUE(ReadHelpFile(&tp.redirected_fs, "c:\\tarvelle\\tarvell.hlp", &help).ok());
  ASSERT_NE(help.Find(0x20000 + 5021), nullptr);
  EXPECT_EQ(help.Find(0x20000 + 5021)->paragraphs[0], "Choose a program file.");
}

TEST(HelpFileReader, RefusesWhatItCannotRead) {
  testing::TestPlatform tp;
  HelpFile help;
  EXPECT_TRUE(ReadHelpFile(&tp.redirected_fs, "C:\\TARVELLE\\TARVELL.HLP", &help).IsNotFound());
  tp.WriteFile("C:\\BIG.HLP", "help \"t\"\n" + std::string(kMaxHelpText, '#'));
  Status big = ReadHelpFile(&tp.redirected_fs, "C:\\BIG.HLP", &help);
  EXPECT_NE(big.message().find("too large"), std::string::npos) << big.ToString();
  tp.WriteFile("C:\\BAD.HLP", "help \"t\"\ntopic 1 \"x\"\n  \"p\n");
  Status bad = ReadHelpFile(&tp.redirected_fs, "C:\\BAD.HLP", &help);
  EXPECT_NE(bad.message().find("C:\\BAD.HLP:3: unterminated string"), std::string::npos)
      << bad.ToString();
  EXPECT_TRUE(help.topics.empty());
}

}  // namespace
}  // namespace tarvelle::platform
