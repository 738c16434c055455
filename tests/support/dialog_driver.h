// The test driver of the dialog model: runs dialog code on a UI thread of
// its own and acts as the model's front end. From the test it finds windows
// by template number, reads every control's state, types, clicks, selects,
// presses keys and answers message boxes, each time waiting until the model
// is idle. Every action returns false and adds a test failure, with a dump of
// the open windows, when its target cannot take it. Linked into the dialogs
// tests (tests/dialogs/dialog_driver_helpers.cc).
//
//   TestPlatform tp;
//   ScopedResources use(&my_templates);
//   DialogDriver driver;
//   int result = 0;
//   driver.Start([&] { CMyDialog dlg; result = dlg.DoModal(); });
//   ASSERT_TRUE(driver.Type(9001, 100, "Ann"));
//   ASSERT_TRUE(driver.Click(9001, IDOK));
//   ASSERT_TRUE(driver.Join());
//   EXPECT_EQ(result, IDOK);
//
// Windows are named by their template number; DialogDriver::kSheet names
// the topmost property sheet and kBox the topmost message box.
#ifndef TARVELLE_TESTS_SUPPORT_DIALOG_DRIVER_H_
#define TARVELLE_TESTS_SUPPORT_DIALOG_DRIVER_H_

#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ui/raster.h"
#include "ui/ui_snapshot.h"
#include "ui/window_system.h"

namespace tarvelle::testing {

class DialogDriver {
 public:
  static constexpr int kSheet = -100;  // the topmost property sheet
  static constexpr int kBox = -200;    // the topmost message box
  static constexpr std::chrono::milliseconds kTimeout{10000};

  // Becomes the front end of the current library context's window system.
  DialogDriver();
  DialogDriver(const DialogDriver&) = delete;
  DialogDriver& operator=(const DialogDriver&) = delete;
  // Ends every modal run still open (with IDCANCEL) and joins the UI thread.
  ~DialogDriver();

  // Runs ui on the UI thread; returns at once.
  void Start(std::function<void()> ui);
  // Waits until ui has returned. False (with a failure) on timeout or when
  // ui threw; error() then holds what it threw.
  bool Join(std::chrono::milliseconds timeout = kTimeout);
  bool finished() const { return finished_; }
  std::exception_ptr error() const { return error_; }

  // The state once everything sent so far has been handled.
  const platform::UiSnapshot& State();

  // Finding, in the current state. The Find forms return nullptr quietly;
  // the others add a failure and return an empty state.
  const platform::WindowState* FindDialog(int dialog);
  const platform::WindowState& Dialog(int dialog);
  const platform::ControlState* FindControl(int dialog, int control);
  const platform::ControlState& Control(int dialog, int control);
  // The text of the topmost message box; empty when none is open.
  std::string BoxText();

  // Mouse.
  bool Click(int dialog, int control);
  bool DoubleClick(int dialog, int control);
  // A list box entry or a combo box entry (dropping the list down first).
  bool ClickItem(int dialog, int control, int index, unsigned modifiers = 0);
  bool DoubleClickItem(int dialog, int control, int index);
  bool RightClickItem(int dialog, int control, int index);
  // At a point of the control's client area.
  bool ClickAt(int dialog, int control, platform::POINT point,
               platform::InputEvent::Kind kind = platform::InputEvent::Kind::kClick,
               unsigned modifiers = 0);
  // Makes entry index the first one shown (the scroll bar).
  bool ScrollTo(int dialog, int control, int index);
  // Moves a list box's horizontal bar: left pixels become the left edge shown.
  bool ScrollSideways(int dialog, int control, int left);
  // A tab of the topmost property sheet.
  bool SelectTab(int index);
  // The close box.
  bool Close(int dialog);

  // Keyboard.
  // Gives the control the focus as a user would: an edit by clicking after
  // its text, other controls by pressing Tab until they have it.
  bool Focus(int dialog, int control);
  // Focuses the control, then types text at the end of it (one character
  // event each).
  bool Type(int dialog, int control, const std::string& text);
  // Replaces an edit's (or a combo box's edit field's) text as if typed over
  // a whole selection.
  bool SetText(int dialog, int control, const std::string& text);
  // A key to the window with the focus.
  bool Key(UINT key, unsigned modifiers = 0, bool repeat = false);
  // Focuses the control, then presses the key.
  bool KeyIn(int dialog, int control, UINT key, unsigned modifiers = 0, bool repeat = false);

  // Message boxes: presses button (IDOK, IDYES ...) of the topmost box. With
  // text, first checks that the box says exactly that.
  bool Answer(int button);
  bool Answer(const std::string& text, int button);

  // What happened so far.
  std::vector<platform::MessageBoxRecord> boxes();
  std::vector<UINT> beeps();
  std::vector<platform::HelpCall> help_calls();

  // The recorded drawing of an owner-drawn control, rasterised over the
  // window colour: its entries (and a combo box's selection field).
  platform::Bitmap Render(int dialog, int control);

  // Every open window with its controls, one line each.
  std::string Describe();

  platform::WindowSystem& ws() { return *ws_; }

 private:
  bool Send(platform::InputEvent event, const std::string& what);
  // A double or right click on a shown entry of a list.
  bool Scroll(const char* name, platform::InputEvent::Kind kind, int dialog, int control, int to);
  bool MouseOnItem(const char* name, int dialog, int control, int index,
                   platform::InputEvent::Kind kind);
  bool Wait(uint64_t sequence, const std::string& what);
  const platform::WindowState* Find(int dialog) const;
  std::string Name(int dialog) const;
  bool Usable(int dialog, int control, const std::string& what, const platform::ControlState** out);

  platform::WindowSystem* ws_;
  std::unique_ptr<platform::FrontEndLink> link_;
  std::thread thread_;
  std::atomic<bool> finished_{true};
  std::exception_ptr error_;
  platform::UiSnapshot state_;
  uint64_t sent_ = 0;
};

}  // namespace tarvelle::testing

#endif  // TARVELLE_TESTS_SUPPORT_DIALOG_DRIVER_H_
