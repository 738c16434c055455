// The message loop of the window system, the modal runs, and the seam to a
// front end: injected events, idleness and the published snapshot.
#include <algorithm>

#include "ui/controls_internal.h"
#include "ui/list_model.h"

namespace tarvelle::platform {
namespace {

thread_local WindowSystem* tl_ui_system = nullptr;
thread_local int tl_ui_depth = 0;

bool IsKeyMessage(UINT m) { return m == WM_KEYDOWN || m == WM_KEYUP || m == WM_CHAR; }

// The character a key types, or 0.
int CharOfKey(UINT key, unsigned modifiers) {
  if (modifiers & InputEvent::kControl) return 0;
  switch (key) {
    case VK_RETURN:
      return '\r';
    case VK_ESCAPE:
      return 0x1B;
    case VK_TAB:
      return '\t';
    case VK_BACK:
      return '\b';
    case VK_SPACE:
      return ' ';
    default:
      break;
  }
  if (key >= 'A' && key <= 'Z')
    return (modifiers & InputEvent::kShift) ? static_cast<int>(key)
                                            : static_cast<int>(key - 'A' + 'a');
  if (key >= '0' && key <= '9') return static_cast<int>(key);
  return 0;
}

}  // namespace

// --- Posting and the loop

bool WindowSystem::PostMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (hwnd != nullptr && Find(hwnd) == nullptr) return false;
  std::lock_guard<std::mutex> lock(mu_);
  Posted p;
  p.msg.hwnd = hwnd;
  p.msg.message = msg;
  p.msg.wParam = wparam;
  p.msg.lParam = lparam;
  queue_.push_back(std::move(p));
  cv_.notify_all();
  return true;
}

void WindowSystem::PostQuitMessage(int code) {
  std::lock_guard<std::mutex> lock(mu_);
  quit_ = true;
  quit_code_ = code;
  cv_.notify_all();
}

bool WindowSystem::QueueEmptyLocked() const { return queue_.empty() && input_.empty(); }

bool WindowSystem::GetMessage(MSG* out) {
  while (true) {
    std::unique_lock<std::mutex> lock(mu_);
    // Posted messages first, then the input of the event being processed,
    // then the next event.
    auto posted =
        std::find_if(queue_.begin(), queue_.end(), [](const Posted& p) { return !p.is_event; });
    if (posted != queue_.end()) {
      *out = posted->msg;
      queue_.erase(posted);
      key_modifiers_ = 0;
      return true;
    }
    if (!input_.empty()) {
      *out = input_.front().msg;
      key_modifiers_ = input_.front().modifiers;
      input_.pop_front();
      return true;
    }
    if (quit_) {
      quit_ = false;
      out->hwnd = nullptr;
      out->message = WM_QUIT;
      out->wParam = static_cast<WPARAM>(quit_code_);
      out->lParam = 0;
      return false;
    }
    if (!queue_.empty()) {
      InputEvent event = std::move(queue_.front().event);
      queue_.pop_front();
      ++processed_;
      lock.unlock();
      TranslateEvent(event);
      continue;
    }
    // Nothing to do: draw what changed, publish the state, wait.
    lock.unlock();
    PaintInvalid();
    bool front_end = front_end_attached();
    UiSnapshot snapshot;
    if (front_end) snapshot = BuildSnapshot();
    lock.lock();
    if (!QueueEmptyLocked() || quit_) continue;
    if (front_end) {
      snapshot.sequence = processed_;
      snapshot.running = true;
      published_ = std::move(snapshot);
    }
    idle_ = true;
    cv_.notify_all();
    cv_.wait(lock, [&] { return !queue_.empty() || wake_ || quit_; });
    wake_ = false;
    idle_ = false;
  }
}

bool WindowSystem::PreTranslate(MSG* msg) {
  HWND target = msg->hwnd;
  for (Window* w = Find(target); w != nullptr;) {
    HWND h = w->handle;
    HWND up = w->parent != nullptr ? w->parent->handle : nullptr;
    if (w->object != nullptr && w->object->PreTranslateMessage(msg)) return true;
    w = Find(up);
    if (Find(h) == nullptr) return true;  // the window went away on the way
  }
  if (!IsKeyMessage(msg->message)) return false;
  HWND top = TopLevel(target);
  Window* t = Find(top);
  if (t == nullptr || (t->cls != WindowClass::kDialog && t->cls != WindowClass::kMessageBox))
    return false;
  return IsDialogMessage(top, msg);
}

void WindowSystem::TranslateMessage(const MSG& msg) {
  if (msg.message != WM_KEYDOWN) return;
  int c = CharOfKey(static_cast<UINT>(msg.wParam), key_modifiers_);
  if (c == 0) return;
  MSG ch = msg;
  ch.message = WM_CHAR;
  ch.wParam = static_cast<WPARAM>(c);
  input_.push_front({ch, key_modifiers_});
}

LRESULT WindowSystem::DispatchMessage(const MSG& msg) {
  if (msg.hwnd == nullptr) return 0;
  return SendMessage(msg.hwnd, msg.message, msg.wParam, msg.lParam);
}

int WindowSystem::RunModalLoop(HWND hwnd) {
  Window* w = Find(hwnd);
  if (w == nullptr) return -1;
  if (!front_end_attached()) return IDCANCEL;
  UiThreadScope scope(this);
  w->dialog.modal = true;
  ++modal_depth_;
  struct Unwind {
    WindowSystem* ws;
    HWND h;
    ~Unwind() {
      if (Window* w = ws->Find(h)) w->dialog.modal = false;
      if (--ws->modal_depth_ == 0) ws->abandon_ = false;
    }
  } unwind{this, hwnd};
  while (true) {
    w = Find(hwnd);
    if (w == nullptr) return -1;
    if (w->dialog.ended) return w->dialog.result;
    if (abandon_) return IDCANCEL;
    MSG msg;
    if (!GetMessage(&msg)) {
      PostQuitMessage(static_cast<int>(msg.wParam));
      return IDCANCEL;
    }
    if (!PreTranslate(&msg)) {
      TranslateMessage(msg);
      DispatchMessage(msg);
    }
  }
}

// --- Events from the front end

void WindowSystem::PushInput(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  MSG m;
  m.hwnd = hwnd;
  m.message = msg;
  m.wParam = wparam;
  m.lParam = lparam;
  input_.push_back({m, key_modifiers_});
}

void WindowSystem::TranslateEvent(const InputEvent& ev) {
  key_modifiers_ = ev.modifiers;
  using Kind = InputEvent::Kind;
  if (ev.kind == Kind::kAbandon) {
    abandon_ = true;
    PushInput(nullptr, WM_NULL, 0, 0);  // wakes the loop, which then ends
    return;
  }
  if (ev.kind == Kind::kClose) {
    HWND top = TopLevel(ev.hwnd);
    if (top == nullptr || !TakesInput(top)) {
      ++ignored_inputs_;
      if (top != nullptr) Beep(0);
      return;
    }
    PushInput(top, WM_SYSCOMMAND, SC_CLOSE, 0);
    return;
  }
  if (ev.kind == Kind::kScroll) {
    Window* w = Find(ev.hwnd);
    if (w == nullptr || !TakesInput(ev.hwnd) ||
        (w->cls != WindowClass::kListBox && w->cls != WindowClass::kComboBox) ||
        static_cast<size_t>(ev.key) >= w->list.entries.size()) {
      ++ignored_inputs_;
      return;
    }
    w->list.top = static_cast<int>(ev.key);
    Invalidate(ev.hwnd);
    return;
  }
  if (ev.kind == Kind::kScrollSideways) {
    Window* w = Find(ev.hwnd);
    if (w == nullptr || !TakesInput(ev.hwnd) || w->cls != WindowClass::kListBox ||
        ev.key > 0x7FFF) {
      ++ignored_inputs_;
      return;
    }
    PushInput(ev.hwnd, WM_HSCROLL,
              MAKEWPARAM(static_cast<WORD>(SB_THUMBPOSITION), static_cast<WORD>(ev.key)), 0);
    return;
  }
  if (ev.kind == Kind::kKey || ev.kind == Kind::kChar || ev.kind == Kind::kSetText) {
    HWND target = ev.hwnd != nullptr ? ev.hwnd : (focus_ != nullptr ? focus_ : active_);
    Window* w = Find(target);
    if (w != nullptr && w->cls == WindowClass::kComboBox && w->combo.edit != nullptr)
      target = w->combo.edit;
    if (target == nullptr || !TakesInput(target)) {
      ++ignored_inputs_;
      return;
    }
    if (ev.kind == Kind::kSetText) {
      if ((w = Find(target)) == nullptr || w->cls != WindowClass::kEdit) {
        ++ignored_inputs_;
        return;
      }
      if (focus_ != target) DialogFocus(target);
      EditSetTextAsUser(*this, target, ev.text);
      return;
    }
    if (ev.kind == Kind::kKey) {
      PushInput(target, WM_KEYDOWN, ev.key, 1 | (ev.repeat ? kKeyPreviousDown : 0));
      PushInput(target, WM_KEYUP, ev.key, 1 | kKeyPreviousDown | (1L << 31));
    } else {
      for (char c : ev.text) PushInput(target, WM_CHAR, static_cast<unsigned char>(c), 1);
    }
    return;
  }
  // Mouse: the deepest visible child under the point takes it.
  Window* w = Find(ev.hwnd);
  if (w == nullptr) {
    ++ignored_inputs_;
    return;
  }
  CRect client = ClientRect(ev.hwnd);
  CPoint p = ev.at_centre ? CPoint(client.Width() / 2, client.Height() / 2) : CPoint(ev.point);
  for (bool descended = true; descended;) {
    descended = false;
    for (Window* c : w->children) {
      if (c->visible_self() && CRect(c->rect).PtInRect(p)) {
        // Into the child's client coordinates (a list box has a frame).
        const POINT outer = ClientOrigin(w->handle), inner = ClientOrigin(c->handle);
        p.Offset(outer.x - inner.x, outer.y - inner.y);
        w = c;
        descended = true;
        break;
      }
    }
  }
  HWND target = w->handle;
  if (!TakesInput(target)) {
    ++ignored_inputs_;
    Beep(0);
    return;
  }
  if (TopLevel(target) != active_) SetActiveWindow(target);
  WPARAM flags = ((ev.modifiers & InputEvent::kShift) ? MK_SHIFT : 0) |
                 ((ev.modifiers & InputEvent::kControl) ? MK_CONTROL : 0);
  LPARAM at = PointParam(p.x, p.y);
  switch (ev.kind) {
    case Kind::kClick:
      PushInput(target, WM_LBUTTONDOWN, flags | MK_LBUTTON, at);
      PushInput(target, WM_LBUTTONUP, flags, at);
      break;
    case Kind::kDoubleClick:
      PushInput(target, WM_LBUTTONDOWN, flags | MK_LBUTTON, at);
      PushInput(target, WM_LBUTTONUP, flags, at);
      PushInput(target, WM_LBUTTONDBLCLK, flags | MK_LBUTTON, at);
      PushInput(target, WM_LBUTTONUP, flags, at);
      break;
    case Kind::kRightClick:
      PushInput(target, WM_RBUTTONDOWN, flags | MK_RBUTTON, at);
      PushInput(target, WM_RBUTTONUP, flags, at);
      break;
    default:
      break;
  }
}

// --- Drawing owner-drawn controls when idle

void WindowSystem::PaintWindow(Window* w) {
  HWND h = w->handle;
  ListTraits t = TraitsOf(*w);
  w->invalid = false;
  if (!t.owner_draw()) return;
  const bool combo = w->cls == WindowClass::kComboBox;
  const bool focused = focus_ == h || (combo && focus_ != nullptr && focus_ == w->combo.edit);
  const UINT disabled = w->enabled_self() ? 0 : ODS_DISABLED;
  CRect client = ClientRect(h);
  CSize area(client.Width(), client.Height() + (combo ? w->combo.list_height : 0));
  auto draw = [&](int item, UINT action, UINT state, const RECT& rect) -> std::vector<DrawOp> {
    Window* cw = Find(h);
    if (cw == nullptr) return {};
    CDC dc;
    dc.CreateWindowDC(area);
    if (cw->font != nullptr) dc.SelectObject(cw->font);
    DRAWITEMSTRUCT dis;
    dis.CtlType = t.ctl_type;
    dis.CtlID = static_cast<UINT>(cw->id);
    dis.itemID = static_cast<UINT>(item);
    dis.itemAction = action;
    dis.itemState = state | disabled;
    dis.hwndItem = h;
    dis.hDC = &dc;
    dis.rcItem = rect;
    dis.itemData = item >= 0 && item < static_cast<int>(cw->list.entries.size())
                       ? cw->list.entries[static_cast<size_t>(item)].data
                       : 0;
    SendMessage(OwnerOf(h), WM_DRAWITEM, static_cast<WPARAM>(cw->id),
                reinterpret_cast<LPARAM>(&dis));
    return dc.TakeRecorded();
  };
  int first = 0, last = 0;
  VisibleEntries(h, &first, &last);
  const int count = static_cast<int>(w->list.entries.size());
  std::vector<std::vector<DrawOp>> drawings(static_cast<size_t>(count));
  std::vector<DrawOp> field;
  if (combo) {
    int cur = w->list.cur_sel;
    CRect f(0, 0, client.Width(), w->combo.field_height);
    field =
        draw(cur, ODA_DRAWENTIRE,
             ODS_COMBOBOXEDIT | (focused && !w->combo.dropped ? ODS_SELECTED | ODS_FOCUS : 0), f);
    bool shown = (w = Find(h)) != nullptr && (w->combo.dropped || ComboType(*w) == CBS_SIMPLE);
    for (int i = first; shown && i < last && i < count; ++i) {
      UINT state = (i == cur ? ODS_SELECTED | ODS_FOCUS : 0);
      drawings[static_cast<size_t>(i)] = draw(i, ODA_DRAWENTIRE, state, EntryRect(h, i));
    }
  } else if (count == 0) {
    if (focused)
      field = draw(-1, ODA_FOCUS, ODS_FOCUS, CRect(0, 0, client.Width(), w->list.item_height));
  } else {
    for (int i = first; i < last && i < count; ++i) {
      Window* cw = Find(h);
      if (cw == nullptr) return;
      bool selected =
          t.multiple ? cw->list.entries[static_cast<size_t>(i)].selected : cw->list.cur_sel == i;
      UINT state = (selected ? ODS_SELECTED : 0) | (focused && cw->list.caret == i ? ODS_FOCUS : 0);
      drawings[static_cast<size_t>(i)] = draw(i, ODA_DRAWENTIRE, state, EntryRect(h, i));
    }
  }
  if ((w = Find(h)) == nullptr) return;
  for (size_t i = 0; i < w->list.entries.size() && i < drawings.size(); ++i) {
    w->list.entries[i].drawing = std::move(drawings[i]);
  }
  w->combo.field_drawing = std::move(field);
}

void WindowSystem::PaintInvalid() {
  for (int pass = 0; pass < 2; ++pass) {
    std::vector<HWND> due;
    for (auto& [id, w] : windows_) {
      if (!w->invalid) continue;
      if ((w->cls == WindowClass::kListBox || w->cls == WindowClass::kComboBox) && w->redraw &&
          IsVisible(w->handle)) {
        due.push_back(w->handle);
      } else if (w->cls != WindowClass::kListBox && w->cls != WindowClass::kComboBox) {
        w->invalid = false;
      }
    }
    if (due.empty()) return;
    std::sort(due.begin(), due.end());
    for (HWND h : due) {
      if (Window* w = Find(h)) PaintWindow(w);
    }
  }
}

// --- The front-end seam

void WindowSystem::AttachFrontEnd() {
  std::lock_guard<std::mutex> lock(mu_);
  ++front_ends_;
  wake_ = true;
  cv_.notify_all();
}

void WindowSystem::DetachFrontEnd() {
  std::lock_guard<std::mutex> lock(mu_);
  if (front_ends_ > 0) --front_ends_;
}

bool WindowSystem::front_end_attached() const {
  std::lock_guard<std::mutex> lock(mu_);
  return front_ends_ > 0;
}

uint64_t WindowSystem::Inject(InputEvent event) {
  std::lock_guard<std::mutex> lock(mu_);
  Posted p;
  p.is_event = true;
  p.event = std::move(event);
  queue_.push_back(std::move(p));
  cv_.notify_all();
  return ++injected_;
}

bool WindowSystem::WaitIdle(uint64_t sequence, std::chrono::milliseconds timeout, UiSnapshot* out) {
  std::unique_lock<std::mutex> lock(mu_);
  bool ok = cv_.wait_for(lock, timeout, [&] {
    if (ui_threads_ == 0) return true;
    return idle_ && queue_.empty() && published_.sequence >= sequence;
  });
  *out = published_;
  out->running = ui_threads_ > 0;
  return ok;
}

UiSnapshot WindowSystem::LastSnapshot() const {
  std::lock_guard<std::mutex> lock(mu_);
  return published_;
}

void WindowSystem::EnterUiThread() {
  if (tl_ui_system == this) {
    ++tl_ui_depth;
    return;
  }
  tl_ui_system = this;
  tl_ui_depth = 1;
  std::lock_guard<std::mutex> lock(mu_);
  ++ui_threads_;
  idle_ = false;
}

bool WindowSystem::OnUiThread() const { return tl_ui_system == this; }

WindowSystem* WindowSystem::OfThisThread() { return tl_ui_system; }

void WindowSystem::LeaveUiThread() {
  if (tl_ui_system != this || --tl_ui_depth > 0) return;
  tl_ui_system = nullptr;
  bool front_end = front_end_attached();
  UiSnapshot snapshot;
  if (front_end) {
    PaintInvalid();
    snapshot = BuildSnapshot();
  }
  std::lock_guard<std::mutex> lock(mu_);
  if (front_end) {
    snapshot.sequence = processed_;
    published_ = std::move(snapshot);
  }
  --ui_threads_;
  published_.running = ui_threads_ > 0;
  idle_ = false;
  cv_.notify_all();
}

}  // namespace tarvelle::platform
