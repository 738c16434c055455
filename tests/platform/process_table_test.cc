// The process table: the scripted table's processes come and go on its
// clock; the host table reports real processes, with their executable, real
// user, command and start time, whatever bytes their names hold.
#include "platform/process_table.h"

#include <fcntl.h>
#include <linux/sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "platform/host_process_handle.h"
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

TEST(ParseProcessStatTest, CommandFlagsAndStartTime) {
  const std::string fields = " S 1 1 1 0 -1 4194560 100 0 0 0 5 3 0 0 20 0 1 0 ";
  struct Case {
    std::string text;
    bool ok;
    const char* command;
    uint32_t flags;
    uint64_t start;
    const char* why;
  };
  const Case cases[] = {
      {"42 (sleep)" + fields + "123456 8 9\n", true, "sleep", 4194560, 123456, "a plain line"},
      {"42 (a) (b c)" + fields + "7 8\n", true, "a) (b c", 4194560, 7,
       "the command ends at the last )"},
      {std::string("42 (x\n\x01\xFF)") + fields + "7 8", true, "x\n\x01\xFF", 4194560, 7,
       "any byte"},
      {"42 (" + std::string(100, 'c') + ")" + fields + "7 8", true,
       "cccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccc", 4194560, 7,
       "cut to 64 bytes"},
      {"42 (sleep)" + fields + "123456\n", true, "sleep", 4194560, 123456, "the last field"},
      {"2 (kthreadd) S 0 0 0 0 -1 2129984 0 0 0 0 0 0 0 0 20 0 1 0 3 0", true, "kthreadd", 2129984,
       3, "a kernel thread"},
      {"42 (sleep) S 1 2 3\n", false, "", 0, 0, "too few fields"},
      {"42 (sleep)" + fields + "12x4 8", false, "", 0, 0, "not a number"},
      {"42 (sleep)" + fields + "12345678901234567890 8", false, "", 0, 0, "past 64 bits"},
      {"42 (sleep) S 1 1 1 0 -1 4294967296 100 0 0 0 5 3 0 0 20 0 1 0 7 8", false, "", 0, 0,
       "flags past 32 bits"},
      {"42 (sleep) S 1 1 1 0 -1 -4 100 0 0 0 5 3 0 0 20 0 1 0 7 8", false, "", 0, 0,
       "flags not a number"},
      {"42 sleep" + fields + "7 8", false, "", 0, 0, "no command"},
      {"42 )sleep(" + fields + "7 8", false, "", 0, 0, "parentheses the wrong way"},
  };
  for (const Case& c : cases) {
    std::string command;
    uint32_t flags = 0;
    uint64_t start = 0;
    ASSERT_EQ(c.ok, ParseProcessStat(c.text, &command, &flags, &start)) << c.why;
    if (!c.ok) continue;
    EXPECT_EQ(c.command, command) << c.why;
    EXPECT_EQ(c.flags, flags) << c.why;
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

// A child that waits for orders on a pipe: 'n' renames it, 'u' makes its
// real user nobody (as root), 'e' executes program; each is answered on
// another pipe once done (an exec by the end of the pipe).
class OrderedChild {
 public:
  explicit OrderedChild(const std::string& program) {
    int orders[2], done[2];
    if (pipe2(orders, O_CLOEXEC) != 0 || pipe2(done, O_CLOEXEC) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(orders[1]);
      close(done[0]);
      char order;
      while (read(orders[0], &order, 1) == 1) {
        if (order == 'n') prctl(PR_SET_NAME, "re)n (\x01", 0, 0, 0);
        if (order == 'u') setresuid(65534, static_cast<uid_t>(-1), static_cast<uid_t>(-1));
        if (order == 'e') execl(program.c_str(), "held", "30", static_cast<char*>(nullptr));
        if (write(done[1], &order, 1) != 1) break;
      }
      _exit(0);
    }
    close(orders[0]);
    close(done[1]);
    orders_ = orders[1];
    done_ = done[0];
  }
  ~OrderedChild() {
    close(orders_);
    close(done_);
    End();
  }
  pid_t pid() const { return pid_; }
  // Gives the order and waits until it is carried out.
  bool Order(char order) {
    char answer;
    return write(orders_, &order, 1) == 1 &&
           (order == 'e' ? read(done_, &answer, 1) == 0 : read(done_, &answer, 1) == 1);
  }
  void End() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int orders_ = -1;
  int done_ = -1;
};

// A child at exactly pid running program, where the host lets this process
// choose pids (root); -1 where it does not.
pid_t StartAtPid(pid_t pid, const std::string& program) {
  struct clone_args args {};
  uint64_t tid = static_cast<uint64_t>(pid);
  args.exit_signal = SIGCHLD;
  args.set_tid = reinterpret_cast<uint64_t>(&tid);
  args.set_tid_size = 1;
  const long child = syscall(SYS_clone3, &args, sizeof args);
  if (child == 0) {
    execl(program.c_str(), "reused", "30", static_cast<char*>(nullptr));
    _exit(127);
  }
  return child > 0 ? static_cast<pid_t>(child) : -1;
}

// pid's entry in a snapshot of table; false without one.
bool EntryOf(ProcessTable& table, pid_t pid, ProcessInfo* out) {
  std::vector<ProcessInfo> procs;
  if (!table.Snapshot(&procs).ok()) return false;
  for (const ProcessInfo& p : procs) {
    if (p.pid == pid) {
      *out = p;
      return true;
    }
  }
  return false;
}

// The descriptors of this process that hold /proc/<pid>/comm open.
int HeldCommandFiles(pid_t pid) {
  const std::string comm = "/proc/" + std::to_string(pid) + "/comm";
  int held = 0;
  for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    if (std::filesystem::read_symlink(fd.path(), error).string() == comm) ++held;
  }
  return held;
}

// A table that holds its processes across snapshots reads each exactly as
// one that reads them whole: through a rename, a change of real user
// without an exec (which the effective user does not show), an exec, a pid
// taken by another program once the process ended, and the end.
TEST(HostProcessTableTest, HeldProcessesReadAsReadWhole) {
  const std::string sleep = SleepProgram();
  ASSERT_FALSE(sleep.empty()) << "no sleep program";
  TempDir dir;
  const std::string base = std::filesystem::canonical(dir.path()).string();
  for (const char* name : {"/exec'd", "/reused"}) {
    std::filesystem::copy_file(sleep, base + name);
    std::filesystem::permissions(base + name, std::filesystem::perms::owner_all);
  }
  // Descriptors enough to hold every process of the host, the child among
  // them.
  struct rlimit limit;
  ASSERT_EQ(0, getrlimit(RLIMIT_NOFILE, &limit));
  limit.rlim_cur = limit.rlim_max;
  ASSERT_EQ(0, setrlimit(RLIMIT_NOFILE, &limit));
  auto held = NewHostProcessTable();
  auto whole = NewHostProcessTable(0);
  OrderedChild child(base + "/exec'd");
  const pid_t pid = child.pid();
  ASSERT_GT(pid, 0);
  // Both tables' entries of pid, equal in every field, and the held one.
  auto same = [&](const char* step) {
    ProcessInfo a, b;
    const bool in_held = EntryOf(*held, pid, &a);
    EXPECT_EQ(in_held, EntryOf(*whole, pid, &b)) << step;
    if (in_held) {
      EXPECT_EQ(std::tie(a.pid, a.start_time, a.executable, a.user, a.command),
                std::tie(b.pid, b.start_time, b.executable, b.user, b.command))
          << step;
    }
    return a;
  };
  const ProcessInfo first = same("started");
  EXPECT_EQ(std::filesystem::canonical("/proc/self/exe").string(), first.executable);
  if (HeldProcess::Supported()) {
    EXPECT_EQ(1, HeldCommandFiles(pid));
  }

  ASSERT_TRUE(child.Order('n'));
  EXPECT_EQ("re)n (\x01", same("renamed").command);
  if (getuid() == 0) {
    ASSERT_TRUE(child.Order('u'));
    EXPECT_NE(first.user, same("real user changed").user);
  }
  ASSERT_TRUE(child.Order('e'));
  const ProcessInfo execd = same("exec'd");
  EXPECT_EQ(base + "/exec'd", execd.executable);
  EXPECT_EQ("exec'd", execd.command);
  EXPECT_EQ(first.start_time, execd.start_time);

  // A start time a second later tells the new process apart.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  child.End();
  const pid_t reused = StartAtPid(pid, base + "/reused");
  if (reused == pid) {
    ProcessInfo p;
    for (int attempt = 0; attempt < 100 && (!EntryOf(*whole, pid, &p) || p.command != "reused");
         ++attempt) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const ProcessInfo next = same("pid reused");
    EXPECT_EQ(base + "/reused", next.executable);
    EXPECT_EQ(HostUserName(), next.user);
    EXPECT_GT(next.start_time, first.start_time);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  ProcessInfo gone;
  EXPECT_FALSE(EntryOf(*held, pid, &gone));
  EXPECT_EQ(0, HeldCommandFiles(pid)) << "an ended process lets go of its handles";
}

// A table holds at most as many processes as it is told, none when told 0.
TEST(HostProcessTableTest, HoldsAsManyAsItIsTold) {
  if (!HeldProcess::Supported()) GTEST_SKIP() << "the host's pidfds tell no user";
  auto count_held = [] {
    int held = 0;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
      std::error_code error;
      const std::string target = std::filesystem::read_symlink(fd.path(), error).string();
      if (target.size() > 5 && target.compare(0, 6, "/proc/") == 0 &&
          target.compare(target.size() - 5, 5, "/comm") == 0) {
        ++held;
      }
    }
    return held;
  };
  std::vector<ProcessInfo> procs;
  for (size_t told : {size_t{0}, size_t{3}}) {
    auto table = NewHostProcessTable(told);
    ASSERT_TRUE(table->Snapshot(&procs).ok());
    ASSERT_GE(procs.size(), 3u);
    EXPECT_EQ(static_cast<int>(told), count_held()) << told;
  }
  EXPECT_EQ(0, count_held()) << "a table lets go of its handles when it goes";
}

TEST(HostProcessTableTest, HostNames) {
  EXPECT_FALSE(HostUserName().empty());
  EXPECT_EQ(std::string::npos, HostComputerName().find('.'));
}

}  // namespace
}  // namespace tarvelle::platform
