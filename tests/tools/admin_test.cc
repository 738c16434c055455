// `tarvelle admin` as a process: Ctrl-C ends it within a second whatever is
// connected and whatever template is previewed, and the page that forwards
// the desktop's browser is gone once the browser came and when the console
// ends, and is never written into a folder that is not private.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <httplib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/raw_http_client.h"
#include "support/time_limit.h"

extern char** environ;

namespace tarvelle::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

// The console on a fresh demonstration network, started with extra
// environment; its address once it printed it.
class AdminRun {
 public:
  AdminRun(const fs::path& network, std::vector<std::string> env, std::vector<std::string> args) {
    env.push_back("TARVELLE_MACHINE=" + (network / "machine.ini").string());
    for (char** e = environ; *e != nullptr; ++e) {
      std::string v = *e;
      bool replaced = false;
      for (const std::string& mine : env)
        replaced = replaced || v.substr(0, v.find('=')) == mine.substr(0, mine.find('='));
      if (!replaced) env.push_back(v);
    }
    args.insert(args.begin(), {TARVELLE_CLI, "admin"});
    std::vector<char*> argv, envp;
    for (std::string& a : args) argv.push_back(a.data());
    for (std::string& e : env) envp.push_back(e.data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    if (posix_spawn(&pid_, TARVELLE_CLI, &actions, nullptr, argv.data(), envp.data()) != 0)
      pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    close(err[1]);
    out_ = out[0];
    err_ = err[0];
    // The address is the first line on standard output.
    std::string line;
    char c;
    while (pid_ > 0 && read(out_, &c, 1) == 1 && c != '\n') line += c;
    address_ = line;
    const size_t colon = line.rfind(':'), slash = line.find('/', colon);
    if (colon != std::string::npos && slash != std::string::npos)
      port_ = std::atoi(line.substr(colon + 1).c_str());
    const size_t token = line.find("#token=");
    if (token != std::string::npos) token_ = line.substr(token + 7);
  }
  ~AdminRun() {
    if (pid_ > 0 && !ended_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(out_);
    close(err_);
  }

  const std::string& address() const { return address_; }
  int port() const { return port_; }
  const std::string& token() const { return token_; }
  pid_t pid() const { return pid_; }
  httplib::Headers Auth() const { return {{"X-Tarvelle-Token", token_}}; }

  json State() {
    httplib::Client c("127.0.0.1", port_);
    c.set_read_timeout(10, 0);
    auto r = c.Get("/api/state", Auth());
    return r && r->status == 200 ? json::parse(r->body) : json();
  }
  json Post(const json& event) {
    httplib::Client c("127.0.0.1", port_);
    c.set_read_timeout(10, 0);
    auto r = c.Post("/api/event", Auth(), event.dump(), "application/json");
    EXPECT_TRUE(r && r->status == 200) << event.dump() << ": " << (r ? r->body : "no answer");
    return r && r->status == 200 ? json::parse(r->body) : json();
  }

  // Interrupts it as Ctrl-C does; how long it took to end (-1: it did not
  // end within 10 s) and its exit status.
  long long Interrupt(int* status) {
    const auto start = Clock::now();
    kill(pid_, SIGINT);
    while (MillisecondsSince(start) < 10000) {
      if (waitpid(pid_, status, WNOHANG) == pid_) {
        ended_ = true;
        return MillisecondsSince(start);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return -1;
  }
  // What it wrote on standard error (once it ended).
  std::string Errors() {
    std::string text;
    char buf[4096];
    ssize_t n;
    while ((n = read(err_, buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
    return text;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  int err_ = -1;
  bool ended_ = false;
  std::string address_;
  int port_ = 0;
  std::string token_;
};

const json* WindowOf(const json& state, int template_id) {
  if (!state.contains("windows")) return nullptr;
  for (const json& w : state["windows"]) {
    if (w["template"] == template_id && w["visible"] == true) return &w;
  }
  return nullptr;
}

const json* ControlOf(const json& window, int id) {
  for (const json& c : window["controls"]) {
    if (c["id"] == id) return &c;
  }
  return nullptr;
}

class AdminTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/tarvelle-admin-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(tmpl));
    dir_ = tmpl;
    const std::string demo = "env TARVELLE_MACHINE= " + std::string(TARVELLE_CLI) + " demo '" +
                             (dir_ / "net").string() +
                             "' --users 2 --agent-seconds 0 --set-up-only >/dev/null 2>&1";
    ASSERT_EQ(std::system(demo.c_str()), 0);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Previews the console's template id, as a double click on its entry.
  static void Preview(AdminRun& admin, int id) {
    // The console's window comes a moment after the address.
    json state = admin.State();
    const auto start = Clock::now();
    while (WindowOf(state, 4900) == nullptr && MillisecondsSince(start) < 10000) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      state = admin.State();
    }
    const json* console = WindowOf(state, 4900);
    ASSERT_NE(console, nullptr) << state.dump();
    const json* list = ControlOf(*console, 4904);
    ASSERT_NE(list, nullptr);
    int index = -1;
    for (size_t i = 0; i < (*list)["items"].size(); ++i) {
      if ((*list)["items"][i]["text"].get<std::string>().rfind(std::to_string(id) + "  ", 0) == 0)
        index = static_cast<int>(i);
    }
    ASSERT_GE(index, 0) << "no entry for template " << id;
    const json hwnd = (*list)["hwnd"];
    state = admin.Post({{"kind", "scroll"}, {"hwnd", hwnd}, {"index", index}});
    ASSERT_NE(WindowOf(state, 4900), nullptr) << state.dump();
    const json& item = (*ControlOf(*WindowOf(state, 4900), 4904))["items"][index];
    const json& r = item["rect"];
    const int x = (r[0].get<int>() + r[2].get<int>()) / 2,
              y = (r[1].get<int>() + r[3].get<int>()) / 2;
    admin.Post({{"kind", "click"}, {"hwnd", hwnd}, {"x", x}, {"y", y}});
    state = admin.Post({{"kind", "dblclick"}, {"hwnd", hwnd}, {"x", x}, {"y", y}});
    ASSERT_NE(WindowOf(state, id), nullptr)
        << "template " << id << " is not shown: " << state.dump();
  }

  TimeLimit limit_{std::chrono::seconds(120),
                   ::testing::UnitTest::GetInstance()->current_test_info()->name()};
  fs::path dir_;
};

TEST_F(AdminTest, CtrlCEndsWithinASecondWhateverIsConnectedOrPreviewed) {
  struct Case {
    const char* what;
    int preview;  // 0: none
  } cases[] = {
      {"the console alone", 0},
      {"a dialog template previewed", 5013},
      {"a property-page template previewed", 5011},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AdminRun admin(dir_ / "net", {}, {"--no-open"});
    ASSERT_GT(admin.port(), 0) << admin.Errors();
    if (c.preview != 0) Preview(admin, c.preview);

    // Strangers that trickle, idle, or hold a body back; and the page's
    // long polls, waiting for a change that does not come.
    std::vector<std::unique_ptr<RawClient>> strangers;
    for (int i = 0; i < 8; ++i) {
      strangers.push_back(std::make_unique<RawClient>(admin.port()));
      if (i % 2 == 0) strangers.back()->Send("GET / HTTP/1.1\r\nHo");
    }
    const std::string version = [&] {
      httplib::Client poll("127.0.0.1", admin.port());
      auto r = poll.Get("/api/wait?after=0", admin.Auth());
      return r ? json::parse(r->body)["version"].get<std::string>() : std::string();
    }();
    std::vector<std::thread> polls;
    for (int i = 0; i < 2; ++i) {
      polls.emplace_back([&] {
        httplib::Client poll("127.0.0.1", admin.port());
        poll.set_read_timeout(30, 0);
        poll.Get(("/api/wait?after=" + version).c_str(), admin.Auth());
      });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    int status = -1;
    const long long took = admin.Interrupt(&status);
    for (std::thread& t : polls) t.join();
    ASSERT_GE(took, 0) << "the console did not end";
    EXPECT_LT(took, 1000);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << admin.Errors();
  }
}

// What the console could not read shows in its list, at the load and after
// Refresh, and on standard error: an agent's meter file that is a FIFO (never
// waited for) and a definition file cut short.
TEST_F(AdminTest, TheConsoleListsWhatItCouldNotRead) {
  const fs::path users = dir_ / "net" / "F" / "TARVELLE" / "WSAGENT" / "WINUSER";
  std::string agent;
  for (const fs::directory_entry& e : fs::directory_iterator(users)) {
    if (e.path().filename().string()[0] == '_') agent = e.path().filename().string();
  }
  ASSERT_FALSE(agent.empty());
  const fs::path met = users / agent / "WSAGENT.MET";
  fs::remove(met);
  ASSERT_EQ(mkfifo(met.c_str(), 0644), 0);
  const fs::path pdt = dir_ / "net" / "F" / "TARVELLE" / "TARVELL.PDT";
  fs::resize_file(pdt, fs::file_size(pdt) / 2);

  AdminRun admin(dir_ / "net", {}, {"--no-open"});
  ASSERT_GT(admin.port(), 0) << admin.Errors();
  // The lines of the console's list that hold needle, once there are count.
  auto lines = [&](const std::string& needle, size_t count) {
    std::vector<std::string> found;
    const auto start = Clock::now();
    while (found.size() < count && MillisecondsSince(start) < 10000) {
      found.clear();
      const json state = admin.State();
      const json* console = WindowOf(state, 4900);
      const json* list = console != nullptr ? ControlOf(*console, 4908) : nullptr;
      if (list != nullptr && list->contains("items")) {
        for (const json& item : (*list)["items"]) {
          const std::string text = item["text"];
          if (text.find(needle) != std::string::npos) found.push_back(text);
        }
      }
      if (found.size() < count) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return found;
  };
  const std::string unread =
      "could not read F:\\TARVELLE\\WSAGENT\\WINUSER\\" + agent + "\\WSAGENT.MET: ";
  const std::string cut = "could not read F:\\TARVELLE\\TARVELL.PDT: damaged or cut short";
  EXPECT_EQ(lines("  Load: " + unread, 1).size(), 1u);
  EXPECT_EQ(lines("  Load: " + cut, 1).size(), 1u);

  const json state = admin.State();
  ASSERT_NE(WindowOf(state, 4900), nullptr) << state.dump();
  const json* refresh = ControlOf(*WindowOf(state, 4900), 4909);
  ASSERT_NE(refresh, nullptr);
  admin.Post({{"kind", "click"}, {"hwnd", (*refresh)["hwnd"]}});
  EXPECT_EQ(lines("  Refresh: " + unread, 1).size(), 1u);
  EXPECT_EQ(lines(unread, 2).size(), 2u) << "each problem once";

  int status = -1;
  EXPECT_GE(admin.Interrupt(&status), 0);
  const std::string errors = admin.Errors();
  EXPECT_NE(errors.find("tarvelle: " + unread), std::string::npos) << errors;
  EXPECT_NE(errors.find("tarvelle: " + cut), std::string::npos) << errors;
}

// An opener that notes the page it was given, and a runtime folder for the
// page.
class AdminPageTest : public AdminTest {
 protected:
  void SetUp() override {
    AdminTest::SetUp();
    fs::create_directories(dir_ / "bin");
    std::ofstream(dir_ / "bin" / "xdg-open")
        << "#!/bin/sh\necho \"$1\" > " << (dir_ / "opened").string() << "\n";
    fs::permissions(dir_ / "bin" / "xdg-open", fs::perms::owner_all);
    fs::create_directories(dir_ / "run");
    chmod((dir_ / "run").c_str(), 0700);
  }
  std::vector<std::string> Desktop() const {
    return {"DISPLAY=:97", "PATH=" + (dir_ / "bin").string() + ":/usr/bin:/bin",
            "XDG_RUNTIME_DIR=" + (dir_ / "run").string()};
  }
  // The page the opener was given, once it was.
  fs::path Opened() const {
    for (int i = 0; i < 300 && !fs::exists(dir_ / "opened"); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::ifstream in(dir_ / "opened");
    std::string url;
    std::getline(in, url);
    return url.rfind("file://", 0) == 0 ? fs::path(url.substr(7)) : fs::path();
  }
  static bool GoneWithin(const fs::path& file, int ms) {
    const auto start = Clock::now();
    while (fs::exists(file) && MillisecondsSince(start) < ms)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return !fs::exists(file);
  }
};

TEST_F(AdminPageTest, TheForwardingPageIsGoneOnceThePageCameAndAtTheEnd) {
  // The browser comes: the page is removed at once.
  {
    AdminRun admin(dir_ / "net", Desktop(), {});
    ASSERT_GT(admin.port(), 0);
    const fs::path page = Opened();
    ASSERT_EQ(page.parent_path(), dir_ / "run" / "tarvelle");
    struct stat st {
    }, folder{};
    ASSERT_EQ(lstat(page.c_str(), &st), 0);
    ASSERT_EQ(lstat(page.parent_path().c_str(), &folder), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(folder.st_mode & 07777, 0700u);
    std::stringstream text;
    text << std::ifstream(page).rdbuf();
    EXPECT_NE(text.str().find(admin.address()), std::string::npos);
    EXPECT_TRUE(fs::exists(page)) << "removed before the browser came";
    ASSERT_FALSE(admin.State().is_null());
    EXPECT_TRUE(GoneWithin(page, 1000)) << "the page outlived the browser's visit";
    int status = -1;
    EXPECT_GE(admin.Interrupt(&status), 0);
  }
  // The browser never comes: the page goes when the console ends.
  fs::remove(dir_ / "opened");
  {
    AdminRun admin(dir_ / "net", Desktop(), {});
    ASSERT_GT(admin.port(), 0);
    const fs::path page = Opened();
    ASSERT_TRUE(fs::exists(page));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(fs::exists(page));
    int status = -1;
    EXPECT_GE(admin.Interrupt(&status), 0);
    EXPECT_FALSE(fs::exists(page));
  }
}

TEST_F(AdminPageTest, AFolderThatIsNotPrivateIsRefusedAndTheConsoleStillRuns) {
  fs::create_directories(dir_ / "run" / "tarvelle");
  chmod((dir_ / "run" / "tarvelle").c_str(), 0755);
  AdminRun admin(dir_ / "net", Desktop(), {});
  ASSERT_GT(admin.port(), 0);
  EXPECT_FALSE(admin.State().is_null());
  int status = -1;
  EXPECT_GE(admin.Interrupt(&status), 0);
  const std::string errors = admin.Errors();
  EXPECT_NE(
      errors.find((dir_ / "run" / "tarvelle").string() + " is open to other users (mode 0755)"),
      std::string::npos)
      << errors;
  EXPECT_NE(errors.find("Open the address above in a browser"), std::string::npos) << errors;
  EXPECT_FALSE(fs::exists(dir_ / "opened")) << "the opener was started";
  EXPECT_TRUE(fs::is_empty(dir_ / "run" / "tarvelle"));
}

}  // namespace
}  // namespace tarvelle::testing
