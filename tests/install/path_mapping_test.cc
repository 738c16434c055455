// Conversions between drive paths and network paths over the test
// redirector: the switch files, local and redirected drives, the entry query
// with the drive at its root, existing and new redirections, and the limits.
#include "install/path_mapping.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/install_helpers.h"
#include "support/test_platform.h"

namespace tarvelle::install {
namespace {

using platform::LibraryContext;
using platform::Redirection;
using platform::Status;
using testing::TestPlatform;
using testing::WriteFileAt;

class PathMappingTest : public ::testing::Test {
 protected:
  PathMappingTest() {
    tp_.profile.environment["COMSPEC"] = "C:\\COMMAND.COM";
    tp_.mem_fs.AddShare("\\\\SERVER\\SYS");
    tp_.redirector.AddShare("\\\\SERVER\\SYS");
  }

  std::string Network(std::string path, const char* name, bool* ok = nullptr) {
    bool r = ToNetworkForm(&path, name);
    if (ok) *ok = r;
    return r ? path : "<fail>" + path;
  }
  std::string Local(std::string path, const char* name, bool connect) {
    bool r = ToLocalForm(&path, name, connect);
    return r ? path : "<fail>" + path;
  }
  MappingState& state() { return LibraryContext::Current().Get<MappingState>(); }

  TestPlatform tp_{"CF"};
};

TEST_F(PathMappingTest, LocalDriveIsQualifiedWithTheClientNetworkAndBack) {
  EXPECT_EQ("\\\\NET1\\\\C:\\APPS\\EDIT.EXE", Network("C:\\APPS\\EDIT.EXE", "NET1"));
  EXPECT_EQ("C:\\APPS\\EDIT.EXE", Network("C:\\APPS\\EDIT.EXE", nullptr));
  EXPECT_EQ("C:\\APPS\\EDIT.EXE", Network("C:\\APPS\\EDIT.EXE", ""));

  EXPECT_EQ("C:\\APPS\\EDIT.EXE", Local("\\\\NET1\\\\C:\\APPS\\EDIT.EXE", "NET1", false));
  EXPECT_EQ("C:\\APPS\\EDIT.EXE", Local("\\\\net1\\\\C:\\APPS\\EDIT.EXE", "NET1", false));
  EXPECT_EQ("C:\\APPS\\EDIT.EXE", Local("\\\\NET1\\\\C:\\APPS\\EDIT.EXE", nullptr, false));
  EXPECT_EQ("<fail>\\\\NET1\\\\C:\\APPS\\EDIT.EXE",
            Local("\\\\NET1\\\\C:\\APPS\\EDIT.EXE", "NET2", false));
  // Nothing to convert.
  EXPECT_EQ("C:\\APPS", Local("C:\\APPS", "NET1", true));
}

TEST_F(PathMappingTest, NetworkFormLeavesOtherPathsAndRefusesNonLetters) {
  struct Case {
    const char* path;
    const char* expected;
  } cases[] = {
      {"APPS\\EDIT.EXE", "APPS\\EDIT.EXE"},              // no drive
      {"\\\\SERVER\\SYS:APPS", "\\\\SERVER\\SYS:APPS"},  // first ":" not second
      {"", ""},
      {"1:\\APPS", "<fail>1:\\APPS"},  // not a letter
      {"@:\\APPS", "<fail>@:\\APPS"},
      {"[:\\APPS", "<fail>[:\\APPS"},
      {"f:\\apps", "\\\\NET1\\\\f:\\apps"},  // lower case is a letter
  };
  for (const Case& c : cases) EXPECT_EQ(c.expected, Network(c.path, "NET1")) << c.path;
}

TEST_F(PathMappingTest, RedirectedDriveBecomesItsNetworkName) {
  ASSERT_TRUE(tp_.redirector.AddRedirection('G', "\\\\SERVER\\SYS").ok());
  EXPECT_EQ("\\\\SERVER\\SYS:\\APPS\\EDIT.EXE", Network("G:\\APPS\\EDIT.EXE", "NET1"));
  EXPECT_EQ("\\\\SERVER\\SYS:\\APPS", Network("g:\\APPS", nullptr));
}

// A redirector whose list is given as it is, for network names that a real
// one would not accept.
class ListRedirector : public platform::TestRedirector {
 public:
  explicit ListRedirector(std::vector<Redirection> list) : TestRedirector("C"), list_(list) {}
  Status IsRemote(int drive, bool* remote) override {
    *remote = drive != 3;
    return Status::OK();
  }
  Status GetRedirection(int index, Redirection* entry) override {
    if (index < 0 || static_cast<size_t>(index) >= list_.size()) return Status::NotFound("end");
    *entry = list_[static_cast<size_t>(index)];
    return Status::OK();
  }

 private:
  std::vector<Redirection> list_;
};

TEST_F(PathMappingTest, PrefixDependsOnTheLeadingBackslashesOfTheNetworkName) {
  ListRedirector r({{"LPT1", "\\\\PRINTER\\Q", platform::kDevicePrinter},
                    {"h:", "SRV/VOL", platform::kDeviceDisk},
                    {"I:", "\\SRV\\VOL\\", platform::kDeviceDisk},
                    {"J:", "\\\\SRV\\VOL\\", platform::kDeviceDisk}});
  platform::Platform p = tp_.context.platform();
  p.redirector = &r;
  LibraryContext ctx(p);
  platform::ScopedLibraryContext use(&ctx);
  EXPECT_EQ("\\\\\\SRV/VOL:\\X", Network("H:\\X", "NET1"));  // none: three
  EXPECT_EQ("\\\\SRV\\VOL:\\X", Network("I:\\X", "NET1"));   // one: one more
  EXPECT_EQ("\\\\SRV\\VOL:\\X", Network("J:\\X", "NET1"));   // two: none
  EXPECT_EQ("L:\\X", Network("L:\\X", "NET1"));              // remote, not listed
  // The three backslashes are dropped again on the way back.
  EXPECT_EQ("H:\\\\X", Local("\\\\\\SRV/VOL:\\X", "NET1", false));
}

TEST_F(PathMappingTest, EntryIsQueriedWithTheDriveAtItsRootAndTheDirectoryRestored) {
  ASSERT_TRUE(tp_.redirector.AddRedirection('G', "\\\\SERVER\\SYS").ok());
  tp_.redirector.set_names_show_current_directory(true);
  ASSERT_TRUE(tp_.redirector.ChangeDirectory("G:\\APPS\\BIN").ok());
  Redirection shown;
  ASSERT_TRUE(tp_.redirector.GetRedirection(0, &shown).ok());
  ASSERT_EQ("\\\\SERVER\\SYS\\APPS\\BIN", shown.network_name);  // what the dance avoids

  tp_.redirector.clear_calls();
  EXPECT_EQ("\\\\SERVER\\SYS:\\EDIT.EXE", Network("G:\\EDIT.EXE", "NET1"));
  EXPECT_EQ((std::vector<std::string>{"IsRemote 7", "GetRedirection 0", "GetCurrentDirectory 7",
                                      "ChangeDirectory G:\\", "GetRedirection 0",
                                      "ChangeDirectory G:\\APPS\\BIN"}),
            tp_.redirector.calls());

  EXPECT_EQ("G:\\EDIT.EXE", Local("\\\\SERVER\\SYS:EDIT.EXE", "NET1", false));
  std::string current;
  ASSERT_TRUE(tp_.redirector.GetCurrentDirectory(7, &current).ok());
  EXPECT_EQ("G:\\APPS\\BIN", current);
}

TEST_F(PathMappingTest, ServerPathOverAnExistingRedirection) {
  ASSERT_TRUE(tp_.redirector.AddRedirection('X', "\\\\SERVER\\SYS\\").ok());
  ASSERT_TRUE(tp_.redirector.AddRedirection('Y', "\\\\SERVER\\SYSTEM").ok());
  struct Case {
    const char* path;
    const char* expected;
  } cases[] = {
      {"\\\\SERVER\\SYS:APPS\\EDIT.EXE", "X:\\APPS\\EDIT.EXE"},
      {"\\\\server\\sys:APPS", "X:\\APPS"},              // names without regard to case
      {"\\\\SERVER\\SYSTEM:APPS", "Y:\\APPS"},           // SYS is not a prefix of SYSTEM
      {"\\\\NET1\\\\\\\\SERVER\\SYS:APPS", "X:\\APPS"},  // qualified for this network
      {"\\\\NET2\\\\\\\\SERVER\\SYS:APPS", "<fail>\\\\NET2\\\\\\\\SERVER\\SYS:APPS"},
      {"\\\\SERVER\\SYS\\APPS", "<fail>\\\\SERVER\\SYS\\APPS"},  // no ":"
      {"\\\\OTHER\\VOL:APPS", "<fail>\\\\OTHER\\VOL:APPS"},      // no match, no connect
  };
  for (const Case& c : cases) EXPECT_EQ(c.expected, Local(c.path, "NET1", false)) << c.path;
  EXPECT_EQ(kDriveInUse, state().drives['X' - 'A']);
  EXPECT_EQ(kDriveInUse, state().drives['Y' - 'A']);
  EXPECT_EQ(kDriveFree, state().drives['Z' - 'A']);
}

TEST_F(PathMappingTest, NewRedirectionOnTheHighestFreeLetterResolvesInTheFileSystem) {
  WriteFileAt(tp_, "\\\\SERVER\\SYS\\APPS\\EDIT.EXE", "program");
  tp_.redirector.clear_calls();
  std::string path = Local("\\\\SERVER\\SYS:APPS\\EDIT.EXE", "NET1", true);
  EXPECT_EQ("Z:APPS\\EDIT.EXE", path);
  std::vector<std::string> redirects;
  for (const std::string& c : tp_.redirector.calls()) {
    if (c.rfind("Redirect ", 0) == 0) redirects.push_back(c);
  }
  EXPECT_EQ((std::vector<std::string>{"Redirect Z: \\\\SERVER", "Redirect Z: \\\\SERVER\\SYS"}),
            redirects);
  EXPECT_EQ(kDriveConnected, state().drives['Z' - 'A']);
  EXPECT_EQ("program", tp_.ReadFile("\\\\SERVER\\SYS\\APPS\\EDIT.EXE"));
  platform::FileStatus st;
  EXPECT_TRUE(tp_.context.platform().file_system->GetStatus(path, &st).ok());
  EXPECT_EQ(7u, st.size);

  // The redirection stays and serves the next conversion.
  EXPECT_EQ("Z:\\APPS", Local("\\\\SERVER\\SYS:APPS", "NET1", true));
  EXPECT_EQ("\\\\SERVER\\SYS:\\APPS", Network("Z:\\APPS", "NET1"));
}

TEST_F(PathMappingTest, LettersSeenInTheListAreNotReused) {
  ASSERT_TRUE(tp_.redirector.AddRedirection('Z', "\\\\OTHER\\VOL").ok());
  EXPECT_EQ("Y:APPS", Local("\\\\SERVER\\SYS:APPS", nullptr, true));
  EXPECT_EQ(kDriveInUse, state().drives['Z' - 'A']);
  EXPECT_EQ(kDriveConnected, state().drives['Y' - 'A']);
}

TEST_F(PathMappingTest, NewRedirectionFailures) {
  // A share the redirector cannot reach: every candidate is refused.
  EXPECT_EQ("<fail>\\\\EVIL\\SHARE\\DIR:X", Local("\\\\EVIL\\SHARE\\DIR:X", "NET1", true));
  EXPECT_EQ("", tp_.redirector.NetworkPathOf('Z'));
  std::string p;

  // A refused redirection.
  tp_.redirector.set_fail_redirect(true);
  p = "\\\\SERVER\\SYS:X";
  EXPECT_FALSE(ToLocalForm(&p, "NET1", true));
  tp_.redirector.set_fail_redirect(false);

  // A candidate over 127 bytes ends the conversion before it is tried.
  tp_.redirector.clear_calls();
  p = "\\\\" + std::string(130, 'S') + "\\SYS:X";
  EXPECT_FALSE(ToLocalForm(&p, "NET1", true));
  for (const std::string& c : tp_.redirector.calls()) EXPECT_NE(0u, c.rfind("Redirect", 0)) << c;
  p = "\\\\" + std::string(125, 'S') + ":X";  // 127 bytes: tried
  EXPECT_FALSE(ToLocalForm(&p, "NET1", true));
  EXPECT_EQ("Redirect Z: \\\\" + std::string(125, 'S'), tp_.redirector.calls().back());

  // No free letter.
  state().drives.fill(kDriveInUse);
  p = "\\\\SERVER\\SYS:X";
  EXPECT_FALSE(ToLocalForm(&p, "NET1", true));
  EXPECT_EQ("", tp_.redirector.NetworkPathOf('Z'));
}

TEST_F(PathMappingTest, NetworkFormFailsAndLeavesThePathWhenTheResultWouldNotFit) {
  std::string long_path = "C:\\" + std::string(250, 'A');  // 253 bytes
  bool ok = true;
  EXPECT_EQ("<fail>" + long_path, Network(long_path, "NET1", &ok));  // 261 bytes
  EXPECT_EQ("\\\\NE\\\\" + long_path, Network(long_path, "NE"));     // 260 bytes

  char buf[261];
  std::string fits = "C:\\" + std::string(249, 'B');  // 252 + 8 = 260
  std::strcpy(buf, fits.c_str());
  EXPECT_TRUE(ToNetworkForm(buf, sizeof buf, "NET1"));
  EXPECT_EQ("\\\\NET1\\\\" + fits, buf);
  std::strcpy(buf, long_path.c_str());
  EXPECT_FALSE(ToNetworkForm(buf, sizeof buf, "NET1"));
  EXPECT_EQ(long_path, buf);
  char small[16] = "C:\\APPS";
  EXPECT_FALSE(ToNetworkForm(small, sizeof small, "NETWORK1"));  // 19 bytes
  EXPECT_STREQ("C:\\APPS", small);

  // A 128-byte network name in front of a redirected drive's path.
  std::string share = "\\\\SERVER\\SYS\\" + std::string(114, 'D');  // 127 bytes
  ASSERT_TRUE(tp_.redirector.AddRedirection('G', share).ok());
  std::string g = "G:\\" + std::string(132, 'E');  // 127 + 134 = 261
  EXPECT_EQ("<fail>" + g, Network(g, "NET1"));
  g.pop_back();
  EXPECT_EQ(share + g.substr(1), Network(g, "NET1"));

  char local[261];
  std::strcpy(local, "\\\\NET1\\\\C:\\APPS");
  EXPECT_TRUE(ToLocalForm(local, sizeof local, "NET1", false));
  EXPECT_STREQ("C:\\APPS", local);
}

struct SwitchCase {
  const char* file;     // where the installation file lies; empty for none
  const char* content;  // of that file
  const char* tarvell;  // TARVELL.INI; null for none
  bool enabled;
};

class MappingSwitchTest : public ::testing::TestWithParam<SwitchCase> {};

TEST_P(MappingSwitchTest, ReadFromTheFirstInstallationFileAndTarvellIni) {
  const SwitchCase& c = GetParam();
  TestPlatform tp("CF");
  tp.profile.environment["COMSPEC"] = "F:\\DOS\\COMMAND.COM";
  tp.mem_fs.MakeDirectory("C:\\WINDOWS");
  if (*c.file) WriteFileAt(tp, c.file, c.content);
  if (c.tarvell) WriteFileAt(tp, "C:\\WINDOWS\\TARVELL.INI", c.tarvell);
  EXPECT_EQ(c.enabled, MappingEnabled());

  std::string p = "C:\\APPS";
  ASSERT_TRUE(ToNetworkForm(&p, "NET1"));
  EXPECT_EQ(c.enabled ? "\\\\NET1\\\\C:\\APPS" : "C:\\APPS", p);
  // The network qualification is dropped whatever the switch says.
  p = "\\\\NET1\\\\\\\\SERVER\\SYS:APPS";
  ASSERT_EQ(c.enabled, !ToLocalForm(&p, "NET1", false));
  EXPECT_EQ("\\\\SERVER\\SYS:APPS", p);

  // Read once: a later change of the files does not count.
  tp.WriteFile("C:\\WINDOWS\\TARVELL.INI", "[Tarvelle]\nEnableMapping=0\n");
  tp.WriteFile("C:\\INSTALL.INI", "[Variables]\nEnableMapping=0\n");
  EXPECT_EQ(c.enabled, MappingEnabled());
}

const char kOff[] = "[Variables]\r\nEnableMapping=0\r\n";
const char kOn[] = "[Variables]\r\nEnableMapping=1\r\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, MappingSwitchTest,
    ::testing::Values(
        SwitchCase{"", "", nullptr, true},  // no file: the defaults
        SwitchCase{"", "", "[Tarvelle]\r\nEnableMapping=0\r\n", false},
        SwitchCase{"", "", "[Tarvelle]\r\nEnableMapping=7\r\n", true},
        SwitchCase{"", "", "[Tarvelle]\r\nEnableMapping=\r\n", false},  // read as 0
        SwitchCase{"", "", "[Tarvelle]\r\nEnableMapping= 0x1\r\n", false},
        SwitchCase{"", "", "[Tarvelle]\r\nOther=0\r\n", true},
        SwitchCase{"C:\\INSTALL.INI", kOff, nullptr, false},
        SwitchCase{"C:\\WSAGENT.INI", kOff, "[Tarvelle]\r\nEnableMapping=1\r\n", false},
        SwitchCase{"C:\\WINDOWS\\WSAGENT\\WSAGENT.INI", kOff, nullptr, false},
        SwitchCase{"F:\\WSAGENT\\WSAGENT.INI", kOff, nullptr, false},  // COMSPEC's drive
        SwitchCase{"C:\\INSTALL.INI", kOn, "[Tarvelle]\r\nEnableMapping=0\r\n", false},
        SwitchCase{"C:\\INSTALL.INI", "[Other]\r\nEnableMapping=0\r\n", nullptr, true}));

TEST(MappingSwitchOrderTest, FirstInstallationFileThatExistsDecides) {
  TestPlatform tp("CF");
  WriteFileAt(tp, "C:\\INSTALL.INI", kOn);
  WriteFileAt(tp, "C:\\WSAGENT.INI", kOff);
  EXPECT_TRUE(MappingEnabled());
}

TEST(MappingSwitchOrderTest, ComspecWithoutBackslashIsCutAtItsColon) {
  TestPlatform tp("CF");
  tp.profile.environment["COMSPEC"] = "C:COMMAND.COM";
  WriteFileAt(tp, "C:\\C\\WSAGENT\\WSAGENT.INI", kOff);  // "C" + "\WSAGENT\WSAGENT.INI"
  EXPECT_FALSE(MappingEnabled());
}

}  // namespace
}  // namespace tarvelle::install
