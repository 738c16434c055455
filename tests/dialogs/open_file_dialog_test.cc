// The Open dialog through the driver, over a memory file system: single and
// multiple selection, the filter, files that must exist, directories, the
// hook, and the report of a result that does not fit.
#include "dialogs/open_file_dialog.h"

#include <cstring>

#include "dialogs/help_hook.h"
#include "support/dialog_test_helpers.h"

namespace tarvelle::testing {
namespace {

using namespace platform;
using namespace dialogs;

class OpenFileDialogTest : public DialogTest {
 protected:
  OpenFileDialogTest() {
    tp_.mem_fs.MakeDirectory("C:\\APPS");
    tp_.mem_fs.MakeDirectory("C:\\APPS\\TOOLS");
    for (const char* f : {"C:\\APPS\\EDIT.EXE", "C:\\APPS\\CALC.EXE", "C:\\APPS\\README.TXT",
                          "C:\\APPS\\TOOLS\\ZIP.EXE"}) {
      tp_.WriteFile(f, "MZ");
    }
  }
  // Opens the dialog in C:\APPS with flags, a buffer of size bytes.
  void Open(DWORD flags, DWORD size = 256) {
    buffer_.assign(size, '\0');
    driver().Start([this, flags, size] {
      OPENFILENAME ofn;
      ofn.lpstrFilter = "Executables (*.EXE)\0*.EXE\0All Files (*.*)\0*.*\0";
      ofn.lpstrFile = buffer_.data();
      ofn.nMaxFile = size;
      ofn.lpstrInitialDir = "c:\\apps";
      ofn.lpstrTitle = "Select File(s)";
      ofn.Flags = flags;
      ofn.lpfnHook = OpenDlgHelpButtonHookProc;
      ok_ = GetOpenFileName(&ofn);
      error_ = CommDlgExtendedError();
    });
    ASSERT_NE(driver().FindDialog(kOpenDialogTemplate), nullptr);
  }
  std::vector<std::string> Items(int id) {
    std::vector<std::string> out;
    for (const ItemState& i : driver().Control(kOpenDialogTemplate, id).items)
      out.push_back(i.text);
    return out;
  }
  std::vector<char> buffer_;
  BOOL ok_ = -1;
  DWORD error_ = 99;
};

TEST_F(OpenFileDialogTest, SingleFileFromTheFilteredList) {
  Open(OFN_FILEMUSTEXIST | OFN_HIDEREADONLY | OFN_ENABLEHOOK);
  EXPECT_EQ(driver().Dialog(kOpenDialogTemplate).caption, "Select File(s)");
  EXPECT_EQ(Items(kOpenFiles), (std::vector<std::string>{"CALC.EXE", "EDIT.EXE"}));
  EXPECT_EQ(Items(kOpenDirectories), (std::vector<std::string>{"[..]", "[TOOLS]"}));
  EXPECT_EQ(driver().Control(kOpenDialogTemplate, kOpenDirectory).text, "C:\\APPS");
  EXPECT_FALSE(driver().Control(kOpenDialogTemplate, kOpenReadOnly).visible);
  ASSERT_TRUE(driver().ClickItem(kOpenDialogTemplate, kOpenFiles, 1));
  EXPECT_EQ(driver().Control(kOpenDialogTemplate, kOpenFileName).text, "EDIT.EXE");
  ASSERT_TRUE(driver().Click(kOpenDialogTemplate, IDOK));
  ASSERT_TRUE(driver().Join());
  EXPECT_TRUE(ok_);
  EXPECT_STREQ(buffer_.data(), "C:\\APPS\\EDIT.EXE");
}

TEST_F(OpenFileDialogTest, FilterAndDirectoriesChangeTheList) {
  Open(OFN_HIDEREADONLY);
  ASSERT_TRUE(driver().ClickItem(kOpenDialogTemplate, kOpenTypes, 1));
  EXPECT_EQ(Items(kOpenFiles), (std::vector<std::string>{"CALC.EXE", "EDIT.EXE", "README.TXT"}));
  ASSERT_TRUE(driver().DoubleClickItem(kOpenDialogTemplate, kOpenDirectories, 1));
  EXPECT_EQ(driver().Control(kOpenDialogTemplate, kOpenDirectory).text, "C:\\APPS\\TOOLS");
  EXPECT_EQ(Items(kOpenFiles), (std::vector<std::string>{"ZIP.EXE"}));
  // A typed pattern becomes the filter.
  ASSERT_TRUE(driver().SetText(kOpenDialogTemplate, kOpenFileName, "*.TXT"));
  ASSERT_TRUE(driver().Click(kOpenDialogTemplate, IDOK));
  EXPECT_TRUE(Items(kOpenFiles).empty());
  ASSERT_TRUE(driver().Click(kOpenDialogTemplate, IDCANCEL));
  ASSERT_TRUE(driver().Join());
  EXPECT_FALSE(ok_);
  EXPECT_EQ(error_, 0u);
}

TEST_F(OpenFileDialogTest, MultipleSelectionGivesTheDirectoryAndTheNames) {
  Open(OFN_ALLOWMULTISELECT | OFN_FILEMUSTEXIST | OFN_HIDEREADONLY);
  ASSERT_TRUE(driver().ClickItem(kOpenDialogTemplate, kOpenFiles, 0));
  ASSERT_TRUE(driver().ClickItem(kOpenDialogTemplate, kOpenFiles, 1, InputEvent::kControl));
  EXPECT_EQ(driver().Control(kOpenDialogTemplate, kOpenFileName).text, "CALC.EXE EDIT.EXE");
  ASSERT_TRUE(driver().Click(kOpenDialogTemplate, IDOK));
  ASSERT_TRUE(driver().Join());
  EXPECT_TRUE(ok_);
  EXPECT_STREQ(buffer_.data(), "C:\\APPS CALC.EXE EDIT.EXE");
}

TEST_F(OpenFileDialogTest, MissingFileKeepsTheDialogOpen) {
  Open(OFN_FILEMUSTEXIST | OFN_HIDEREADONLY);
  ASSERT_TRUE(driver().SetText(kOpenDialogTemplate, kOpenFileName, "nothere.exe"));
  ASSERT_TRUE(driver().Click(kOpenDialogTemplate, IDOK));
  EXPECT_NE(driver().BoxText().find("C:\\APPS\\NOTHERE.EXE"), std::string::npos);
  ASSERT_TRUE(driver().Answer(IDOK));
  ASSERT_NE(driver().FindDialog(kOpenDialogTemplate), nullptr);
  ASSERT_TRUE(driver().SetText(kOpenDialogTemplate, kOpenFileName, "calc.exe"));
  ASSERT_TRUE(driver().Click(kOpenDialogTemplate, IDOK));
  ASSERT_TRUE(driver().Join());
  EXPECT_STREQ(buffer_.data(), "C:\\APPS\\CALC.EXE");
}

TEST_F(OpenFileDialogTest, HookServesTheHelpButton) {
  Open(OFN_FILEMUSTEXIST | OFN_HIDEREADONLY | OFN_ENABLEHOOK);
  ASSERT_TRUE(driver().Click(kOpenDialogTemplate, kOpenHelp));
  ASSERT_EQ(driver().help_calls().size(), 1u);
  EXPECT_EQ(driver().help_calls()[0].data, 0x2139Du);
  ASSERT_NE(driver().FindDialog(kOpenDialogTemplate), nullptr);
  ASSERT_TRUE(driver().Key(VK_ESCAPE));
  ASSERT_TRUE(driver().Join());
}

TEST_F(OpenFileDialogTest, ResultThatDoesNotFitIsReported) {
  Open(OFN_ALLOWMULTISELECT | OFN_HIDEREADONLY, 12);
  ASSERT_TRUE(driver().SetText(kOpenDialogTemplate, kOpenFileName, "CALC.EXE EDIT.EXE"));
  ASSERT_TRUE(driver().Click(kOpenDialogTemplate, IDOK));
  ASSERT_TRUE(driver().Join());
  EXPECT_FALSE(ok_);
  EXPECT_EQ(error_, FNERR_BUFFERTOOSMALL);
  const size_t need = std::strlen("C:\\APPS CALC.EXE EDIT.EXE") + 1;
  EXPECT_EQ(static_cast<unsigned char>(buffer_[0]) | (static_cast<unsigned char>(buffer_[1]) << 8),
            static_cast<int>(need));
}

}  // namespace
}  // namespace tarvelle::testing
