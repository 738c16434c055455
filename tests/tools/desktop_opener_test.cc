// Opening the console in the desktop's browser: only with a display and an
// opener, and never with the secret address on the opener's command line.
#include "tools/desktop_opener.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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
    if (value != nullptr) setenv(name, value, 1);
    else unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_) setenv(name_.c_str(), old_->c_str(), 1);
    else unsetenv(name_.c_str());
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
    std::ofstream(dir_ / "bin" / "xdg-open") << "#!/bin/sh\necho \"$@\" > " << (dir_ / "args").string() << "\n";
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
      EXPECT_FALSE(platform::OpenInDesktop("http://127.0.0.1:1/?token=x", (dir_ / "run").string()));
    }
  }
}

TEST_F(DesktopOpenerTest, GivesTheOpenerAPrivatePageNotTheAddress) {
  ScopedEnv display("DISPLAY", ":7");
  ScopedEnv path("PATH", (dir_ / "bin").string().c_str());
  const std::string address = "http://127.0.0.1:4711/?token=0123456789abcdef";
  const fs::path run = dir_ / "run";
  ASSERT_TRUE(platform::OpenInDesktop(address, run.string()));
  const std::string args = Args();
  EXPECT_EQ(args, "file://" + (run / "admin-open.html").string() + "\n");
  EXPECT_EQ(args.find("token"), std::string::npos);

  struct stat page{}, folder{};
  ASSERT_EQ(stat((run / "admin-open.html").c_str(), &page), 0);
  ASSERT_EQ(stat(run.c_str(), &folder), 0);
  EXPECT_EQ(page.st_mode & 0777, 0600u);
  EXPECT_EQ(folder.st_mode & 0777, 0700u);
  std::ifstream in(run / "admin-open.html");
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("url=" + address + "\""), std::string::npos) << text.str();

  // A second run replaces the page, also when someone left a link there.
  fs::remove(run / "admin-open.html");
  fs::create_symlink(dir_ / "elsewhere", run / "admin-open.html");
  fs::remove(dir_ / "args");
  ASSERT_TRUE(platform::OpenInDesktop(address, run.string()));
  Args();
  EXPECT_FALSE(fs::exists(dir_ / "elsewhere"));
  EXPECT_FALSE(fs::is_symlink(run / "admin-open.html"));
}

TEST(ForwardingPageTest, EscapesTheAddress) {
  const std::string page = platform::ForwardingPage("http://127.0.0.1:1/?a=1&b=\"<x>'");
  EXPECT_NE(page.find("url=http://127.0.0.1:1/?a=1&amp;b=&quot;&lt;x&gt;&#39;\""), std::string::npos) << page;
  EXPECT_EQ(page.find("<x>"), std::string::npos);
}

}  // namespace
}  // namespace tarvelle::testing
