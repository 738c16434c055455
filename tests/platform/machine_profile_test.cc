// The machine profile: parsing, the embedded default and the environment.
#include "platform/machine_profile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "support/file_system_helpers.h"

namespace tarvelle::platform {
namespace {

using testing::TempDir;

// Sets an environment variable for the scope, restoring its old value.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(MachineProfileTest, ParsesEverySection) {
  const char* text =
      "[Drives]\n"
      "c=/home/ann/C\n"
      "F = /srv/tarvelle\n"
      "CC=/ignored\n"
      "[Directories]\n"
      "Windows=c:/windows/\n"
      "Current=C:\\WORK\\..\\HOME\n"
      "[Environment]\n"
      "comspec=D:\\COMMAND.COM\n"
      "Path=C:\\DOS\n"
      "[Shares]\n"
      "\\\\server\\sys=/srv/sys\n"
      "[Redirected]\n"
      "g=\\\\server\\sys\n"
      "[Text]\n"
      "CodePage=932\n"
      "Locale=ja_JP\n"
      "[Unknown]\n"
      "Key=value\n";
  MachineProfile p;
  ASSERT_TRUE(MachineProfile::Parse(text, "/etc/tarvelle/machine.ini", &p).ok());
  EXPECT_EQ("/etc/tarvelle/machine.ini", p.source);
  EXPECT_EQ((std::map<char, std::string>{{'C', "/home/ann/C"}, {'F', "/srv/tarvelle"}}), p.drives);
  EXPECT_EQ("C:\\windows", p.windows_directory);
  EXPECT_EQ("C:\\HOME", p.current_directory);
  EXPECT_EQ("C:\\TARVELLE", p.module_directory);  // not named: the default
  EXPECT_EQ(
      (std::map<std::string, std::string>{{"COMSPEC", "D:\\COMMAND.COM"}, {"PATH", "C:\\DOS"}}),
      p.environment);
  EXPECT_EQ((std::map<std::string, std::string>{{"\\\\SERVER\\SYS", "/srv/sys"}}), p.shares);
  EXPECT_EQ((std::map<char, std::string>{{'G', "\\\\SERVER\\SYS"}}), p.redirected);
  EXPECT_EQ(932, p.code_page);
  EXPECT_EQ("ja_JP", p.locale);
}

TEST(MachineProfileTest, EmptyTextGivesDefaultsWithoutDrives) {
  MachineProfile p;
  ASSERT_TRUE(MachineProfile::Parse("", "", &p).ok());
  EXPECT_TRUE(p.drives.empty());
  EXPECT_EQ("C:\\WINDOWS", p.windows_directory);
  EXPECT_EQ("C:\\", p.current_directory);
  EXPECT_EQ("C:\\COMMAND.COM", p.environment["COMSPEC"]);
  EXPECT_EQ(1252, p.code_page);
}

TEST(MachineProfileTest, RelativeHostDirectoriesAreTakenFromTheProfilesDirectory) {
  MachineProfile p;
  ASSERT_TRUE(MachineProfile::Parse("[Drives]\nC=drive-c\n[Shares]\n\\\\S\\V=../v\n",
                                    "/opt/net/machine.ini", &p)
                  .ok());
  EXPECT_EQ("/opt/net/drive-c", p.drives['C']);
  EXPECT_EQ("/opt/net/../v", p.shares["\\\\S\\V"]);
}

TEST(MachineProfileTest, RefusesMalformedValues) {
  const char* cases[] = {
      "[Directories]\nCurrent=WORK\n",     // not absolute
      "[Directories]\nWindows=C:\\W|N\n",  // bad character
      "[Shares]\n\\\\SERVER=/srv\n",       // no share name
      "[Shares]\nC:\\X=/srv\n",            // not a network path
      "[Redirected]\nG=C:\\X\n",           // redirected to a drive
      "[Text]\nCodePage=cp1252\n",
  };
  for (const char* text : cases) {
    MachineProfile p;
    Status s = MachineProfile::Parse(text, "m.ini", &p);
    EXPECT_EQ(Status::Code::kInvalidArgument, s.code()) << text;
    EXPECT_NE(std::string::npos, s.message().find("m.ini")) << s.message();
  }
}

TEST(MachineProfileTest, DefaultUsesTheUsersDataDirectory) {
  {
    ScopedEnv xdg("XDG_DATA_HOME", "/data/ann");
    EXPECT_EQ("/data/ann/tarvelle/C", MachineProfile::Default().drives['C']);
  }
  {
    ScopedEnv xdg("XDG_DATA_HOME", nullptr);
    ScopedEnv home("HOME", "/home/ann");
    MachineProfile p = MachineProfile::Default();
    EXPECT_EQ("/home/ann/.local/share/tarvelle/C", p.drives['C']);
    EXPECT_EQ(1u, p.drives.size());
    EXPECT_TRUE(p.source.empty());
  }
}

TEST(MachineProfileTest, FromEnvironment) {
  TempDir dir;
  dir.WriteHost("machine.ini", "[Drives]\nC=c\n[Text]\nLocale=de_DE\n");
  MachineProfile p;
  {
    ScopedEnv env("TARVELLE_MACHINE", dir.Host("machine.ini").c_str());
    ASSERT_TRUE(MachineProfile::FromEnvironment(&p).ok());
    EXPECT_EQ(dir.Host("machine.ini"), p.source);
    EXPECT_EQ(dir.Host("c"), p.drives['C']);
    EXPECT_EQ("de_DE", p.locale);
  }
  {
    ScopedEnv env("TARVELLE_MACHINE", "");
    ASSERT_TRUE(MachineProfile::FromEnvironment(&p).ok());
    EXPECT_TRUE(p.source.empty());
    EXPECT_EQ(MachineProfile::Default().drives, p.drives);
  }
  {
    ScopedEnv env("TARVELLE_MACHINE", dir.Host("missing.ini").c_str());
    EXPECT_TRUE(MachineProfile::FromEnvironment(&p).IsNotFound());
  }
  EXPECT_TRUE(MachineProfile::LoadFile(dir.Host("missing.ini"), &p).IsNotFound());
}

}  // namespace
}  // namespace tarvelle::platform
