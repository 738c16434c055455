// The window system of the dialog model: windows by handle, messages sent
// and posted, the message loop of the one UI thread, focus and activation,
// modal runs, and the seam to a front end.
//
// Windows live on one UI thread: the thread that runs a modal dialog (or a
// test driver's thread). Everything here but the front-end section must be
// called on it. A front end (the test driver, a web server) injects input
// events from its own thread and waits until the model is idle: every posted
// message handled, every injected event processed, owner-drawn controls
// drawn again; it then reads a snapshot of every open window.
//
//   WindowSystem& ws = WindowSystem::Current();
//   FrontEndLink link(&ws);                // input comes from this front end
//   uint64_t seq = ws.Inject(InputEvent::Key(VK_RETURN));
//   UiSnapshot state;
//   ws.WaitIdle(seq, std::chrono::seconds(10), &state);
//
// Without a front end nobody can answer: a modal run ends at once with
// IDCANCEL after the dialog's initialisation, and message boxes go to the
// platform's MessageBoxes (platform.h).
//
// The window system is a state of the library context. The UI thread and a
// front end share that context, so the states both use (this one, the
// ResourceLookup, the FrameworkState) must exist before the UI thread
// starts; the test driver makes them. One UI thread at a time.
//
// The layers above: framework.h (CWnd, CDialog, CPropertySheet, the data
// exchange, the application object) for the dialogs' code; ui_snapshot.h
// for front ends; tests/support/dialog_driver.h for tests.
//
// Geometry: a virtual screen of kScreenWidth by kScreenHeight pixels. A
// top-level window with a caption has a frame of kFrameBorder pixels and a
// caption of kCaptionHeight above its client area.
#ifndef TARVELLE_UI_WINDOW_SYSTEM_H_
#define TARVELLE_UI_WINDOW_SYSTEM_H_

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/library_context.h"
#include "ui/resource_format.h"
#include "ui/ui_constants.h"
#include "ui/ui_snapshot.h"
#include "ui/ui_types.h"
#include "ui/window.h"

namespace tarvelle::platform {

inline constexpr int kScreenWidth = 1024;
inline constexpr int kScreenHeight = 768;
inline constexpr int kFrameBorder = 3;
inline constexpr int kCaptionHeight = 18;
// A list box's sunken edge (WS_BORDER) and the width of its scroll bars.
inline constexpr int kListBorder = 2;
inline constexpr int kScrollBarSize = 16;

// The handle's window procedure, by class: default processing of a message.
typedef LRESULT (*ClassProc)(WindowSystem& ws, HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);

// What a window is created with.
struct WindowParams {
  WindowClass cls = WindowClass::kFrame;
  std::string text;
  DWORD style = 0;
  RECT rect;                       // parent's client coordinates; screen for top-level
  HWND parent = nullptr;           // child windows (WS_CHILD): the parent; others: the owner
  int id = 0;                      // child windows: the control number
  WindowObject* object = nullptr;  // framework object that receives the messages from creation on
  void* create_param = nullptr;    // CREATESTRUCT::lpCreateParams
  CFont* font = nullptr;           // the font it starts with (a dialog's controls: the dialog's)
};

class WindowSystem {
 public:
  explicit WindowSystem(LibraryContext& context);
  WindowSystem(const WindowSystem&) = delete;
  WindowSystem& operator=(const WindowSystem&) = delete;
  // Destroys every window still open.
  ~WindowSystem();

  // The window system of the current library context.
  static WindowSystem& Current();

  // ---- Windows (UI thread) ----

  // Creates a window: WM_CREATE goes to it (a result of -1 destroys it and
  // fails the creation); list and combo boxes ask their owner to measure.
  // Returns the new handle, or nullptr on failure (unknown parent).
  HWND CreateWindowEx(const WindowParams& params);
  // Destroys a window, the windows it owns and its children: WM_DESTROY,
  // then WM_NCDESTROY, then the handle is invalid. Returns false for an
  // invalid handle.
  bool DestroyWindow(HWND hwnd);
  bool IsWindow(HWND hwnd) const { return Find(hwnd) != nullptr; }
  // The record of a handle; nullptr when it is not a window (any more).
  Window* Find(HWND hwnd) const;

  // Makes object the permanent object of hwnd; with route, messages go to
  // its WindowProc. Returns false when hwnd is invalid or has one.
  bool Attach(HWND hwnd, WindowObject* object, bool route);
  // Removes the permanent object (which keeps its handle member).
  void Detach(HWND hwnd);
  // The permanent object, or a temporary object of the window's class owned
  // by the window (made by make on first use); nullptr for an invalid handle.
  WindowObject* ObjectOf(HWND hwnd, WindowWrapperFactory make);

  // ---- Messages (UI thread) ----

  // Calls the window's procedure: its routed object's WindowProc, else its
  // class procedure. 0 for an invalid handle.
  LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wparam = 0, LPARAM lparam = 0);
  // Default processing: the class procedure only.
  LRESULT CallClassProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
  // Queues a message for the loop; any thread. Returns false for an invalid
  // handle (hwnd nullptr is the thread: WM_QUIT and such).
  bool PostMessage(HWND hwnd, UINT msg, WPARAM wparam = 0, LPARAM lparam = 0);
  void PostQuitMessage(int code);
  // Waits for the next message: posted ones first, then input. While it
  // waits the model is idle (see the front-end section). Returns false for
  // WM_QUIT.
  bool GetMessage(MSG* msg);
  // Pre-translation: the framework objects from the target up to its
  // top-level window, then the dialog keys of that window (IsDialogMessage).
  // Returns true when the message was handled.
  bool PreTranslate(MSG* msg);
  // Posts WM_CHAR for a key-down of a key that types a character.
  void TranslateMessage(const MSG& msg);
  LRESULT DispatchMessage(const MSG& msg);
  // Runs the loop until hwnd's EndDialog, its destruction or an abandon;
  // returns the result (-1 when it was destroyed). Without a front end it
  // returns IDCANCEL at once.
  int RunModalLoop(HWND hwnd);

  // ---- Dialogs ----

  // Creates a dialog from a template: the frame, its font, the controls,
  // then WM_INITDIALOG and the first focus. parent: the owner of a popup,
  // the parent of a child (a page). Returns nullptr when creation fails.
  HWND CreateDialogFromTemplate(const DialogTemplate& t, HWND parent, WindowObject* object);
  // Ends the modal loop of hwnd with result; it also hides the window.
  bool EndDialog(HWND hwnd, int result);
  // Handles the dialog keys: Tab and Shift+Tab, Enter (the default button,
  // or the focused push button), Escape (IDCANCEL), arrows within a group.
  // Returns false when the focus control wants the key itself.
  bool IsDialogMessage(HWND dialog, MSG* msg);
  // Moves the focus to the next (or previous) control with WS_TABSTOP of the
  // dialog (descending into visible child dialogs); an edit's text is
  // selected.
  void NextDialogControl(HWND dialog, bool previous);
  // Gives a dialog control the focus as the dialog keys do (edits select
  // their text).
  void DialogFocus(HWND control);
  // Dialog units to pixels with the dialog's font.
  RECT MapDialogRect(HWND dialog, RECT units) const;
  // The first child with that control number, or nullptr.
  HWND GetDlgItem(HWND dialog, int id) const;

  // ---- State (UI thread) ----

  HWND SetFocus(HWND hwnd);
  HWND GetFocus() const { return focus_; }
  HWND GetActiveWindow() const { return active_; }
  void SetActiveWindow(HWND hwnd);
  bool EnableWindow(HWND hwnd, bool enable);  // returns whether it was disabled
  bool ShowWindow(HWND hwnd, int command);    // returns whether it was visible
  // The window and every parent enabled and visible, and its top-level
  // window enabled: it can take input.
  bool TakesInput(HWND hwnd) const;
  bool IsVisible(HWND hwnd) const;               // itself and every parent
  void MoveWindow(HWND hwnd, const RECT& rect);  // parent's client coordinates
  RECT WindowRectOnScreen(HWND hwnd) const;
  RECT ClientRect(HWND hwnd) const;     // (0, 0, width, height)
  POINT ClientOrigin(HWND hwnd) const;  // the client area's top left on the screen
  HWND TopLevel(HWND hwnd) const;
  void SetText(HWND hwnd, const std::string& text);  // WM_SETTEXT
  // The hint a front end shows when the pointer rests on the window.
  void SetToolTip(HWND hwnd, const std::string& text);
  std::string GetText(HWND hwnd);  // WM_GETTEXT
  void Invalidate(HWND hwnd);      // owner-drawn controls are drawn again
  // Centres a top-level window over another window (nullptr: the screen).
  void CenterWindow(HWND hwnd, HWND over);
  // Background and text colour of dialogs.
  void SetDialogColors(COLORREF back, COLORREF text);
  // The entries of a list box shown in its client area: [first, last).
  void VisibleEntries(HWND list, int* first, int* last) const;
  // An entry's rectangle in the list's client area (combo box: its list).
  RECT EntryRect(HWND list, int index) const;
  // Makes the entry the first one shown when it is not shown.
  void ScrollIntoView(HWND list, int index);
  // Sends a notification (WM_COMMAND with code) from a control to its parent.
  void Notify(HWND control, WORD code);
  // The list box or combo box's owner for WM_DRAWITEM and the like.
  HWND OwnerOf(HWND control) const;
  // Shift and Ctrl (InputEvent::kShift, kControl) held during the input
  // message being handled.
  unsigned key_modifiers() const { return key_modifiers_; }
  // The rectangle of a tab of a tab control, in its client coordinates.
  RECT TabRect(HWND tab, int index) const;

  // ---- Services (UI thread) ----

  // Shows a message box: with a front end as a modal window of the model,
  // else through the platform's MessageBoxes. Returns the answer.
  int MessageBox(HWND owner, const std::string& text, const std::string& caption, UINT type);
  void Beep(UINT type);
  void BeginWaitCursor();
  void EndWaitCursor();
  void RecordHelp(const std::string& file, UINT command, DWORD data);
  // The most entries a list may hold; more give LB_ERRSPACE (default 32767).
  void SetListCapacity(int entries) { list_capacity_ = entries; }
  int list_capacity() const { return list_capacity_; }

  // ---- The front-end seam (any thread) ----

  // Counts front ends; while one is attached, modal loops wait for input
  // and the model publishes snapshots when idle.
  void AttachFrontEnd();
  void DetachFrontEnd();
  bool front_end_attached() const;
  // Queues an input event for the UI thread; returns its sequence number.
  uint64_t Inject(InputEvent event);
  // Waits until the events up to sequence have been processed and the model
  // is idle, or no UI thread runs; stores the state in *out. Returns false
  // on timeout (*out then holds the last published state).
  bool WaitIdle(uint64_t sequence, std::chrono::milliseconds timeout, UiSnapshot* out);
  // The state published last.
  UiSnapshot LastSnapshot() const;

  // Marks the calling thread as running UI code (see UiThreadScope).
  void EnterUiThread();
  void LeaveUiThread();
  // True on a thread inside a UiThreadScope of this window system.
  bool OnUiThread() const;
  // The window system whose UiThreadScope the calling thread is in, or
  // nullptr. Needs no library context.
  static WindowSystem* OfThisThread();
  // The snapshot of the model as it is now; UI thread.
  UiSnapshot BuildSnapshot();

 private:
  friend class ModalGuard;
  struct Posted {
    bool is_event = false;
    MSG msg;
    InputEvent event;
  };

  HWND NewHandle();
  HWND FinishDialog(const DialogTemplate& t, HWND h, std::unique_ptr<CFont> font);
  void DestroyTree(Window* w);
  void TranslateEvent(const InputEvent& event);
  void PushInput(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
  void PaintInvalid();
  void PaintWindow(Window* w);
  bool QueueEmptyLocked() const;
  // Whether the focus lies on w or one of its descendants.
  bool FocusWithin(const Window* w) const;

  LibraryContext& context_;
  std::unordered_map<uintptr_t, std::unique_ptr<Window>> windows_;
  std::vector<Window*> top_levels_;  // creation order
  uintptr_t next_handle_ = 0x100;
  HWND focus_ = nullptr;
  HWND active_ = nullptr;
  struct Input {
    MSG msg;
    unsigned modifiers;
  };
  std::deque<Input> input_;  // UI thread: messages of translated events
  unsigned key_modifiers_ = 0;
  int modal_depth_ = 0;
  bool abandon_ = false;
  int list_capacity_ = 32767;
  COLORREF dialog_back_ = 0xFFFFFF;
  COLORREF dialog_text_ = 0x000000;
  int wait_depth_ = 0;
  int wait_shows_ = 0;
  std::vector<UINT> beeps_;
  std::vector<HelpCall> help_calls_;
  std::vector<MessageBoxRecord> boxes_;
  int ignored_inputs_ = 0;
  // Frozen copies of bitmaps that recorded drawings refer to, so that a
  // snapshot shares no pixels that the UI thread may write.
  std::map<const Bitmap*, std::pair<std::shared_ptr<const Bitmap>, std::shared_ptr<const Bitmap>>>
      frozen_;

  // Shared with front ends, under mu_.
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Posted> queue_;  // posted messages and injected events, in order
  int front_ends_ = 0;
  int ui_threads_ = 0;
  bool idle_ = false;
  bool wake_ = false;
  bool quit_ = false;
  int quit_code_ = 0;
  uint64_t injected_ = 0;
  uint64_t processed_ = 0;
  UiSnapshot published_;
};

// Marks the current thread as the UI thread for a scope, so that front ends
// wait for it rather than see a model that is not yet shown. Nests.
class UiThreadScope {
 public:
  explicit UiThreadScope(WindowSystem* ws) : ws_(ws) { ws_->EnterUiThread(); }
  UiThreadScope(const UiThreadScope&) = delete;
  UiThreadScope& operator=(const UiThreadScope&) = delete;
  ~UiThreadScope() { ws_->LeaveUiThread(); }

 private:
  WindowSystem* ws_;
};

// A front end's attachment for a scope.
class FrontEndLink {
 public:
  explicit FrontEndLink(WindowSystem* ws) : ws_(ws) { ws_->AttachFrontEnd(); }
  FrontEndLink(const FrontEndLink&) = delete;
  FrontEndLink& operator=(const FrontEndLink&) = delete;
  ~FrontEndLink() { ws_->DetachFrontEnd(); }

 private:
  WindowSystem* ws_;
};

// Mouse coordinates of a mouse message's lParam.
inline int PointX(LPARAM l) { return static_cast<int16_t>(LOWORD(l)); }
inline int PointY(LPARAM l) { return static_cast<int16_t>(HIWORD(l)); }
inline LPARAM PointParam(int x, int y) {
  return MAKELPARAM(static_cast<WORD>(static_cast<int16_t>(x)),
                    static_cast<WORD>(static_cast<int16_t>(y)));
}
inline HWND HandleParam(LPARAM l) { return reinterpret_cast<HWND>(l); }
inline LPARAM ParamOf(HWND h) { return reinterpret_cast<LPARAM>(h); }

// The class procedures (control_*.cc, dialog_manager.cc).
LRESULT DefWindowProcImpl(WindowSystem& ws, HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
LRESULT DialogProc(WindowSystem& ws, HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
LRESULT MessageBoxProc(WindowSystem& ws, HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
LRESULT ButtonProc(WindowSystem& ws, HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
LRESULT EditProc(WindowSystem& ws, HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
LRESULT StaticProc(WindowSystem& ws, HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
LRESULT ListBoxProc(WindowSystem& ws, HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
LRESULT ComboBoxProc(WindowSystem& ws, HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
LRESULT TabControlProc(WindowSystem& ws, HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);

}  // namespace tarvelle::platform

#endif  // TARVELLE_UI_WINDOW_SYSTEM_H_
