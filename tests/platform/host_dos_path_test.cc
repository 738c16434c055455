// Host paths in DOS form: the longest drive directory that holds a path
// names its drive; names DOS or the meter records cannot carry give none.
#include "platform/host_dos_path.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/file_system_helpers.h"

namespace tarvelle::platform {
namespace {

TEST(HostPathMapperTest, MapsThroughTheLongestDriveDirectory) {
  MachineProfile profile;
  profile.drives['C'] = "/";
  profile.drives['D'] = "/srv/data/";  // a trailing "/" is no part of the name
  profile.drives['E'] = "/srv/data";   // as long as D: the lower letter wins
  profile.drives['U'] = "/usr";
  profile.shares["\\\\SERVER\\SYS"] = "/srv/sys";
  HostPathMapper mapper(profile);
  struct Case {
    const char* host;
    const char* dos;  // null: no DOS form
    const char* why;
  };
  const std::string long_name(250, 'a');
  const Case cases[] = {
      {"/usr/bin/sleep", "U:\\bin\\sleep", "the case is kept"},
      {"/usr2/bin/x", "C:\\usr2\\bin\\x", "/usr2 is not below /usr"},
      {"/srv/data/Report.Txt", "D:\\Report.Txt", "equal lengths: the lower letter"},
      {"/srv/sys/APPS/EDIT.EXE", "\\\\SERVER\\SYS\\APPS\\EDIT.EXE", "a share"},
      {"/opt/My App/run", "C:\\opt\\My App\\run", "blanks are fine"},
      {"/usr", "U:\\", "the drive's root"},
      {"relative/x", nullptr, "not absolute"},
      {"", nullptr, "empty"},
      {"/usr/bin/a\x01z", nullptr, "a control byte"},
      {"/usr/bin/caf\xE9", nullptr, "a byte above 0x7E"},
      {"/usr/bin/a|b", nullptr, "a separator of request lines"},
      {"/usr/bin/a:b", nullptr, "a drive colon"},
      {"/usr/bin/a\\b", nullptr, "a backslash inside a name"},
      {"/usr/bin/a*b", nullptr, "a wildcard"},
      {"/usr/bin/a<b>", nullptr, "< and >, which end a product string's name"},
      {"/usr/bin/\"q\"", nullptr, "a quote"},
      {"/usr/bin/name.", nullptr, "DOS drops a trailing dot"},
      {"/usr/bin/../x", nullptr, "a parent component"},
      {"/usr//bin", nullptr, "an empty component"},
  };
  for (const Case& c : cases) {
    std::string dos = "unchanged";
    bool mapped = mapper.ToDos(c.host, &dos);
    EXPECT_EQ(c.dos != nullptr, mapped) << c.why;
    EXPECT_EQ(c.dos != nullptr ? c.dos : "unchanged", dos) << c.why;
  }
  std::string dos;
  EXPECT_TRUE(mapper.ToDos("/srv/data/" + std::string(kMaxMappedDosPath - 3, 'a'), &dos));
  EXPECT_EQ(kMaxMappedDosPath, dos.size());
  EXPECT_FALSE(mapper.ToDos("/srv/data/" + std::string(kMaxMappedDosPath - 2, 'a'), &dos))
      << "one byte too long";
  EXPECT_FALSE(mapper.ToDos("/srv/data/" + long_name + "/" + long_name, &dos));
}

TEST(HostPathMapperTest, NoDriveNoPath) {
  MachineProfile profile;
  profile.drives['U'] = "/usr";
  HostPathMapper mapper(profile);
  std::string dos;
  EXPECT_FALSE(mapper.ToDos("/bin/sh", &dos));
}

// The host reports resolved paths: a drive given through a symbolic link
// still holds them.
TEST(HostPathMapperTest, DrivesThroughSymbolicLinks) {
  testing::TempDir dir;
  dir.MakeHostDirectory("real");
  dir.MakeHostDirectory("real/bin");
  std::filesystem::create_directory_symlink(dir.Host("real"), dir.Host("link"));
  MachineProfile profile;
  profile.drives['L'] = dir.Host("link");
  HostPathMapper mapper(profile);
  const std::string resolved = std::filesystem::canonical(dir.Host("real")).string();
  std::string dos;
  EXPECT_TRUE(mapper.ToDos(resolved + "/bin/tool", &dos));
  EXPECT_EQ("L:\\bin\\tool", dos);
  EXPECT_TRUE(mapper.ToDos(dir.Host("link") + "/bin/tool", &dos));
  EXPECT_EQ("L:\\bin\\tool", dos);
}

}  // namespace
}  // namespace tarvelle::platform
