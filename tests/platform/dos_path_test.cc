// DOS path parsing and normalising, and wildcard matching.
#include "platform/dos_path.h"

#include <gtest/gtest.h>

namespace tarvelle::platform {
namespace {

TEST(DosPathTest, ParsesAndNormalises) {
  struct Case {
    const char* path;
    const char* current;
    const char* expected;
  } cases[] = {
      {"C:\\A\\B", "", "C:\\A\\B"},
      {"c:\\Data\\file.txt", "", "C:\\Data\\file.txt"},  // drive upper-cased, names kept
      {"C:/A/B/", "", "C:\\A\\B"},                       // forward slashes, trailing separator
      {"C:\\\\A\\\\\\B\\\\", "", "C:\\A\\B"},            // repeated separators
      {"C:\\A\\.\\B\\..\\C", "", "C:\\A\\C"},
      {"C:\\..\\..\\A", "", "C:\\A"},  // ".." at the root stays there
      {"C:\\", "", "C:\\"},
      {"C:", "C:\\WORK", "C:\\WORK"},  // drive-relative, current on that drive
      {"c:X\\Y", "C:\\WORK", "C:\\WORK\\X\\Y"},
      {"D:X", "C:\\WORK", "D:\\X"},       // current on another drive: the root
      {"\\A", "C:\\WORK\\SUB", "C:\\A"},  // rooted: the current drive
      {"A\\B", "C:\\WORK", "C:\\WORK\\A\\B"},
      {"..\\A", "C:\\WORK\\SUB", "C:\\WORK\\A"},
      {"..", "C:\\", "C:\\"},
      {".", "C:\\WORK", "C:\\WORK"},
      {"\\\\server\\sys\\Apps", "", "\\\\SERVER\\SYS\\Apps"},
      {"//server/sys/", "", "\\\\SERVER\\SYS"},
      {"\\\\SERVER\\SYS:APPS\\X", "", "\\\\SERVER\\SYS:APPS\\X"},  // a volume as share
      {"\\A", "\\\\SRV\\SH\\X", "\\\\SRV\\SH\\A"},
      {"..\\..\\..", "\\\\SRV\\SH\\X", "\\\\SRV\\SH"},
      {"X.TXT", "\\\\SRV\\SH", "\\\\SRV\\SH\\X.TXT"},
      {"*.TXT", "C:\\DIR", "C:\\DIR\\*.TXT"},     // wildcards pass through
      {"C:\\README.\\X..", "", "C:\\README\\X"},  // trailing dots dropped
  };
  for (const Case& c : cases) {
    DosPath p;
    Status s = ParseDosPath(c.path, c.current, &p);
    ASSERT_TRUE(s.ok()) << c.path << ": " << s.ToString();
    EXPECT_EQ(c.expected, p.ToString()) << c.path << " in " << c.current;
  }
}

TEST(DosPathTest, RefusesMalformedPaths) {
  struct Case {
    const char* path;
    const char* current;
  } cases[] = {
      {"", "C:\\"},               // empty
      {"1:\\A", ""},              // drive not a letter
      {"A", ""},                  // relative without a current directory
      {"A", "WORK"},              // current directory not absolute
      {"\\\\SERVER", ""},         // no share
      {"\\\\SERVER\\", ""},       // empty share
      {"\\\\\\SERVER\\SYS", ""},  // empty server
      {"C:\\A|B", ""},            // character DOS refuses
      {"C:\\A:B", ""},            // colon inside a component
      {"C:\\...", ""},            // only dots
      {"C:\\A\tB", ""},           // control character
  };
  for (const Case& c : cases) {
    DosPath p;
    Status s = ParseDosPath(c.path, c.current, &p);
    EXPECT_EQ(Status::Code::kInvalidArgument, s.code()) << c.path << " in " << c.current;
  }
}

TEST(DosPathTest, ParentNameAndRoots) {
  DosPath p;
  ASSERT_TRUE(ParseDosPath("C:\\DATA\\A.DAT", "", &p).ok());
  EXPECT_EQ("A.DAT", p.Name());
  EXPECT_EQ("C:\\DATA", p.Parent().ToString());
  EXPECT_EQ("C:\\", p.Parent().Parent().ToString());
  EXPECT_TRUE(p.Parent().Parent().is_root());
  EXPECT_EQ("C:\\DATA\\B", p.Parent().Child("B").ToString());
  ASSERT_TRUE(ParseDosPath("\\\\S\\SH\\X", "", &p).ok());
  EXPECT_TRUE(p.is_unc());
  EXPECT_EQ("\\\\S\\SH", p.RootString());
}

TEST(DosMatchTest, FollowsDosRules) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"*.*", "FILE.TXT", true},
      {"*.*", "README", true},  // no extension: "*.*" still matches
      {"*.*", ".PROFILE", true},
      {"*", "README", true},
      {"*", "FILE.TXT", false},  // "*" alone leaves the extension empty
      {"*.", "README", true},
      {"*.", "FILE.TXT", false},
      {"*.TXT", "file.txt", true},  // case-insensitive
      {"*.TXT", "FILE.TX", false},
      {"*.TXT", "FILE.TXTX", false},
      {"FILE?.TXT", "FILE.TXT", true},  // "?" matches the end of the name
      {"FILE?.TXT", "FILE1.TXT", true},
      {"FILE?.TXT", "FILE12.TXT", false},
      {"A*B.*", "AXXX.C", true},  // text after "*" in the same part is ignored
      {"?.?", "A.B", true},
      {"?.?", "AB.B", false},
      {"*.T?T", "X.TXT", true},
      {"*.T?T", "X.T", false},
      {"FILE.TXT", "file.txt", true},
      {"FILE.TXT", "FILE.TXT.BAK", false},
      {"*.BAK", "FILE.TXT.BAK", true},  // the extension follows the last "."
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.match, DosMatch(c.pattern, c.name)) << c.pattern << " vs " << c.name;
  }
}

TEST(DosNamesTest, CaseFoldsAsciiOnly) {
  EXPECT_TRUE(DosNamesEqual("File.Txt", "FILE.TXT"));
  EXPECT_FALSE(DosNamesEqual("FILE.TXT", "FILE.TX"));
  EXPECT_FALSE(DosNamesEqual("\xe9", "\xc9"));  // bytes from 0x80 compare exactly
  EXPECT_EQ("ABC\xe9", DosUpper("abc\xe9"));
}

}  // namespace
}  // namespace tarvelle::platform
