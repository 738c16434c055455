// An event delivered on the host, through the registry file and the built
// batch server module, lands in the event log, and `tarvelle events` shows it.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <tarvelle/license_data.h>

#include "objects/host_services.h"
#include "platform/library_context.h"
#include "platform/machine_profile.h"
#include "platform/platform.h"
#include "support/command_helpers.h"

extern char** environ;

namespace tarvelle::testing {
namespace {

class EndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/tarvelle-e2e-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    ASSERT_EQ(mkdir((dir_ + "/C").c_str(), 0755), 0);
    std::ofstream(dir_ + "/classes.ini")
        << "[Classes]\nTarvelle.NAS_Batch={C4AF0214-C1B7-4D9F-B964-364BBCA80F87},"
        << TARVELLE_BATCH_MODULE << "\n";
    profile_path_ = dir_ + "/machine.ini";
    // Relative host paths of the profile are taken from its directory.
    std::ofstream(profile_path_) << "[Drives]\nC=C\n[Objects]\nRegistry=classes.ini\n"
                                    "EventLog=events.log\n";
    log_ = dir_ + "/events.log";
    // The server module finds the event log through the process's profile.
    setenv("TARVELLE_MACHINE", profile_path_.c_str(), 1);
    ASSERT_TRUE(platform::MachineProfile::LoadFile(profile_path_, &profile_).ok());
    ASSERT_EQ(profile_.event_log, log_);
    host_ = std::make_unique<platform::HostServices>(profile_);
    context_ = std::make_unique<platform::LibraryContext>(host_->platform());
    use_ = std::make_unique<platform::ScopedLibraryContext>(context_.get());

    product_ = db_.Products.Add("Editor");
    product_->Description = "Editor";
    product_->Owner = "Sales";
    db_.ComputerNames.Add("K1")->DisplayName = "PC-7";
  }

  void TearDown() override {
    use_.reset();
    context_.reset();
    host_.reset();
    setenv("TARVELLE_MACHINE", "", 1);
    for (const char* f : {"/events.log", "/classes.ini", "/machine.ini"}) {
      std::remove((dir_ + f).c_str());
    }
    rmdir((dir_ + "/C").c_str());
    rmdir(dir_.c_str());
  }

  std::string Tool(const std::string& args, int* status) {
    return RunCommand(std::string(TARVELLE_CLI) + " events " + args + " 2>&1", status);
  }

  std::string dir_, profile_path_, log_;
  platform::MachineProfile profile_;
  std::unique_ptr<platform::HostServices> host_;
  std::unique_ptr<platform::LibraryContext> context_;
  std::unique_ptr<platform::ScopedLibraryContext> use_;
  CLicenseData db_;
  CProduct* product_ = nullptr;
};

TEST_F(EndToEndTest, EventReachesTheLogAndTheViewer) {
  db_.Event(3, product_, "C:\\APP.EXE|2A3F|K1|ann\nsmith|line one\nline two", 0x2F000000);
  db_.Event(8, product_, "C:\\APP.EXE|2A3F|K1|ann", 0x2F000001);  // switched off
  db_.Event(120, product_, "C:\\APP.EXE|2A3F|PC9|bob", 0x2F000002);
  EXPECT_EQ(ReadAll(log_),
            "01003|2F000000||Editor(Sales)|PC-7|ann_smith|line one\\nline two\n"
            "01120|2F000002||Editor(Sales)|PC9|bob|\n");

  int status = -1;
  std::string table = Tool("", &status);
  EXPECT_EQ(status, 0) << table;
  std::istringstream lines(table);
  std::vector<std::string> rows;
  for (std::string line; std::getline(lines, line);) rows.push_back(line);
  ASSERT_EQ(rows.size(), 3u) << table;
  for (const char* title :
       {"Time", "Sev", "Source", "Category", "Description", "Computer", "User"}) {
    EXPECT_NE(rows[0].find(title), std::string::npos) << title;
  }
  // 0x2F000000 is 1994-12-27 11:52:32 UTC.
  for (const char* cell : {"1994-12-27 11:52:32", "Licensing", "Usage",
                           "Editor(Sales):Usage underflow", "PC-7", "ann_smith"}) {
    EXPECT_NE(rows[1].find(cell), std::string::npos) << cell << "\n" << table;
  }
  EXPECT_NE(rows[2].find("Event 01120: Editor(Sales)"), std::string::npos) << table;

  std::string json = Tool("--json", &status);
  EXPECT_EQ(status, 0) << json;
  std::istringstream json_lines(json);
  std::string first;
  ASSERT_TRUE(std::getline(json_lines, first));
  nlohmann::json j = nlohmann::json::parse(first);
  EXPECT_EQ(j["code"], 1003);
  EXPECT_EQ(j["time"], 0x2F000000);
  EXPECT_EQ(j["severity"], 2);
  EXPECT_EQ(j["category"], "Usage");
  EXPECT_EQ(j["description"], "Editor(Sales):Usage underflow");
  EXPECT_EQ(j["computer"], "PC-7");
  EXPECT_EQ(j["user"], "ann_smith");
  EXPECT_EQ(j["rest"], "line one\nline two");  // the escaping undone
}

TEST_F(EndToEndTest, FollowShowsNewEventsUntilInterrupted) {
  db_.Event(3, product_, "C:\\APP.EXE|2A3F|K1|first", 0x2F000000);
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::string cli = TARVELLE_CLI;
  char* argv[] = {cli.data(),
                  const_cast<char*>("events"),
                  const_cast<char*>("--json"),
                  const_cast<char*>("--follow"),
                  const_cast<char*>("--interval"),
                  const_cast<char*>("50"),
                  nullptr};
  pid_t pid = -1;
  ASSERT_EQ(posix_spawn(&pid, cli.c_str(), &actions, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);

  std::string seen;
  // Reads the tool's output until it holds text, for at most 20 seconds.
  auto wait_for = [&](const std::string& text) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (seen.find(text) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      pollfd p = {out[0], POLLIN, 0};
      if (poll(&p, 1, 100) > 0) {
        char buf[4096];
        ssize_t got = read(out[0], buf, sizeof buf);
        if (got <= 0) break;
        seen.append(buf, static_cast<size_t>(got));
      }
    }
    return seen.find(text) != std::string::npos;
  };
  EXPECT_TRUE(wait_for("\"user\":\"first\"")) << seen;
  db_.Event(9, product_, "C:\\APP.EXE|2A3F|K1|second", 0x2F000010);  // switched off
  db_.Event(3, product_, "C:\\APP.EXE|2A3F|K1|third", 0x2F000020);
  EXPECT_TRUE(wait_for("\"user\":\"third\"")) << seen;
  EXPECT_EQ(seen.find("second"), std::string::npos);
  kill(pid, SIGINT);
  int status = -1;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  close(out[0]);
}

TEST_F(EndToEndTest, ViewerWithoutAnEventLog) {
  int status = -1;
  std::string out = Tool("--json", &status);  // no events yet: nothing to show
  EXPECT_EQ(status, 0) << out;
  EXPECT_EQ(out, "tarvelle: no events logged yet (" + log_ + ")\n");
  std::string profile = dir_ + "/empty.ini";
  std::ofstream(profile) << "[Drives]\nC=C\n";
  out = RunCommand("TARVELLE_MACHINE=" + profile + " " + TARVELLE_CLI + " events 2>&1", &status);
  std::remove(profile.c_str());
  EXPECT_NE(status, 0);
  EXPECT_NE(out.find("EventLog"), std::string::npos) << out;
}

}  // namespace
}  // namespace tarvelle::testing
