// The main job end to end: `tarvelle demo` sets up a network in a fresh
// directory and reports it; `tarvelle report --json` on the same profile
// gives the same products and usage.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>
#include <nlohmann/json.hpp>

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

class DemoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/tarvelle-demo-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(tmpl));
    dir_ = tmpl;
  }
  void TearDown() override { Shell("rm -rf '" + dir_ + "'"); }
  std::string Tool() const { return std::string(TARVELLE_CLI); }
  std::string dir_;
};

const nlohmann::json* Product(const nlohmann::json& report, const std::string& description) {
  for (const auto& p : report["products"]) {
    if (p["description"] == description) return &p;
  }
  return nullptr;
}

TEST_F(DemoTest, DemoReportsTheNetworkAndReportAgreesOnIt) {
  ShellRun demo =
      Shell("env -u TARVELLE_MACHINE " + Tool() + " demo '" + dir_ + "' --users 12 2>&1");
  ASSERT_EQ(0, demo.status) << demo.out;
  EXPECT_NE(std::string::npos, demo.out.find("12 user agents and 12 computer agents"));
  EXPECT_NE(std::string::npos, demo.out.find("the agent of this machine (")) << demo.out;
  EXPECT_NE(std::string::npos, demo.out.find("export TARVELLE_MACHINE=" + dir_ + "/machine.ini"));

  ShellRun report =
      Shell("TARVELLE_MACHINE='" + dir_ + "/machine.ini' " + Tool() + " report --json");
  ASSERT_EQ(0, report.status) << report.out;
  nlohmann::json j = nlohmann::json::parse(report.out);
  EXPECT_EQ(13, j["users"]);  // twelve generated, and the real agent of this machine
  EXPECT_EQ(13, j["computers"]);
  EXPECT_EQ(13u, j["products"].size());

  // Everyone reads mail; every fourth user has it open now.
  const nlohmann::json* mail = Product(j, "Mail Client");
  ASSERT_NE(nullptr, mail);
  EXPECT_EQ(12u, (*mail)["names"].size());
  EXPECT_GT((*mail)["hours"].get<double>(), 0.0);
  EXPECT_EQ(3u, (*mail)["running"].size());
  EXPECT_EQ(720u, (*mail)["hourly"].size());
  EXPECT_GE((*mail)["peak"].get<long>(), 1);

  // The real agent saw the tarvelle command itself run.
  const nlohmann::json* tools = Product(j, "Metering Tools");
  ASSERT_NE(nullptr, tools);
  EXPECT_EQ(1u, (*tools)["names"].size());
  EXPECT_EQ(1u, (*tools)["running"].size());
  EXPECT_EQ(1, (*tools)["peak"]);

  // The fax program's window excludes the installed version: never matched.
  const nlohmann::json* fax = Product(j, "Fax Sender");
  ASSERT_NE(nullptr, fax);
  EXPECT_TRUE((*fax)["names"].empty());
  EXPECT_EQ(0, (*fax)["peak"]);
}

TEST_F(DemoTest, ReportWithoutProductDirectoryFailsWithOneLine) {
  std::string profile = dir_ + "/machine.ini";
  FILE* f = fopen(profile.c_str(), "w");
  ASSERT_NE(nullptr, f);
  fprintf(f, "[Drives]\nC=%s\n", dir_.c_str());
  fclose(f);
  ShellRun report = Shell("TARVELLE_MACHINE='" + profile + "' " + Tool() + " report 2>&1");
  EXPECT_NE(0, report.status);
  EXPECT_NE(std::string::npos, report.out.find("tarvelle: no product directory")) << report.out;
}

// The library makes no directory of its own: with the default profile and a
// new user's home, a report fails on the missing drive and leaves the home
// as it was; an unreadable profile is said by the tool, once.
TEST_F(DemoTest, DefaultProfileMakesNoDirectoryAndBadProfileIsSaid) {
  const std::string home = dir_ + "/home";
  ASSERT_EQ(0, Shell("mkdir '" + home + "'").status);
  ShellRun report =
      Shell("HOME='" + home + "' XDG_DATA_HOME= TARVELLE_MACHINE= " + Tool() + " report 2>&1");
  EXPECT_NE(0, report.status) << report.out;
  EXPECT_EQ("", Shell("ls -A '" + home + "'").out);

  ShellRun bad = Shell("HOME='" + home + "' TARVELLE_MACHINE='" + dir_ + "/missing.ini' " + Tool() +
                       " report 2>&1");
  EXPECT_NE(0, bad.status);
  const std::string said = "tarvelle: machine profile: ";
  size_t first = bad.out.find(said);
  EXPECT_NE(std::string::npos, first) << bad.out;
  EXPECT_EQ(std::string::npos, bad.out.find(said, first + 1)) << bad.out;
  EXPECT_EQ("", Shell("ls -A '" + home + "'").out);
}

// The whole content of a host file ("" when it cannot be read).
std::string ReadHost(const std::string& path) {
  std::string bytes;
  if (FILE* f = fopen(path.c_str(), "rb")) {
    std::array<char, 4096> buf;
    size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), f)) > 0) bytes.append(buf.data(), n);
    fclose(f);
  }
  return bytes;
}

// The agent of the demonstration network, its meter file damaged in the
// middle: the run keeps every byte aside, says so and fails; a run after
// that goes on in the new file and succeeds.
TEST_F(DemoTest, AgentRunSetsADamagedMeterFileAsideAndFails) {
  ShellRun demo =
      Shell("env -u TARVELLE_MACHINE " + Tool() + " demo '" + dir_ + "' --users 1 2>&1");
  ASSERT_EQ(0, demo.status) << demo.out;
  // The real agent of this machine: the user agent that is not generated.
  ShellRun found = Shell("ls -d '" + dir_ + "'/F/TARVELLE/WSAGENT/WINUSER/_*/ | grep -v /_ANN/");
  ASSERT_EQ(0, found.status) << found.out;
  const std::string agent_dir = found.out.substr(0, found.out.find('\n'));
  const std::string met = agent_dir + "WSAGENT.MET";
  const std::string bytes = ReadHost(met);
  ASSERT_GT(bytes.size(), 6u);
  // A record whose header size no record has, then the whole records again.
  const std::string damaged = bytes + "\xFF\xFF" + bytes.substr(6) + bytes.substr(4);
  {
    FILE* f = fopen(met.c_str(), "wb");
    ASSERT_NE(nullptr, f);
    fwrite(damaged.data(), 1, damaged.size(), f);
    fclose(f);
  }
  const std::string run =
      "TARVELLE_MACHINE='" + dir_ + "/machine.ini' " + Tool() + " agent run --once 2>&1";
  ShellRun first = Shell(run);
  EXPECT_NE(0, first.status) << first.out;
  EXPECT_NE(std::string::npos,
            first.out.find("WSAGENT.MET: the record at byte " + std::to_string(bytes.size()) +
                           " of " + std::to_string(damaged.size()) + " is damaged"))
      << first.out;
  EXPECT_NE(std::string::npos, first.out.find("WSAGENT.M01")) << first.out;
  EXPECT_TRUE(ReadHost(agent_dir + "WSAGENT.M01") == damaged);
  EXPECT_EQ(bytes.size(), ReadHost(met).size());
  ShellRun second = Shell(run);
  EXPECT_EQ(0, second.status) << second.out;
}

// Seats through the built command: a product the database lacks is refused
// by name; a count set shows in `seats` and in the report; a damaged seats
// file stops both, says so, and is left as it was.
TEST_F(DemoTest, SeatsAreSetForKnownProductsAndADamagedFileIsRefused) {
  ShellRun demo = Shell("env -u TARVELLE_MACHINE " + Tool() + " demo '" + dir_ +
                        "' --users 2 --agent-seconds 0 --set-up-only 2>&1");
  ASSERT_EQ(0, demo.status) << demo.out;
  const std::string tool = "TARVELLE_MACHINE='" + dir_ + "/machine.ini' " + Tool();
  ShellRun missing = Shell(tool + " seats set 'No Such Product' 3 2>&1");
  EXPECT_NE(0, missing.status);
  EXPECT_NE(std::string::npos, missing.out.find("no product \"No Such Product\"")) << missing.out;

  ShellRun set = Shell(tool + " seats set 'Planner' 7 2>&1");
  ASSERT_EQ(0, set.status) << set.out;
  nlohmann::json seats = nlohmann::json::parse(Shell(tool + " seats --json 2>/dev/null").out);
  bool shown = false;
  for (const auto& p : seats) shown |= p["description"] == "Planner" && p["seats"] == 7;
  EXPECT_TRUE(shown) << seats.dump();
  nlohmann::json report = nlohmann::json::parse(Shell(tool + " report --json 2>/dev/null").out);
  const nlohmann::json* planner = Product(report, "Planner");
  ASSERT_NE(nullptr, planner);
  EXPECT_EQ(7, (*planner)["seats"]["owned"]);

  const std::string file = dir_ + "/F/TARVELLE/TVSEATS.DAT";
  const std::string damaged = ReadHost(file) + "seven|Ledger\r\n";
  {
    FILE* f = fopen(file.c_str(), "wb");
    ASSERT_NE(nullptr, f);
    fwrite(damaged.data(), 1, damaged.size(), f);
    fclose(f);
  }
  for (const char* command : {" seats set Planner 8 2>&1", " report 2>&1", " reclaim 2>&1"}) {
    ShellRun refused = Shell(tool + command);
    EXPECT_NE(0, refused.status) << command;
    EXPECT_NE(std::string::npos, refused.out.find("TVSEATS.DAT is damaged (line ")) << refused.out;
  }
  EXPECT_EQ(damaged, ReadHost(file));
}

}  // namespace
