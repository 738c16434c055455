// Opening the console in the desktop's browser: only with a display and an
// opener, and never with the secret address on the opener's command line.
#include "tools/desktop_opener.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

namespace tarvelle::testing {
namespace {

namespace fs = std::filesystem;

// Sets an environment variable for a scope (unset when value is null).
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_)
      setenv(name_.c_str(), old_->c_str(), 1);
    else
      unsetenv(name_.c_str());
  }

 private:
  std::string name_;
  std::optional<std::string> old_;
};

class DesktopOpenerTest : public ::testing::Test {
 protected:
  DesktopOpenerTest() : dir_(fs::temp_directory_path() / ("opener-" + std::to_string(getpid()))) {
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "bin");
    // An opener that notes the arguments it was given.
    std::ofstream(dir_ / "bin" / "xdg-open")
        << "#!/bin/sh\necho \"$@\" > " << (dir_ / "args").string() << "\n";
    fs::permissions(dir_ / "bin" / "xdg-open", fs::perms::owner_all);
  }
  ~DesktopOpenerTest() override { fs::remove_all(dir_); }

  std::string Args() {
    for (int i = 0; i < 200 && !fs::exists(dir_ / "args"); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::ifstream in(dir_ / "args");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  fs::path dir_;
};

std::string Text(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST_F(DesktopOpenerTest, NeedsADisplayAndAnOpener) {
  const std::string bin = (dir_ / "bin").string();
  struct Case {
    const char* what;
    const char* display;
    const char* wayland;
    std::string path;
    bool found;
  } cases[] = {
      {"no display", nullptr, nullptr, bin, false},
      {"X display", ":7", nullptr, bin, true},
      {"Wayland display", nullptr, "wayland-0", bin, true},
      {"no opener on the path", ":7", nullptr, (dir_ / "none").string(), false},
      {"relative path entries are not searched", ":7", nullptr, "bin", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedEnv display("DISPLAY", c.display);
    ScopedEnv wayland("WAYLAND_DISPLAY", c.wayland);
    ScopedEnv path("PATH", c.path.c_str());
    EXPECT_EQ(platform::DesktopOpener(), c.found ? bin + "/xdg-open" : "");
    if (!c.found) {
      EXPECT_FALSE(platform::OpenInDesktop((dir_ / "page.html").string()).ok());
    }
  }
}

TEST_F(DesktopOpenerTest, GivesTheOpenerAPrivatePageNotTheAddress) {
  ScopedEnv display("DISPLAY", ":7");
  ScopedEnv path("PATH", (dir_ / "bin").string().c_str());
  const std::string address = "http://127.0.0.1:4711/#token=0123456789abcdef";
  const fs::path run = dir_ / "run";
  platform::ForwardingPage page;
  ASSERT_TRUE(page.Write(run.string(), address).ok());
  const fs::path file = page.path();
  EXPECT_EQ(file.parent_path(), run);
  ASSERT_TRUE(platform::OpenInDesktop(page.path()).ok());
  const std::string args = Args();
  EXPECT_EQ(args, "file://" + file.string() + "\n");
  EXPECT_EQ(args.find("token"), std::string::npos);

  struct stat st {
  }, folder{};
  ASSERT_EQ(lstat(file.c_str(), &st), 0);
  ASSERT_EQ(stat(run.c_str(), &folder), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(folder.st_mode & 0777, 0700u);
  EXPECT_NE(Text(file).find("url=" + address + "\""), std::string::npos) << Text(file);

  // Removed when asked, and the folder stays.
  page.Remove();
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(page.path(), "");
  EXPECT_TRUE(fs::is_directory(run));
}

TEST_F(DesktopOpenerTest, ThePageGoesWithItsOwnerAndNeverFollowsALinkAtItsName) {
  const fs::path run = dir_ / "run";
  std::string written;
  {
    platform::ForwardingPage page;
    ASSERT_TRUE(page.Write(run.string(), "http://127.0.0.1:1/#token=a").ok());
    written = page.path();
    // Written again (a second address): the first page is gone.
    ASSERT_TRUE(page.Write(run.string(), "http://127.0.0.1:2/#token=b").ok());
    EXPECT_NE(Text(page.path()).find(":2/#token=b"), std::string::npos);
  }
  EXPECT_FALSE(fs::exists(written)) << "removed when the page's owner ends";

  // A link left at the page's name (an earlier run of the same process
  // number) is removed itself; its target is not written.
  std::ofstream(dir_ / "target") << "precious";
  fs::create_symlink(dir_ / "target", written);
  {
    platform::ForwardingPage page;
    ASSERT_TRUE(page.Write(run.string(), "http://127.0.0.1:3/#token=c").ok());
    EXPECT_FALSE(fs::is_symlink(page.path()));
  }
  EXPECT_EQ(Text(dir_ / "target"), "precious");

  // Pages of runs that were killed go with the next page; those of runs
  // that still run, and other files, stay.
  pid_t gone = 4000000;
  while (kill(gone, 0) == 0 || errno != ESRCH) --gone;
  const fs::path left = run / ("admin-open-" + std::to_string(gone) + ".html");
  const fs::path running = run / ("admin-open-" + std::to_string(getppid()) + ".html");
  for (const fs::path& p : {left, running, run / "notes.txt"}) std::ofstream(p) << "x";
  {
    platform::ForwardingPage page;
    ASSERT_TRUE(page.Write(run.string(), "http://127.0.0.1:4/#token=d").ok());
  }
  EXPECT_FALSE(fs::exists(left));
  EXPECT_TRUE(fs::exists(running));
  EXPECT_TRUE(fs::exists(run / "notes.txt"));
}

TEST_F(DesktopOpenerTest, RefusesAFolderThatIsNotPrivate) {
  fs::create_directories(dir_ / "private");
  ASSERT_EQ(chmod((dir_ / "private").c_str(), 0700), 0);
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> make;
    const char* message;
  } cases[] = {
      {"a folder open to others",
       [](const fs::path& p) {
         fs::create_directory(p);
         EXPECT_EQ(chmod(p.c_str(), 0755), 0);
       },
       "mode 0755"},
      {"a folder the group may enter",
       [](const fs::path& p) {
         fs::create_directory(p);
         EXPECT_EQ(chmod(p.c_str(), 0710), 0);
       },
       "mode 0710"},
      {"a symbolic link to a private folder",
       [this](const fs::path& p) { fs::create_directory_symlink(dir_ / "private", p); },
       "symbolic link"},
      {"a file", [](const fs::path& p) { std::ofstream(p) << "x"; }, "not a folder"},
      {"a folder of another user",
       [](const fs::path& p) {
         fs::create_directory(p);
         EXPECT_EQ(chmod(p.c_str(), 0700), 0);
         EXPECT_EQ(chown(p.c_str(), 65534, 65534), 0);
       },
       "belongs to user 65534"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (std::string(c.what) == "a folder of another user" && geteuid() != 0)
      continue;  // needs chown
    const fs::path folder = dir_ / "case";
    fs::remove_all(folder);
    c.make(folder);
    platform::ForwardingPage page;
    platform::Status s = page.Write(folder.string(), "http://127.0.0.1:1/#token=x");
    EXPECT_FALSE(s.ok());
    EXPECT_NE(s.ToString().find(folder.string()), std::string::npos) << s.ToString();
    EXPECT_NE(s.ToString().find(c.message), std::string::npos) << s.ToString();
    EXPECT_EQ(page.path(), "");
    EXPECT_TRUE(fs::is_empty(dir_ / "private"));
    if (fs::is_directory(folder) && !fs::is_symlink(folder)) {
      EXPECT_TRUE(fs::is_empty(folder));
    }
  }
}

TEST(ForwardingPageTest, EscapesTheAddress) {
  const std::string page = platform::ForwardingPageText("http://127.0.0.1:1/?a=1&b=\"<x>'");
  EXPECT_NE(page.find("url=http://127.0.0.1:1/?a=1&amp;b=&quot;&lt;x&gt;&#39;\""),
            std::string::npos)
      << page;
  EXPECT_EQ(page.find("<x>"), std::string::npos);
}

}  // namespace
}  // namespace tarvelle::testing
