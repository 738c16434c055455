#include "support/dialog_driver.h"

#include <gtest/gtest.h>

#include <future>
#include <sstream>

#include "framework/framework_app.h"
#include "ui/device_context.h"
#include "ui/resources.h"
#include "ui/ui_constants.h"

namespace tarvelle::testing {

using platform::ControlKind;
using platform::ControlState;
using platform::CRect;
using platform::InputEvent;
using platform::UiSnapshot;
using platform::WindowKind;
using platform::WindowState;

namespace {

const WindowState& EmptyWindow() {
  static const WindowState kEmpty;
  return kEmpty;
}

const ControlState& EmptyControl() {
  static const ControlState kEmpty;
  return kEmpty;
}

platform::POINT Centre(const platform::RECT& r) {
  platform::POINT p;
  p.x = (r.left + r.right) / 2;
  p.y = (r.top + r.bottom) / 2;
  return p;
}

// The centre of where entry index shows: an entry wider than a list box's
// client area (scrolled sideways) is cut to it.
platform::POINT EntryCentre(const ControlState& c, int index) {
  CRect shown(c.items[static_cast<size_t>(index)].rect);
  const CRect client(c.client);
  if (!client.IsRectEmpty())
    shown.IntersectRect(shown, CRect(0, 0, client.Width(), client.Height()));
  return Centre(shown);
}

bool IsEditLike(const ControlState& c) {
  return c.kind == ControlKind::kEdit || c.kind == ControlKind::kComboDropDown ||
         c.kind == ControlKind::kComboSimple;
}

}  // namespace

DialogDriver::DialogDriver() {
  // The states the UI thread uses exist before it runs.
  auto& context = platform::LibraryContext::Current();
  ws_ = &context.Get<platform::WindowSystem>();
  context.Get<platform::ResourceLookup>();
  context.Get<platform::FrameworkState>();
  link_ = std::make_unique<platform::FrontEndLink>(ws_);
}

DialogDriver::~DialogDriver() {
  for (int round = 0; round < 100 && thread_.joinable() && !finished_; ++round) {
    uint64_t seq = ws_->Inject([] {
      InputEvent e;
      e.kind = InputEvent::Kind::kAbandon;
      return e;
    }());
    UiSnapshot ignored;
    ws_->WaitIdle(seq, std::chrono::milliseconds(200), &ignored);
  }
  if (thread_.joinable()) thread_.join();
  link_.reset();
}

void DialogDriver::Start(std::function<void()> ui) {
  if (thread_.joinable()) {
    ADD_FAILURE() << "DialogDriver::Start: the UI thread already runs";
    return;
  }
  finished_ = false;
  error_ = nullptr;
  platform::WindowSystem* ws = ws_;
  std::promise<void> entered;
  std::future<void> up = entered.get_future();
  thread_ = std::thread([this, ws, &entered, ui = std::move(ui)] {
    {
      platform::UiThreadScope scope(ws);
      entered.set_value();  // from here on the front end waits for this thread
      try {
        ui();
      } catch (...) {
        error_ = std::current_exception();
      }
      finished_ = true;
    }
  });
  up.wait();
}

bool DialogDriver::Join(std::chrono::milliseconds timeout) {
  if (!thread_.joinable()) return true;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!finished_ && std::chrono::steady_clock::now() < deadline) {
    UiSnapshot s;
    ws_->WaitIdle(sent_, std::chrono::milliseconds(50), &s);
    if (!finished_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (!finished_) {
    ADD_FAILURE() << "the dialog code did not return within " << timeout.count() << " ms; open:\n"
                  << Describe();
    return false;
  }
  thread_.join();
  if (error_) {
    try {
      std::rethrow_exception(error_);
    } catch (const std::exception& e) {
      ADD_FAILURE() << "the dialog code threw: " << e.what();
    } catch (...) {
      ADD_FAILURE() << "the dialog code threw";
    }
    return false;
  }
  return true;
}

bool DialogDriver::Wait(uint64_t sequence, const std::string& what) {
  if (!ws_->WaitIdle(sequence, kTimeout, &state_)) {
    ADD_FAILURE() << what << ": the model did not become idle within " << kTimeout.count() << " ms";
    return false;
  }
  return true;
}

const UiSnapshot& DialogDriver::State() {
  Wait(sent_, "State");
  return state_;
}

const WindowState* DialogDriver::Find(int dialog) const {
  // The newest match that is shown, else the newest hidden one.
  const WindowState* shown = nullptr;
  const WindowState* hidden = nullptr;
  for (const WindowState& w : state_.windows) {
    bool match = dialog == kSheet ? w.kind == WindowKind::kPropertySheet
                 : dialog == kBox ? w.kind == WindowKind::kMessageBox
                                  : (w.template_id == dialog && w.kind != WindowKind::kMessageBox);
    if (!match) continue;
    (w.visible ? shown : hidden) = &w;
  }
  return shown != nullptr ? shown : hidden;
}

std::string DialogDriver::Name(int dialog) const {
  if (dialog == kSheet) return "the property sheet";
  if (dialog == kBox) return "the message box";
  return "dialog " + std::to_string(dialog);
}

const WindowState* DialogDriver::FindDialog(int dialog) {
  State();
  return Find(dialog);
}

const WindowState& DialogDriver::Dialog(int dialog) {
  const WindowState* w = FindDialog(dialog);
  if (w == nullptr) {
    ADD_FAILURE() << "no open " << Name(dialog) << "; open:\n" << Describe();
    return EmptyWindow();
  }
  return *w;
}

const ControlState* DialogDriver::FindControl(int dialog, int control) {
  const WindowState* w = FindDialog(dialog);
  if (w == nullptr) return nullptr;
  for (const ControlState& c : w->controls) {
    if (c.id == control) return &c;
  }
  return nullptr;
}

const ControlState& DialogDriver::Control(int dialog, int control) {
  const ControlState* c = FindControl(dialog, control);
  if (c == nullptr) {
    ADD_FAILURE() << "no control " << control << " in " << Name(dialog) << "; open:\n"
                  << Describe();
    return EmptyControl();
  }
  return *c;
}

std::string DialogDriver::BoxText() {
  const WindowState* box = FindDialog(kBox);
  return box != nullptr ? box->message : std::string();
}

bool DialogDriver::Usable(int dialog, int control, const std::string& what,
                          const ControlState** out) {
  const WindowState* w = FindDialog(dialog);
  if (w == nullptr) {
    ADD_FAILURE() << what << ": no open " << Name(dialog) << "; open:\n" << Describe();
    return false;
  }
  const ControlState* c = nullptr;
  for (const ControlState& k : w->controls) {
    if (k.id == control) c = &k;
  }
  if (c == nullptr) {
    ADD_FAILURE() << what << ": " << Name(dialog) << " has no control " << control << "; open:\n"
                  << Describe();
    return false;
  }
  if (!c->visible || !c->enabled || !w->enabled) {
    ADD_FAILURE() << what << ": control " << control << " \"" << c->text << "\" of " << Name(dialog)
                  << " is "
                  << (!c->visible   ? "hidden"
                      : !c->enabled ? "disabled"
                                    : "in a disabled window")
                  << "; open:\n"
                  << Describe();
    return false;
  }
  *out = c;
  return true;
}

bool DialogDriver::Send(InputEvent event, const std::string& what) {
  if (finished_ && !thread_.joinable()) {
    ADD_FAILURE() << what << ": no dialog code runs";
    return false;
  }
  sent_ = ws_->Inject(std::move(event));
  return Wait(sent_, what);
}

bool DialogDriver::Click(int dialog, int control) {
  std::string what = "Click(" + Name(dialog) + ", " + std::to_string(control) + ")";
  const ControlState* c = nullptr;
  if (!Usable(dialog, control, what, &c)) return false;
  return Send(InputEvent::Click(c->hwnd), what);
}

bool DialogDriver::DoubleClick(int dialog, int control) {
  std::string what = "DoubleClick(" + Name(dialog) + ", " + std::to_string(control) + ")";
  const ControlState* c = nullptr;
  if (!Usable(dialog, control, what, &c)) return false;
  CRect r(c->rect);
  platform::POINT p;
  p.x = r.Width() / 2;
  p.y = r.Height() / 2;
  return Send(InputEvent::ClickAt(c->hwnd, p, InputEvent::Kind::kDoubleClick), what);
}

bool DialogDriver::ClickAt(int dialog, int control, platform::POINT point, InputEvent::Kind kind,
                           unsigned modifiers) {
  std::string what = "ClickAt(" + Name(dialog) + ", " + std::to_string(control) + ")";
  const ControlState* c = nullptr;
  if (!Usable(dialog, control, what, &c)) return false;
  return Send(InputEvent::ClickAt(c->hwnd, point, kind, modifiers), what);
}

bool DialogDriver::ClickItem(int dialog, int control, int index, unsigned modifiers) {
  std::string what = "ClickItem(" + Name(dialog) + ", " + std::to_string(control) + ", " +
                     std::to_string(index) + ")";
  const ControlState* c = nullptr;
  if (!Usable(dialog, control, what, &c)) return false;
  if (index < 0 || index >= static_cast<int>(c->items.size())) {
    ADD_FAILURE() << what << ": the control has " << c->items.size() << " entries";
    return false;
  }
  bool combo = c->kind == ControlKind::kComboDropDown || c->kind == ControlKind::kComboDropDownList;
  if (combo && !c->dropped) {
    platform::POINT button;
    button.x = CRect(c->rect).Width() - 4;
    button.y = CRect(c->rect).Height() / 2;
    if (!Send(InputEvent::ClickAt(c->hwnd, button), what + " (dropping the list)")) return false;
    if (!Usable(dialog, control, what, &c)) return false;
  }
  CRect r(c->items[static_cast<size_t>(index)].rect);
  if (r.IsRectEmpty()) {
    ADD_FAILURE() << what << ": entry " << index << " is not shown (first shown: " << c->top_index
                  << ")";
    return false;
  }
  return Send(
      InputEvent::ClickAt(c->hwnd, EntryCentre(*c, index), InputEvent::Kind::kClick, modifiers),
      what);
}

bool DialogDriver::DoubleClickItem(int dialog, int control, int index) {
  return MouseOnItem("DoubleClickItem", dialog, control, index, InputEvent::Kind::kDoubleClick);
}

bool DialogDriver::RightClickItem(int dialog, int control, int index) {
  return MouseOnItem("RightClickItem", dialog, control, index, InputEvent::Kind::kRightClick);
}

bool DialogDriver::MouseOnItem(const char* name, int dialog, int control, int index,
                               InputEvent::Kind kind) {
  std::string what = std::string(name) + "(" + Name(dialog) + ", " + std::to_string(control) + ")";
  const ControlState* c = nullptr;
  if (!Usable(dialog, control, what, &c)) return false;
  if (index < 0 || index >= static_cast<int>(c->items.size()) ||
      CRect(c->items[static_cast<size_t>(index)].rect).IsRectEmpty()) {
    ADD_FAILURE() << what << ": entry " << index << " is not shown";
    return false;
  }
  return Send(InputEvent::ClickAt(c->hwnd, EntryCentre(*c, index), kind), what);
}

bool DialogDriver::ScrollTo(int dialog, int control, int index) {
  return Scroll("ScrollTo", InputEvent::Kind::kScroll, dialog, control, index);
}

bool DialogDriver::ScrollSideways(int dialog, int control, int left) {
  return Scroll("ScrollSideways", InputEvent::Kind::kScrollSideways, dialog, control, left);
}

bool DialogDriver::Scroll(const char* name, InputEvent::Kind kind, int dialog, int control,
                          int to) {
  std::string what = std::string(name) + "(" + Name(dialog) + ", " + std::to_string(control) + ")";
  const ControlState* c = nullptr;
  if (!Usable(dialog, control, what, &c)) return false;
  InputEvent e;
  e.kind = kind;
  e.hwnd = c->hwnd;
  e.key = static_cast<UINT>(to);
  return Send(e, what);
}

bool DialogDriver::SelectTab(int index) {
  std::string what = "SelectTab(" + std::to_string(index) + ")";
  const ControlState* c = nullptr;
  if (!Usable(kSheet, platform::kIdTabControl, what, &c)) return false;
  if (index < 0 || index >= static_cast<int>(c->items.size())) {
    ADD_FAILURE() << what << ": the sheet has " << c->items.size() << " pages";
    return false;
  }
  return Send(InputEvent::ClickAt(c->hwnd, Centre(c->items[static_cast<size_t>(index)].rect)),
              what);
}

bool DialogDriver::Close(int dialog) {
  std::string what = "Close(" + Name(dialog) + ")";
  const WindowState* w = FindDialog(dialog);
  if (w == nullptr) {
    ADD_FAILURE() << what << ": not open; open:\n" << Describe();
    return false;
  }
  InputEvent e;
  e.kind = InputEvent::Kind::kClose;
  e.hwnd = w->hwnd;
  return Send(e, what);
}

bool DialogDriver::Focus(int dialog, int control) {
  std::string what = "Focus(" + Name(dialog) + ", " + std::to_string(control) + ")";
  const ControlState* c = nullptr;
  if (!Usable(dialog, control, what, &c)) return false;
  if (c->focused) return true;
  if (IsEditLike(*c)) {
    CRect r(c->rect);
    platform::POINT end;
    end.x = (c->kind == ControlKind::kComboDropDown ? r.Width() - 16 : r.Width()) - 2;
    end.y = (c->kind == ControlKind::kEdit ? r.Height() : CRect(c->list_rect).top) / 2;
    if (!Send(InputEvent::ClickAt(c->hwnd, end), what)) return false;
  } else {
    size_t stops = 0;
    for (const WindowState& w : state_.windows) stops += w.controls.size();
    for (size_t i = 0; i <= stops; ++i) {
      if (!Usable(dialog, control, what, &c)) return false;
      if (c->focused) return true;
      if (!Send(InputEvent::Key(platform::VK_TAB), what + " (Tab)")) return false;
    }
  }
  if (!Usable(dialog, control, what, &c)) return false;
  if (!c->focused) {
    ADD_FAILURE() << what << ": the control does not take the focus; open:\n" << Describe();
    return false;
  }
  return true;
}

bool DialogDriver::Type(int dialog, int control, const std::string& text) {
  if (!Focus(dialog, control)) return false;
  return Send(InputEvent::Chars(text),
              "Type(" + Name(dialog) + ", " + std::to_string(control) + ")");
}

bool DialogDriver::SetText(int dialog, int control, const std::string& text) {
  std::string what = "SetText(" + Name(dialog) + ", " + std::to_string(control) + ")";
  const ControlState* c = nullptr;
  if (!Usable(dialog, control, what, &c)) return false;
  if (!IsEditLike(*c)) {
    ADD_FAILURE() << what << ": a " << platform::ControlKindName(c->kind)
                  << " has no text to type into";
    return false;
  }
  InputEvent e;
  e.kind = InputEvent::Kind::kSetText;
  e.hwnd = c->hwnd;
  e.text = text;
  return Send(e, what);
}

bool DialogDriver::Key(UINT key, unsigned modifiers, bool repeat) {
  InputEvent e = InputEvent::Key(key, modifiers);
  e.repeat = repeat;
  return Send(e, "Key(" + std::to_string(key) + ")");
}

bool DialogDriver::KeyIn(int dialog, int control, UINT key, unsigned modifiers, bool repeat) {
  if (!Focus(dialog, control)) return false;
  return Key(key, modifiers, repeat);
}

bool DialogDriver::Answer(int button) {
  std::string what = "Answer(" + std::to_string(button) + ")";
  const WindowState* box = FindDialog(kBox);
  if (box == nullptr) {
    ADD_FAILURE() << what << ": no message box is open; open:\n" << Describe();
    return false;
  }
  for (const ControlState& c : box->controls) {
    if (c.id == button && c.class_name == "Button") return Send(InputEvent::Click(c.hwnd), what);
  }
  ADD_FAILURE() << what << ": the box \"" << box->message << "\" has no button " << button;
  return false;
}

bool DialogDriver::Answer(const std::string& text, int button) {
  std::string shown = BoxText();
  if (FindDialog(kBox) == nullptr) {
    ADD_FAILURE() << "expected the message box \"" << text << "\", but none is open; open:\n"
                  << Describe();
    return false;
  }
  if (shown != text) {
    ADD_FAILURE() << "expected the message box \"" << text << "\", but it says \"" << shown << "\"";
    return false;
  }
  return Answer(button);
}

std::vector<platform::MessageBoxRecord> DialogDriver::boxes() { return State().message_boxes; }
std::vector<UINT> DialogDriver::beeps() { return State().beeps; }
std::vector<platform::HelpCall> DialogDriver::help_calls() { return State().help_calls; }

platform::Bitmap DialogDriver::Render(int dialog, int control) {
  const ControlState& c = Control(dialog, control);
  CRect r(c.rect);
  int height = r.Height();
  if (c.dropped || c.kind == ControlKind::kComboSimple)
    height = std::max(height, CRect(c.list_rect).bottom);
  platform::Bitmap target(r.Width(), height, false, platform::GetSysColor(platform::COLOR_WINDOW));
  platform::Rasterize(c.field_drawing, &target);
  for (const auto& item : c.items) platform::Rasterize(item.drawing, &target);
  return target;
}

std::string DialogDriver::Describe() {
  std::ostringstream out;
  for (const WindowState& w : state_.windows) {
    const char* kind = w.kind == WindowKind::kMessageBox      ? "message box"
                       : w.kind == WindowKind::kPropertySheet ? "property sheet"
                       : w.kind == WindowKind::kPage          ? "page"
                       : w.kind == WindowKind::kFrame         ? "window"
                                                              : "dialog";
    out << "  " << kind << " " << w.template_id << " \"" << w.caption << "\""
        << (w.modal ? " modal" : "") << (w.active ? " active" : "")
        << (!w.enabled ? " disabled" : "") << (!w.visible ? " hidden" : "");
    if (w.kind == WindowKind::kMessageBox) out << " says \"" << w.message << "\"";
    out << "\n";
    for (const ControlState& c : w.controls) {
      out << "    " << c.id << " " << platform::ControlKindName(c.kind) << " \"" << c.text << "\""
          << (c.focused ? " focused" : "") << (!c.enabled ? " disabled" : "")
          << (!c.visible ? " hidden" : "");
      if (c.check) out << " checked";
      if (!c.items.empty()) out << " entries " << c.items.size() << " sel " << c.cur_sel;
      out << "\n";
    }
  }
  if (state_.windows.empty()) out << "  (no window)\n";
  return out.str();
}

}  // namespace tarvelle::testing
