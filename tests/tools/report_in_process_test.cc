// The report in-process on the test platform, where a read can be made to
// fail whoever runs the test (as root no permission denies a read).
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>
#include <tarvelle/license_data.h>

#include "database/definition_file.h"
#include "support/test_platform.h"
#include "tools/report_command.h"

namespace tarvelle::testing {
namespace {

TEST(ReportInProcessTest, AFailedReadOfTheDefinitionFileEndsTheReport) {
  TestPlatform tp;
  WriteFileAt(tp, "C:\\WINDOWS\\TARVELL.INI", "[Tarvelle]\r\nProductDir=F:\\TARVELLE\r\n");
  MakeDirectories(tp, "F:\\TARVELLE");
  CLicenseData db;
  CProduct* p = db.Products.Add("Calc");
  p->Description = "Calc";
  p->FileName = "CALC.EXE";
  ASSERT_TRUE(database::WriteDefinitionFile(db, "F:\\TARVELLE\\TARVELL.PDT", false));
  tools::ReportOptions options;
  options.progress = false;

  // The 1st, 2nd, ... read (open, status) of the load fails in turn: the one
  // that hits the definition file ends the report with its name.
  for (platform::FaultKind kind :
       {platform::FaultKind::kRead, platform::FaultKind::kOpen, platform::FaultKind::kStatus}) {
    bool named = false;
    for (int n = 1; n <= 40 && !named; ++n) {
      tp.faults.FailNth(kind, n);
      std::string what;
      ::testing::internal::CaptureStdout();
      try {
        tools::RunReport(options);
      } catch (const std::runtime_error& e) {
        what = e.what();
      }
      ::testing::internal::GetCapturedStdout();
      tp.faults.Clear();
      named = what.rfind("could not read F:\\TARVELLE\\TARVELL.PDT: ", 0) == 0;
    }
    EXPECT_TRUE(named) << static_cast<int>(kind);
  }
  ::testing::internal::CaptureStdout();
  tools::RunReport(options);
  EXPECT_NE(std::string::npos, ::testing::internal::GetCapturedStdout().find("Calc"));
}

}  // namespace
}  // namespace tarvelle::testing
