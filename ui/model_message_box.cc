#include "ui/model_message_box.h"

#include <algorithm>
#include <vector>

#include "ui/controls_internal.h"

namespace tarvelle::platform {
namespace {

struct BoxButton {
  int id;
  const char* text;
};

std::vector<BoxButton> ButtonsOf(UINT type) {
  switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL:
      return {{IDOK, "OK"}, {IDCANCEL, "Cancel"}};
    case MB_ABORTRETRYIGNORE:
      return {{IDABORT, "&Abort"}, {IDRETRY, "&Retry"}, {IDIGNORE, "&Ignore"}};
    case MB_YESNOCANCEL:
      return {{IDYES, "&Yes"}, {IDNO, "&No"}, {IDCANCEL, "Cancel"}};
    case MB_YESNO:
      return {{IDYES, "&Yes"}, {IDNO, "&No"}};
    case MB_RETRYCANCEL:
      return {{IDRETRY, "&Retry"}, {IDCANCEL, "Cancel"}};
    default:
      return {{IDOK, "OK"}};
  }
}

const char* IconName(UINT type) {
  switch (type & MB_ICONMASK) {
    case MB_ICONHAND:
      return "hand";
    case MB_ICONQUESTION:
      return "question";
    case MB_ICONEXCLAMATION:
      return "exclamation";
    case MB_ICONASTERISK:
      return "asterisk";
    default:
      return nullptr;
  }
}

constexpr int kMargin = 12;
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 23;
constexpr int kButtonGap = 8;
constexpr int kIconSide = 32;

}  // namespace

int ModelMessageBoxes::Show(HWND owner, const std::string& text, const char* caption,
                            unsigned type) {
  WindowSystem* ws = ws_ != nullptr ? ws_ : WindowSystem::OfThisThread();
  if (ws != nullptr && ws->OnUiThread() && ws->front_end_attached()) {
    return ws->MessageBox(owner, text, caption != nullptr ? caption : kDefaultCaption, type);
  }
  return fallback_ != nullptr ? fallback_->Show(owner, text, caption, type) : FirstButton(type);
}

int WindowSystem::MessageBox(HWND owner, const std::string& text, const std::string& caption,
                             UINT type) {
  MessageBoxRecord record{owner, text, caption, type, 0};
  if (!front_end_attached()) {
    MessageBoxes* boxes = context_.platform().message_boxes;
    int answer =
        boxes != nullptr ? boxes->Show(owner, text, caption.c_str(), type) : FirstButton(type);
    record.answer = answer;
    boxes_.push_back(record);
    return answer;
  }
  UiThreadScope scope(this);
  size_t entry = boxes_.size();
  boxes_.push_back(record);

  auto font = std::make_unique<CFont>();
  font->CreatePointFont(80, "MS Sans Serif");
  FontMetrics m = font->metrics();
  std::vector<std::string> lines(1);
  for (char c : text) {
    if (c == '\n')
      lines.emplace_back();
    else if (c != '\r')
      lines.back() += c;
  }
  size_t widest = 0;
  for (const auto& l : lines) widest = std::max(widest, l.size());
  std::vector<BoxButton> buttons = ButtonsOf(type);
  const int n = static_cast<int>(buttons.size());
  const char* icon = IconName(type);
  int text_left = kMargin + (icon != nullptr ? kIconSide + kMargin : 0);
  int text_w = static_cast<int>(widest) * m.ave_width;
  int text_h = static_cast<int>(lines.size()) * m.height;
  int buttons_w = n * kButtonWidth + (n - 1) * kButtonGap;
  int client_w = std::max(text_left + text_w + kMargin, buttons_w + 2 * kMargin);
  int body_h = std::max(text_h, icon != nullptr ? kIconSide : 0);
  int client_h = kMargin + body_h + kMargin + kButtonHeight + kMargin;

  HWND top_owner = owner != nullptr ? TopLevel(owner) : nullptr;
  WindowParams p;
  p.cls = WindowClass::kMessageBox;
  p.text = caption;
  p.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
  p.rect = CRect(0, 0, client_w + 2 * kFrameBorder, client_h + 2 * kFrameBorder + kCaptionHeight);
  p.parent = top_owner;
  p.font = font.get();
  HWND h = CreateWindowEx(p);
  Window* w = Find(h);
  if (w == nullptr) return 0;
  w->dialog.message = text;
  w->dialog.box_type = type;
  w->dialog.font = std::move(font);
  int def = std::min(static_cast<int>((type & MB_DEFMASK) >> 8), n - 1);
  w->dialog.def_id = buttons[static_cast<size_t>(def)].id;

  auto add = [&](WindowClass cls, int id, const std::string& t, DWORD style, const RECT& r) {
    WindowParams c;
    c.cls = cls;
    c.text = t;
    c.style = WS_CHILD | WS_VISIBLE | style;
    c.rect = r;
    c.parent = h;
    c.id = id;
    c.font = Find(h)->font;
    return CreateWindowEx(c);
  };
  if (icon != nullptr)
    add(WindowClass::kStatic, 20, icon, SS_ICON,
        CRect(kMargin, kMargin, kMargin + kIconSide, kMargin + kIconSide));
  add(WindowClass::kStatic, -1, text, SS_LEFT | SS_NOPREFIX,
      CRect(text_left, kMargin, text_left + text_w, kMargin + text_h));
  HWND def_button = nullptr;
  int x = (client_w - buttons_w) / 2, y = client_h - kMargin - kButtonHeight;
  for (int i = 0; i < n; ++i) {
    const BoxButton& b = buttons[static_cast<size_t>(i)];
    HWND bh =
        add(WindowClass::kButton, b.id, b.text,
            WS_TABSTOP | (i == 0 ? WS_GROUP : 0) | (i == def ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON),
            CRect(x, y, x + kButtonWidth, y + kButtonHeight));
    if (i == def) def_button = bh;
    x += kButtonWidth + kButtonGap;
  }
  CenterWindow(h, top_owner);
  bool owner_was_disabled = top_owner != nullptr && EnableWindow(top_owner, false);
  struct Cleanup {
    WindowSystem* ws;
    HWND box, owner;
    bool reenable;
    ~Cleanup() {
      if (reenable) ws->EnableWindow(owner, true);
      ws->DestroyWindow(box);
    }
  } cleanup{this, h, top_owner, top_owner != nullptr && !owner_was_disabled};
  ShowWindow(h, SW_SHOW);
  SetActiveWindow(h);
  if (def_button != nullptr) SetFocus(def_button);
  int answer = RunModalLoop(h);
  if (entry < boxes_.size()) boxes_[entry].answer = answer;
  return answer;
}

LRESULT MessageBoxProc(WindowSystem& ws, HWND h, UINT msg, WPARAM wparam, LPARAM lparam) {
  Window* w = ws.Find(h);
  if (w == nullptr) return 0;
  if (msg == WM_COMMAND && HIWORD(wparam) == BN_CLICKED) {
    int id = LOWORD(wparam);
    bool has = ws.GetDlgItem(h, id) != nullptr;
    if (id == IDCANCEL && !has) {
      if ((w->dialog.box_type & MB_TYPEMASK) != MB_OK) return 0;
      id = IDOK;
    } else if (!has) {
      return 0;
    }
    ws.EndDialog(h, id);
    return 0;
  }
  return DialogProc(ws, h, msg, wparam, lparam);
}

}  // namespace tarvelle::platform
