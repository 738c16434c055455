// `tarvelle report` and `tarvelle batch` on a network whose files went bad:
// one line naming the file and a non-zero exit, never a report of nothing;
// the chart written through the atomic replace, never through a link.
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "support/time_limit.h"

namespace {

struct ShellRun {
  int status = -1;
  std::string out;
};

ShellRun Shell(const std::string& command) {
  ShellRun r;
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return r;
  std::array<char, 4096> buf;
  size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) r.out.append(buf.data(), n);
  r.status = pclose(p);
  return r;
}

std::string Slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A demonstration network, set up without collecting anything.
class BadNetworkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/tarvelle-bad-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(tmpl));
    dir_ = tmpl;
    ShellRun demo = Shell("env -u TARVELLE_MACHINE " + std::string(TARVELLE_CLI) + " demo '" +
                          dir_ + "' --set-up-only --agent-seconds 0 2>&1");
    ASSERT_EQ(0, demo.status) << demo.out;
    pdt_ = dir_ + "/F/TARVELLE/TARVELL.PDT";
    good_ = Slurp(pdt_);
    ASSERT_GT(good_.size(), 100u);
  }
  void TearDown() override {
    if (!mounted_.empty()) Shell("umount '" + mounted_ + "'");
    Shell("chmod -R u+rwX '" + dir_ + "'; rm -rf '" + dir_ + "'");
  }
  ShellRun Tool(const std::string& args, const std::string& input = "") {
    std::string feed = input.empty() ? "" : "printf '%s\\n' '" + input + "' | ";
    return Shell(feed + "TARVELLE_MACHINE='" + dir_ + "/machine.ini' " + std::string(TARVELLE_CLI) +
                 " " + args + " 2>&1");
  }
  void Put(const std::string& bytes) { std::ofstream(pdt_, std::ios::binary) << bytes; }

  std::string dir_, pdt_, good_;
  std::string mounted_;  // a tmpfs to unmount at the end
};

TEST_F(BadNetworkTest, ReportAndBatchNameTheDefinitionFileTheyCannotRead) {
  struct Case {
    const char* what;
    std::function<void()> make;
  };
  const Case cases[] = {
      {"empty", [&] { Put(""); }},
      {"cut", [&] { Put(good_.substr(0, good_.size() / 2)); }},
      {"random bytes", [&] { Put(std::string(3000, '\xA7') + "noise"); }},
      {"a directory",
       [&] {
         ASSERT_EQ(0, unlink(pdt_.c_str()));
         ASSERT_EQ(0, mkdir(pdt_.c_str(), 0755));
       }},
      {"unreadable", [&] { ASSERT_EQ(0, chmod(pdt_.c_str(), 0)); }},
      // Longer than any definition file; sparse, so it costs no disk.
      {"3 GiB", [&] { ASSERT_EQ(0, truncate(pdt_.c_str(), 3LL << 30)); }},
  };
  for (const Case& c : cases) {
    // As root chmod denies nothing; the reader's tests fail reads by injection.
    if (std::string(c.what) == "unreadable" && geteuid() == 0) continue;
    c.make();
    for (const char* command : {"report", "batch"}) {
      ShellRun r = Tool(command, "GetCurrentTime x");
      EXPECT_NE(0, r.status) << c.what << ", " << command << ": " << r.out;
      EXPECT_EQ(0u, r.out.rfind("tarvelle: could not read F:\\TARVELLE\\TARVELL.PDT: ", 0))
          << c.what << ", " << command << ": " << r.out;
      EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << c.what << ", " << command << ": " << r.out;
    }
    Shell("rmdir '" + pdt_ + "' 2>/dev/null; chmod u+rw '" + pdt_ + "' 2>/dev/null");
    Put(good_);
  }
  // The good file reports.
  ShellRun r = Tool("report");
  EXPECT_EQ(0, r.status) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("Mail Client")) << r.out;
}

// A TARVELL.INI that waits for a writer, reads without end or is too large:
// report and batch name it and fail at once, instead of hanging or saying
// that no product directory is configured.
TEST_F(BadNetworkTest, ReportAndBatchNameTheConfigurationTheyCannotRead) {
  const std::string ini = dir_ + "/C/WINDOWS/TARVELL.INI";
  struct Case {
    const char* what;
    std::function<void()> make;
  };
  const Case cases[] = {
      {"a FIFO", [&] { ASSERT_EQ(0, mkfifo(ini.c_str(), 0644)); }},
      {"a link to /dev/zero", [&] { ASSERT_EQ(0, symlink("/dev/zero", ini.c_str())); }},
      {"too large", [&] { ASSERT_EQ(0, truncate(ini.c_str(), 64LL << 20)); }},
  };
  const std::string good = Slurp(ini);
  ASSERT_NE(std::string::npos, good.find("ProductDir"));
  tarvelle::testing::TimeLimit limit(std::chrono::seconds(60), "commands on a refused TARVELL.INI");
  for (const Case& c : cases) {
    ASSERT_EQ(0, unlink(ini.c_str()));
    if (std::string(c.what) == "too large") std::ofstream(ini) << good;
    c.make();
    for (const char* command : {"report", "batch"}) {
      ShellRun r = Tool(command, "GetCurrentTime x");
      EXPECT_NE(0, r.status) << c.what << ", " << command << ": " << r.out;
      EXPECT_EQ(0u, r.out.rfind("tarvelle: could not read C:\\WINDOWS\\TARVELL.INI: ", 0))
          << c.what << ", " << command << ": " << r.out;
      EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << c.what << ", " << command << ": " << r.out;
    }
  }
  ASSERT_EQ(0, unlink(ini.c_str()));
  std::ofstream(ini) << good;
  EXPECT_EQ(0, Tool("report").status);
}

// Agents whose meter file is refused (a FIFO, a link to a device, a file
// larger than a meter file may be) are each named on standard error; the
// others are reported, and the command fails.
TEST_F(BadNetworkTest, ReportNamesTheAgentsItCouldNotReadAndReportsTheRest) {
  const std::string users = dir_ + "/F/TARVELLE/WSAGENT/WINUSER/";
  const std::string ann = users + "_ANN/WSAGENT.MET", ben = users + "_BEN/WSAGENT.MET",
                    carl = users + "_CARL/WSAGENT.MET";
  ASSERT_EQ(0, unlink(ann.c_str()));
  ASSERT_EQ(0, mkfifo(ann.c_str(), 0644));
  ASSERT_EQ(0, unlink(ben.c_str()));
  ASSERT_EQ(0, symlink("/dev/zero", ben.c_str()));
  ASSERT_EQ(0, truncate(carl.c_str(), 8LL << 30));  // sparse
  tarvelle::testing::TimeLimit limit(std::chrono::seconds(60), "report on refused meter files");
  const ShellRun both = Tool("report");
  EXPECT_NE(0, both.status) << both.out;
  for (const char* agent : {"_ANN", "_BEN", "_CARL"}) {
    EXPECT_NE(
        std::string::npos,
        both.out.find(std::string("tarvelle: could not read F:\\TARVELLE\\WSAGENT\\WINUSER\\") +
                      agent + "\\WSAGENT.MET: "))
        << agent << ": " << both.out;
  }
  EXPECT_NE(std::string::npos, both.out.find("tarvelle: the data of 3 agents could not be read"))
      << both.out;
  EXPECT_NE(std::string::npos, both.out.find("Mail Client")) << both.out;

  // Standard output holds the whole report, in JSON too.
  const ShellRun json = Shell("TARVELLE_MACHINE='" + dir_ + "/machine.ini' " +
                              std::string(TARVELLE_CLI) + " report --json 2>/dev/null");
  EXPECT_NE(0, json.status);
  EXPECT_EQ(0u, json.out.rfind("{", 0)) << json.out;
  EXPECT_NE(std::string::npos, json.out.find("Mail Client")) << json.out;

  ASSERT_EQ(0, unlink(ann.c_str()));
  ASSERT_EQ(0, unlink(ben.c_str()));
  ASSERT_EQ(0, unlink(carl.c_str()));
  EXPECT_EQ(0, Tool("report").status);
}

// A network without TARVELL.PDT yet is a network without products: the report
// says so and succeeds, as Load treats the missing file as empty.
TEST_F(BadNetworkTest, MissingDefinitionFileIsANewNetwork) {
  ASSERT_EQ(0, unlink(pdt_.c_str()));
  ShellRun r = Tool("report");
  EXPECT_EQ(0, r.status) << r.out;
  EXPECT_NE(std::string::npos,
            r.out.find("tarvelle: note: could not read F:\\TARVELLE\\TARVELL.PDT"))
      << r.out;
  EXPECT_NE(std::string::npos, r.out.find("0 products")) << r.out;
}

// A link planted at the chart's name or at the name the old code used for
// its temporary file leads to a file that the chart must leave alone.
TEST_F(BadNetworkTest, ChartThroughAPlantedLinkLeavesItsTargetAlone) {
  const std::string victim = dir_ + "/victim", other = dir_ + "/other";
  std::ofstream(victim) << "precious";
  std::ofstream(other) << "also precious";
  const std::string chart = dir_ + "/chart.svg";
  ASSERT_EQ(0, symlink(victim.c_str(), (chart + ".tmp").c_str()));
  ASSERT_EQ(0, symlink(other.c_str(), chart.c_str()));
  ShellRun r = Tool("report --chart '" + chart + "'");
  EXPECT_EQ(0, r.status) << r.out;
  EXPECT_EQ("precious", Slurp(victim));
  EXPECT_EQ("also precious", Slurp(other));
  struct stat st;
  ASSERT_EQ(0, lstat(chart.c_str(), &st));
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_NE(std::string::npos, Slurp(chart).find("<svg"));

  r = Tool("report --chart '" + dir_ + "/no/such/dir/chart.svg'");
  EXPECT_NE(0, r.status) << r.out;
  EXPECT_NE(std::string::npos,
            r.out.find("tarvelle: could not write " + dir_ + "/no/such/dir/chart.svg"))
      << r.out;
}

// An event log that cannot be appended to (a full device): Event fails
// instead of replying "Y", and says why.
TEST_F(BadNetworkTest, EventThatCannotBeLoggedFails) {
  Shell("sed -i 's|^EventLog=.*|EventLog=/dev/full|' '" + dir_ + "/machine.ini'");
  // Types over 100 are always delivered.
  ShellRun r = Tool("batch", "Event 101|0|F:\\APPS\\EDIT\\EDIT.EXE|2F5A3C00|PC1|_ANN");
  EXPECT_EQ(0, r.status) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("0x80020009")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("tarvelle: Event: the batch object refused")) << r.out;
  EXPECT_EQ(std::string::npos, r.out.find("\nY\n")) << r.out;
}

// The product directory's drive on a small tmpfs that is then filled up: an
// import that the save cannot take in stays where it is and the call says
// why; a chart that does not fit fails; neither leaves a temporary file.
TEST_F(BadNetworkTest, FullDiskKeepsTheImportAndFailsTheChart) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
  const std::string f = dir_ + "/F";
  ASSERT_EQ(0, Shell("cp -a '" + f + "' '" + f + ".orig'").status);
  if (Shell("mount -t tmpfs -o size=4m tmpfs '" + f + "' 2>&1").status != 0) {
    GTEST_SKIP() << "no tmpfs can be mounted here";
  }
  mounted_ = f;
  ASSERT_EQ(0, Shell("cp -a '" + f + ".orig/.' '" + f + "/'").status);
  ShellRun r = Tool("batch", "WriteProduct C:\\IMPORT.PDT");
  ASSERT_EQ(0, r.status) << r.out;
  const std::string import = Slurp(dir_ + "/C/IMPORT.PDT");
  ASSERT_FALSE(import.empty());
  Shell("dd if=/dev/zero of='" + f + "/FILL' bs=4k 2>/dev/null");

  r = Tool("batch", "ReadProduct C:\\IMPORT.PDT");
  EXPECT_EQ(0, r.status) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("0x80020009")) << r.out;
  EXPECT_NE(std::string::npos,
            r.out.find("tarvelle: ReadProduct: could not write F:\\TARVELLE\\TARVELL.PDT"))
      << r.out;
  EXPECT_EQ(import, Slurp(dir_ + "/C/IMPORT.PDT"));
  EXPECT_EQ(good_, Slurp(pdt_));

  r = Tool("report --chart '" + f + "/chart.svg'");
  EXPECT_NE(0, r.status) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("tarvelle: could not write " + f + "/chart.svg"))
      << r.out;
  EXPECT_EQ("", Shell("find '" + f + "' -name '~TV*'").out);

  // With room again, the same import goes through and is gone.
  ASSERT_EQ(0, unlink((f + "/FILL").c_str()));
  r = Tool("batch", "ReadProduct C:\\IMPORT.PDT");
  EXPECT_EQ(0, r.status) << r.out;
  EXPECT_EQ(std::string::npos, r.out.find("0x")) << r.out;
  struct stat st;
  EXPECT_NE(0, stat((dir_ + "/C/IMPORT.PDT").c_str(), &st));
}

}  // namespace
