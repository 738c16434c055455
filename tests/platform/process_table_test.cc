// The process table: the scripted table's processes come and go on its
// clock; the host table reports real processes, with their executable, real
// user, command and start time, whatever bytes their names hold.
#include "platform/process_table.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/testing/manual_clock.h"
#include "platform/testing/scripted_process_table.h"
#include "support/file_system_helpers.h"

namespace tarvelle::platform {
namespace {

using testing::TempDir;

std::vector<int32_t> Pids(const std::vector<ProcessInfo>& procs) {
  std::vector<int32_t> pids;
  for (const ProcessInfo& p : procs) pids.push_back(p.pid);
  return pids;
}

TEST(ScriptedProcessTableTest, ProcessesRunFromTheirStartToTheirEnd) {
  ManualClock clock(1000);
  ScriptedProcessTable table(&clock);
  table.Add({{1, 1000, "/usr/bin/vi", "ann", "vi"}, 1600});
  table.Add({{2, 1200, "/usr/bin/cc", "ann", "cc"}, 1300});
  table.Add({{3, 900, "/bin/sh", "bob", "sh"}, 0});                // never ends
  table.Add({{2, 1200, "/usr/bin/ld", "ann", "ld"}, 1400, 1300});  // cc runs ld in its place
  struct Case {
    int32_t now;
    std::vector<int32_t> pids;
  };
  const Case cases[] = {
      {999, {3}},         // before vi starts
      {1000, {1, 3}},     // vi from its start on
      {1299, {1, 2, 3}},  // in the order they were added
      {1300, {1, 3, 2}},  // cc is gone at its end, ld shown from then on
      {1400, {1, 3}},    {1600, {3}}, {100000, {3}},
  };
  std::vector<ProcessInfo> procs;
  for (const Case& c : cases) {
    clock.Set(c.now);
    ASSERT_TRUE(table.Snapshot(&procs).ok());
    EXPECT_EQ(c.pids, Pids(procs)) << "at " << c.now;
  }
  clock.Set(1000);
  ASSERT_TRUE(table.Snapshot(&procs).ok());
  EXPECT_EQ("/usr/bin/vi", procs[0].executable);
  EXPECT_EQ("ann", procs[0].user);
  EXPECT_EQ(1000, procs[0].start_time);

  table.FailWith(Status::IOError("no table"));
  EXPECT_EQ(Status::Code::kIOError, table.Snapshot(&procs).code());
  EXPECT_TRUE(procs.empty());
  table.FailWith(Status::OK());
  EXPECT_TRUE(table.Snapshot(&procs).ok());
}

TEST(ScriptedProcessTableTest, TextsAreCutToTheirBounds) {
  ManualClock clock(0);
  ScriptedProcessTable table(&clock);
  table.Add({{1, 0, std::string(kMaxExecutable + 10, 'x'), std::string(kMaxUserName + 1, 'u'),
              std::string(kMaxCommand + 5, 'c')},
             0});
  std::vector<ProcessInfo> procs;
  ASSERT_TRUE(table.Snapshot(&procs).ok());
  ASSERT_EQ(1u, procs.size());
  EXPECT_EQ(kMaxExecutable, procs[0].executable.size());
  EXPECT_EQ(kMaxUserName, procs[0].user.size());
  EXPECT_EQ(kMaxCommand, procs[0].command.size());
}

TEST(ParseProcessStatTest, CommandAndStartTime) {
  const std::string fields = " S 1 1 1 0 -1 4194560 100 0 0 0 5 3 0 0 20 0 1 0 ";
  struct Case {
    std::string text;
    bool ok;
    const char* command;
    uint64_t start;
    const char* why;
  };
  const Case cases[] = {
      {"42 (sleep)" + fields + "123456 8 9\n", true, "sleep", 123456, "a plain line"},
      {"42 (a) (b c)" + fields + "7 8\n", true, "a) (b c", 7, "the command ends at the last )"},
      {std::string("42 (x\n\x01\xFF)") + fields + "7 8", true, "x\n\x01\xFF", 7, "any byte"},
      {"42 (" + std::string(100, 'c') + ")" + fields + "7 8", true,
       "cccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccc", 7, "cut to 64 bytes"},
      {"42 (sleep)" + fields + "123456\n", true, "sleep", 123456, "the last field"},
      {"42 (sleep) S 1 2 3\n", false, "", 0, "too few fields"},
      {"42 (sleep)" + fields + "12x4 8", false, "", 0, "not a number"},
      {"42 (sleep)" + fields + "12345678901234567890 8", false, "", 0, "past 64 bits"},
      {"42 sleep" + fields + "7 8", false, "", 0, "no command"},
      {"42 )sleep(" + fields + "7 8", false, "", 0, "parentheses the wrong way"},
  };
  for (const Case& c : cases) {
    std::string command;
    uint64_t start = 0;
    ASSERT_EQ(c.ok, ParseProcessStat(c.text, &command, &start)) << c.why;
    if (!c.ok) continue;
    EXPECT_EQ(c.command, command) << c.why;
    EXPECT_EQ(c.start, start) << c.why;
  }
}

// A child running program (a host path) as argv0, stopped and reaped at
// destruction.
class Child {
 public:
  Child(const std::string& program, const std::string& argv0) {
    pid_ = fork();
    if (pid_ == 0) {
      execl(program.c_str(), argv0.c_str(), "30", static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~Child() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_;
};

// The entry of pid in the host table, waiting a little for the exec.
bool FindProcess(ProcessTable& table, pid_t pid, const std::string& command, ProcessInfo* out) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::vector<ProcessInfo> procs;
    if (!table.Snapshot(&procs).ok()) return false;
    for (const ProcessInfo& p : procs) {
      if (p.pid == pid && p.command == command) {
        *out = p;
        return true;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

std::string SleepProgram() {
  for (const char* p : {"/usr/bin/sleep", "/bin/sleep"}) {
    if (access(p, X_OK) == 0) return std::filesystem::canonical(p).string();
  }
  return {};
}

TEST(HostProcessTableTest, ReportsARealProcess) {
  const std::string sleep = SleepProgram();
  ASSERT_FALSE(sleep.empty()) << "no sleep program";
  auto table = NewHostProcessTable();
  const int32_t before = static_cast<int32_t>(std::time(nullptr));
  Child child(sleep, "sleep");
  ProcessInfo info;
  ASSERT_TRUE(FindProcess(*table, child.pid(), "sleep", &info));
  EXPECT_EQ(sleep, info.executable);
  EXPECT_EQ(HostUserName(), info.user);
  EXPECT_FALSE(info.user.empty());
  // Start times count whole seconds from the boot time.
  EXPECT_GE(info.start_time, before - 2);
  EXPECT_LE(info.start_time, static_cast<int32_t>(std::time(nullptr)) + 1);

  std::vector<ProcessInfo> procs;
  ASSERT_TRUE(table->Snapshot(&procs).ok());
  auto self = std::find_if(procs.begin(), procs.end(),
                           [](const ProcessInfo& p) { return p.pid == getpid(); });
  ASSERT_NE(procs.end(), self);
  EXPECT_EQ(std::filesystem::canonical("/proc/self/exe").string(), self->executable);
}

// Names may hold any byte: a command with ")" and blanks, an executable
// whose name holds control and high bytes, one deleted while it runs.
TEST(HostProcessTableTest, NamesWithAnyByteAndDeletedPrograms) {
  const std::string sleep = SleepProgram();
  ASSERT_FALSE(sleep.empty()) << "no sleep program";
  TempDir dir;
  auto table = NewHostProcessTable();
  struct Case {
    std::string name;  // the copy's file name, which becomes the command
    bool remove;       // deleted once it runs
    const char* why;
  };
  const Case cases[] = {
      {"a) (b c", false, "the command holds \") (\" and blanks"},
      {std::string("x\x01|\xFF\n"), false, "control, separator and high bytes"},
      {"gone", true, "the program deleted while it runs"},
  };
  for (const Case& c : cases) {
    const std::string copy = std::filesystem::canonical(dir.path()).string() + "/" + c.name;
    std::filesystem::copy_file(sleep, copy);
    std::filesystem::permissions(copy, std::filesystem::perms::owner_all);
    Child child(copy, c.name);
    ProcessInfo info;
    // The kernel keeps the first 15 bytes of the name as the command.
    ASSERT_TRUE(FindProcess(*table, child.pid(), c.name.substr(0, 15), &info)) << c.why;
    if (c.remove) {
      std::filesystem::remove(copy);
      ASSERT_TRUE(FindProcess(*table, child.pid(), c.name, &info)) << c.why;
    }
    EXPECT_EQ(copy, info.executable) << c.why;
  }
}

TEST(HostProcessTableTest, HostNames) {
  EXPECT_FALSE(HostUserName().empty());
  EXPECT_EQ(std::string::npos, HostComputerName().find('.'));
}

}  // namespace
}  // namespace tarvelle::platform
