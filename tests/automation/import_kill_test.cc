// ReadProduct killed at random moments on the host: the import is always
// either still in place or in the saved definition file, never lost.
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <random>
#include <string>

#include <gtest/gtest.h>
#include <tarvelle/license_data.h>

#include "automation/license_edit_members.h"
#include "collection/load_save.h"
#include "database/definition_file.h"
#include "objects/host_services.h"
#include "platform/library_context.h"
#include "platform/machine_profile.h"
#include "platform/platform.h"

namespace tarvelle::testing {
namespace {

constexpr char kImport[] = "C:\\IMPORT.PDT";
constexpr char kMainPdt[] = "C:\\TARVELLE\\TARVELL.PDT";

class ImportKillTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/tarvelle-kill-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    ASSERT_EQ(system(("mkdir -p '" + dir_ + "/C/WINDOWS' '" + dir_ + "/C/TARVELLE'").c_str()), 0);
    std::ofstream(dir_ + "/C/WINDOWS/TARVELL.INI") << "[Tarvelle]\r\nProductDir=C:\\TARVELLE\r\n";
    profile_.drives['C'] = dir_ + "/C";
    host_ = std::make_unique<platform::HostServices>(profile_);
    context_ = std::make_unique<platform::LibraryContext>(host_->platform());
    use_ = std::make_unique<platform::ScopedLibraryContext>(context_.get());
    WriteMain();
  }
  void TearDown() override {
    use_.reset();
    context_.reset();
    host_.reset();
    EXPECT_EQ(system(("rm -rf '" + dir_ + "'").c_str()), 0);
  }

  static void Write(const char* path, const char* product, bool self_contained) {
    CLicenseData db;
    CProduct* p = db.Products.Add(product);
    p->Description = product;
    p->FileName = "APP.EXE";
    ASSERT_TRUE(database::WriteDefinitionFile(db, path, self_contained)) << path;
  }
  static void WriteMain() { Write(kMainPdt, "Old", false); }
  static void WriteImport() { Write(kImport, "Imported", true); }

  static bool ImportExists() {
    platform::FileStatus st;
    return platform::LibraryContext::Current().platform().file_system->GetStatus(kImport, &st).ok();
  }
  // Whether the main definition file reads whole and holds the import.
  static bool MainHoldsImport() {
    CLicenseData db;
    platform::Status cause;
    EXPECT_TRUE(database::ReadDefinitionFile(db, kMainPdt, false, &cause)) << cause.ToString();
    CProduct* p = nullptr;
    return db.Products.Lookup("Imported", p);
  }

  // Runs ReadProduct in a child on the host file system; kills it after
  // delay unless it is negative. Returns the child's wait status.
  int RunChild(std::chrono::microseconds delay) {
    pid_t pid = fork();
    if (pid == 0) {
      platform::HostServices host(profile_);
      platform::LibraryContext context(host.platform());
      platform::ScopedLibraryContext use(&context);
      CLicenseData db;
      database::LoadDatabase(db, nullptr);
      _exit(runtime::ReadProduct(db, kImport).ok() ? 0 : 1);
    }
    if (delay.count() >= 0) {
      usleep(static_cast<useconds_t>(delay.count()));
      kill(pid, SIGKILL);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
  }

  std::string dir_;
  platform::MachineProfile profile_;
  std::unique_ptr<platform::HostServices> host_;
  std::unique_ptr<platform::LibraryContext> context_;
  std::unique_ptr<platform::ScopedLibraryContext> use_;
};

TEST_F(ImportKillTest, AKilledImportIsNeverLost) {
  WriteImport();
  auto start = std::chrono::steady_clock::now();
  int status = RunChild(std::chrono::microseconds(-1));
  auto whole = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::steady_clock::now() - start);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_FALSE(ImportExists());
  ASSERT_TRUE(MainHoldsImport());

  std::mt19937 random(12);
  std::uniform_int_distribution<long> moment(0, whole.count() * 5 / 4);
  int killed = 0, finished = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(4);
  for (int i = 0; i < 200 && std::chrono::steady_clock::now() < deadline; ++i) {
    WriteMain();
    WriteImport();
    status = RunChild(std::chrono::microseconds(moment(random)));
    (WIFSIGNALED(status) ? killed : finished)++;
    const bool there = ImportExists(), saved = MainHoldsImport();
    ASSERT_TRUE(there || saved) << "iteration " << i << ": the import was lost";
  }
  EXPECT_GT(killed, 10) << finished << " runs finished first";
}

}  // namespace
}  // namespace tarvelle::testing
