// Test dialogs of the dialog model's tests and the fixture that runs them:
// a test platform, the test templates in front of the library's resources,
// and a driver.
#ifndef TARVELLE_TESTS_SUPPORT_DIALOG_TEST_HELPERS_H_
#define TARVELLE_TESTS_SUPPORT_DIALOG_TEST_HELPERS_H_

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "framework/framework.h"
#include "support/dialog_driver.h"
#include "support/test_platform.h"
#include "ui/resources.h"

namespace tarvelle::testing {

// Template numbers of the test dialogs (tests/dialogs/dialog_test_helpers.cc).
enum TestDialog : int {
  kControlsDialog = 9001,   // one control of every kind
  kOwnerDrawDialog = 9002,  // owner-drawn list and combo boxes
  kDataDialog = 9003,       // data exchange
  kFirstPage = 9004,        // pages of a property sheet
  kSecondPage = 9005,
  kThirdPage = 9006,
  kFinderDialog = 9007,  // modeless
  kNotesDialog = 9008,   // a multi-line edit that takes Enter
};

// The test templates and strings, as resource text.
extern const char kTestResources[];

// What the UI thread reports to the test, safe to read while it runs.
class SharedLog {
 public:
  void Add(const std::string& line) {
    std::lock_guard<std::mutex> lock(mu_);
    lines_.push_back(line);
  }
  std::vector<std::string> lines() const {
    std::lock_guard<std::mutex> lock(mu_);
    return lines_;
  }
  void clear() {
    std::lock_guard<std::mutex> lock(mu_);
    lines_.clear();
  }

 private:
  mutable std::mutex mu_;
  std::vector<std::string> lines_;
};

// A dialog that logs every command it gets as "id:code" (but an edit's
// focus changes) and otherwise
// behaves as the framework's.
class LoggingDialog : public platform::CDialog {
 public:
  LoggingDialog(UINT id, SharedLog* log, platform::CWnd* parent = nullptr)
      : CDialog(id, parent), log_(log) {}
  // The message map, from outside.
  void MapCommandForTest(UINT id, std::function<void()> handler) {
    MapCommand(id, std::move(handler));
  }
  void MapMessageForTest(
      UINT msg, std::function<platform::LRESULT(platform::WPARAM, platform::LPARAM)> handler) {
    MapMessage(msg, std::move(handler));
  }

 protected:
  BOOL OnCommand(platform::WPARAM wparam, platform::LPARAM lparam) override {
    WORD code = platform::HIWORD(static_cast<platform::LPARAM>(wparam));
    if (code != platform::EN_SETFOCUS && code != platform::EN_KILLFOCUS)
      log_->Add(std::to_string(platform::LOWORD(static_cast<platform::LPARAM>(wparam))) + ":" +
                std::to_string(platform::HIWORD(static_cast<platform::LPARAM>(wparam))));
    return CDialog::OnCommand(wparam, lparam);
  }
  SharedLog* log_;
};

class DialogTest : public ::testing::Test {
 protected:
  DialogTest() {
    platform::Status s = platform::ParseResources(kTestResources, "test resources", &resources_);
    EXPECT_TRUE(s.ok()) << s.ToString();
    use_ = std::make_unique<platform::ScopedResources>(&resources_);
    driver_ = std::make_unique<DialogDriver>();
  }
  ~DialogTest() override {
    driver_.reset();
    use_.reset();
  }

  DialogDriver& driver() { return *driver_; }

  TestPlatform tp_;
  platform::ResourceSet resources_;
  std::unique_ptr<platform::ScopedResources> use_;
  std::unique_ptr<DialogDriver> driver_;
  SharedLog log_;
};

}  // namespace tarvelle::testing

#endif  // TARVELLE_TESTS_SUPPORT_DIALOG_TEST_HELPERS_H_
