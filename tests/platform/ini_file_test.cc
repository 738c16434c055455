// The private-profile reader.
#include "platform/ini_file.h"

#include <gtest/gtest.h>

#include <climits>

#include "platform/testing/mem_file_system.h"
#include "support/file_system_helpers.h"

namespace tarvelle::platform {
namespace {

using Names = std::vector<std::string>;

const char kProfile[] =
    "ignored=before any section\r\n"
    "[Tarvelle]\r\n"
    "ProductDir = F:\\TARVELLE  \r\n"
    "; ProductDir=commented out\r\n"
    "productdir=second occurrence\r\n"
    "Empty=\r\n"
    "Quoted=\"  spaced  \"\r\n"
    "Single='x'\r\n"
    "Half=\"open\r\n"
    "Equation=a=b\r\n"
    "no equals sign\r\n"
    "  [ Network ]  \n"
    "ClientNetworkName=NET1\n"
    "\tIndented\t=\tvalue\t\n"
    "[TARVELLE]\n"
    "Late=repeated section is ignored\n"
    "[Numbers]\n"
    "Plain=42\n"
    "Padded=  17  \n"
    "Trailing=12abc\n"
    "Letters=abc\n"
    "Negative=-5\n"
    "Huge=99999999999\n"
    "Blank=\n"
    "[Broken\n"
    "Still=in Numbers\n"
    "\x1a"
    "[AfterEof]\n"
    "Key=unseen\n";

TEST(IniFileTest, GetString) {
  IniFile ini = IniFile::Parse(kProfile);
  struct Case {
    const char* section;
    const char* key;
    const char* expected;
  } cases[] = {
      {"Tarvelle", "ProductDir", "F:\\TARVELLE"},  // trimmed; the first occurrence
      {"TARVELLE", "PRODUCTDIR", "F:\\TARVELLE"},  // without regard to case
      {"Tarvelle", "Empty", ""},
      {"Tarvelle", "Quoted", "  spaced  "},  // quotes go, what they hold stays
      {"Tarvelle", "Single", "x"},
      {"Tarvelle", "Half", "\"open"},
      {"Tarvelle", "Equation", "a=b"},
      {"Tarvelle", "Late", "<default>"},  // only the first [Tarvelle] counts
      {"Tarvelle", "ignored", "<default>"},
      {"Tarvelle", "no equals sign", "<default>"},
      {"network", "ClientNetworkName", "NET1"},  // "[ Network ]" is trimmed
      {"Network", "Indented", "value"},
      {"Numbers", "Still", "in Numbers"},  // a "[" line without "]" is ignored
      {"Missing", "Key", "<default>"},
      {"AfterEof", "Key", "<default>"},  // Ctrl-Z ends the text
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected, ini.GetString(c.section, c.key, "<default>"))
        << c.section << "/" << c.key;
  }
}

TEST(IniFileTest, GetIntReadsLeadingDigits) {
  IniFile ini = IniFile::Parse(kProfile);
  struct Case {
    const char* key;
    int expected;
  } cases[] = {
      {"Plain", 42},    {"Padded", 17},    {"Trailing", 12}, {"Letters", 0},
      {"Negative", -5}, {"Huge", INT_MAX}, {"Blank", 7},  // an empty value gives the default
      {"Missing", 7},
  };
  for (const Case& c : cases) EXPECT_EQ(c.expected, ini.GetInt("Numbers", c.key, 7)) << c.key;
}

TEST(IniFileTest, ListsSectionsAndKeys) {
  IniFile ini = IniFile::Parse(kProfile);
  EXPECT_EQ((Names{"Tarvelle", "Network", "Numbers"}), ini.Sections());
  EXPECT_EQ((Names{"ProductDir", "Empty", "Quoted", "Single", "Half", "Equation"}),
            ini.Keys("tarvelle"));
  EXPECT_EQ(Names{}, ini.Keys("Missing"));
  EXPECT_TRUE(ini.HasSection("NETWORK"));
  EXPECT_FALSE(ini.HasSection("Broken"));
  EXPECT_EQ(Names{}, IniFile::Parse("").Sections());
}

TEST(IniFileTest, LoadsThroughTheFileSystem) {
  MemFileSystem fs("C");
  ASSERT_TRUE(fs.MakeDirectory("C:\\WINDOWS").ok());
  ASSERT_TRUE(testing::WriteWhole(&fs, "C:\\WINDOWS\\WIN.INI", "[Intl]\nsShortDate=d.M.yy\n").ok());
  IniFile ini = IniFile::Parse("[Old]\nKey=1\n");
  ASSERT_TRUE(IniFile::Load(&fs, "c:\\windows\\win.ini", &ini).ok());
  EXPECT_EQ("d.M.yy", ini.GetString("intl", "sshortdate", "M/D/YY"));
  EXPECT_FALSE(ini.HasSection("Old"));
  EXPECT_TRUE(IniFile::Load(&fs, "C:\\WINDOWS\\NONE.INI", &ini).IsNotFound());
  EXPECT_EQ(Names{}, ini.Sections());  // left empty
}

}  // namespace
}  // namespace tarvelle::platform
