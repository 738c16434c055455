#include "console/state_json.h"

#include <cstdint>
#include <vector>

#include "console/json_text.h"

namespace tarvelle::platform {
namespace {

uint64_t HandleNumber(HWND h) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(h)); }

// rrggbb of a COLORREF (0x00bbggrr).
void AppendHex(COLORREF c, std::string* out) {
  static constexpr char kHex[] = "0123456789abcdef";
  const unsigned bytes[] = {c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF};
  for (unsigned b : bytes) {
    out->push_back(kHex[b >> 4]);
    out->push_back(kHex[b & 0xF]);
  }
}

class StateWriter {
 public:
  StateWriter(int cp, std::string* out) : cp_(cp), j_(out) {}

  void State(const UiSnapshot& s, const StateExtras& extras, const UiSnapshot* base);

 private:
  void Rect(std::string_view name, const RECT& r) {
    j_.Key(name);
    j_.BeginArray();
    j_.Number(r.left);
    j_.Number(r.top);
    j_.Number(r.right);
    j_.Number(r.bottom);
    j_.EndArray();
  }
  void Pair(std::string_view name, int a, int b) {
    j_.Key(name);
    j_.BeginArray();
    j_.Number(a);
    j_.Number(b);
    j_.EndArray();
  }
  void Color(std::string_view name, COLORREF c) {
    std::string hex = "#";
    AppendHex(c, &hex);
    j_.Key(name);
    j_.Plain(hex);
  }
  void Text(std::string_view name, const std::string& text) {
    j_.Key(name);
    j_.AnsiString(text, cp_);
  }
  void Ops(std::string_view name, const std::vector<DrawOp>& ops, COLORREF window);
  void Op(const DrawOp& op, COLORREF window);
  void Control(const ControlState& c, COLORREF window);
  // was: the same window as base has it (at its place there), or null.
  void Window(const WindowState& w, COLORREF window, const WindowState* was, size_t at);

  int cp_;
  JsonText j_;
};

}  // namespace

const char* OpKindToken(DrawOp::Kind k) {
  switch (k) {
    case DrawOp::Kind::kFill:
      return "fill";
    case DrawOp::Kind::kBlt:
      return "blt";
    case DrawOp::Kind::kText:
      return "text";
    case DrawOp::Kind::kFocusRect:
      return "focusrect";
    case DrawOp::Kind::kPattern:
      return "pattern";
  }
  return "fill";
}

const char* ControlKindToken(ControlKind k) {
  switch (k) {
    case ControlKind::kStatic:
      return "static";
    case ControlKind::kRectangle:
      return "rectangle";
    case ControlKind::kFrame:
      return "frame";
    case ControlKind::kIcon:
      return "icon";
    case ControlKind::kEdit:
      return "edit";
    case ControlKind::kPushButton:
      return "pushbutton";
    case ControlKind::kDefPushButton:
      return "defpushbutton";
    case ControlKind::kCheckBox:
      return "checkbox";
    case ControlKind::kRadioButton:
      return "radiobutton";
    case ControlKind::kGroupBox:
      return "groupbox";
    case ControlKind::kOwnerDrawButton:
      return "ownerdrawbutton";
    case ControlKind::kComboSimple:
      return "combosimple";
    case ControlKind::kComboDropDown:
      return "combodropdown";
    case ControlKind::kComboDropDownList:
      return "combodropdownlist";
    case ControlKind::kListBox:
      return "listbox";
    case ControlKind::kTabControl:
      return "tabcontrol";
    case ControlKind::kOther:
      return "other";
  }
  return "other";
}

const char* WindowKindToken(WindowKind k) {
  switch (k) {
    case WindowKind::kDialog:
      return "dialog";
    case WindowKind::kPage:
      return "page";
    case WindowKind::kPropertySheet:
      return "sheet";
    case WindowKind::kMessageBox:
      return "messagebox";
    case WindowKind::kFrame:
      return "frame";
  }
  return "frame";
}

// A block transfer is replayed in the page as the pixels it left: the op is
// applied here onto a surface of the destination's size that starts as a
// marker colour, and the page draws every pixel that changed. Only SRCCOPY
// does not depend on the destination; other operations come out exact
// only over the window colour, which is what owner-drawn entries draw on.
std::string OpPixels(const DrawOp& op, COLORREF window) {
  const int w = op.rect.right - op.rect.left;
  const int h = op.rect.bottom - op.rect.top;
  if (w <= 0 || h <= 0 || w * h > 512 * 512) return "";
  DrawOp local = op;
  local.rect = {0, 0, w, h};
  local.clip = {op.clip.left - op.rect.left, op.clip.top - op.rect.top,
                op.clip.right - op.rect.left, op.clip.bottom - op.rect.top};
  Bitmap surface(w, h, false, window);
  ApplyOp(local, &surface);
  std::string hex;
  hex.reserve(static_cast<size_t>(w * h * 6));
  for (COLORREF p : surface.pixels()) AppendHex(p, &hex);
  return hex;
}

namespace {

void StateWriter::Ops(std::string_view name, const std::vector<DrawOp>& ops, COLORREF window) {
  j_.Key(name);
  j_.BeginArray();
  for (const DrawOp& op : ops) Op(op, window);
  j_.EndArray();
}

void StateWriter::Op(const DrawOp& op, COLORREF window) {
  const bool text = op.kind == DrawOp::Kind::kText;
  const bool pixels = op.kind == DrawOp::Kind::kBlt || op.kind == DrawOp::Kind::kPattern;
  j_.BeginObject();
  Color("back", op.back);
  Rect("clip", op.clip);
  Color("color", op.color);
  if (text) Pair("font", op.font.height, op.font.ave_width);
  j_.Key("op");
  j_.Plain(OpKindToken(op.kind));
  if (text) j_.Member("opaque", op.opaque);
  if (pixels) {
    const std::string hex = OpPixels(op, window);
    if (!hex.empty()) {
      j_.Key("pixels");
      j_.Plain(hex);
    }
  }
  Rect("rect", op.rect);
  if (pixels) j_.Member("rop", op.rop);
  if (text) Text("text", op.text);
  j_.EndObject();
}

void StateWriter::Control(const ControlState& c, COLORREF window) {
  const bool button = c.kind == ControlKind::kCheckBox || c.kind == ControlKind::kRadioButton ||
                      c.kind == ControlKind::kPushButton || c.kind == ControlKind::kDefPushButton ||
                      c.kind == ControlKind::kOwnerDrawButton;
  const bool edit = c.kind == ControlKind::kEdit;
  const bool tab = c.kind == ControlKind::kTabControl;
  const bool list = !c.items.empty() || c.class_name == "ListBox" || c.class_name == "ComboBox";
  j_.BeginObject();
  if (edit) j_.Member("caret", c.caret);
  if (list) j_.Member("caret_index", c.caret_index);
  if (button) j_.Member("check", c.check);
  j_.Key("class");
  j_.String(c.class_name);
  if (list) Rect("client", c.client);
  if (list) j_.Member("cur_sel", c.cur_sel);
  if (tab) j_.Member("cur_tab", c.cur_tab);
  if (list) j_.Member("dropped", c.dropped);
  j_.Member("enabled", c.enabled);
  if (list && !c.field_drawing.empty()) Ops("field_drawing", c.field_drawing, window);
  j_.Member("focused", c.focused);
  if (list) j_.Member("horizontal_extent", c.horizontal_extent);
  j_.Member("hwnd", HandleNumber(c.hwnd));
  j_.Member("id", c.id);
  if (list) {
    j_.Key("items");
    j_.BeginArray();
    for (const ItemState& it : c.items) {
      j_.BeginObject();
      if (!it.drawing.empty()) Ops("drawing", it.drawing, window);
      j_.Member("height", it.height);
      Rect("rect", it.rect);
      j_.Member("selected", it.selected);
      Text("text", it.text);
      j_.EndObject();
    }
    j_.EndArray();
  }
  j_.Key("kind");
  j_.Plain(ControlKindToken(c.kind));
  if (list) j_.Member("left", c.left);
  if (edit) j_.Member("limit", c.limit);
  if (list) Rect("list_rect", c.list_rect);
  if (list) j_.Member("multiple", c.multiple);
  if (list) j_.Member("owner_draw", c.owner_draw);
  if (edit) j_.Member("readonly", c.read_only);
  Rect("rect", c.rect);
  if (edit || list) Pair("sel", c.sel_start, c.sel_end);
  j_.Member("style", c.style);
  if (list) {
    j_.Key("tab_stops");
    j_.BeginArray();
    for (int t : c.tab_stops) j_.Number(t);
    j_.EndArray();
  }
  if (tab && !c.tabs.empty()) {
    j_.Key("tabs");
    j_.BeginArray();
    for (const std::string& t : c.tabs) j_.AnsiString(t, cp_);
    j_.EndArray();
  }
  Text("text", c.text);
  if (!c.tooltip.empty()) Text("tooltip", c.tooltip);
  if (list) j_.Member("top_index", c.top_index);
  j_.Member("visible", c.visible);
  j_.EndObject();
}

void StateWriter::Window(const WindowState& w, COLORREF window, const WindowState* was, size_t at) {
  const bool box = w.kind == WindowKind::kMessageBox;
  j_.BeginObject();
  j_.Member("active", w.active);
  if (box) j_.Member("box_type", w.box_type);
  Text("caption", w.caption);
  Rect("client", w.client);
  j_.Key("controls");
  j_.BeginArray();
  for (size_t i = 0; i < w.controls.size(); ++i) {
    if (was != nullptr && i < was->controls.size() && was->controls[i] == w.controls[i]) {
      j_.Number(i);
    } else {
      Control(w.controls[i], window);
    }
  }
  j_.EndArray();
  j_.Member("default_id", w.default_id);
  j_.Member("enabled", w.enabled);
  Pair("font", w.font_height, w.font_width);
  j_.Member("hwnd", HandleNumber(w.hwnd));
  j_.Key("kind");
  j_.Plain(WindowKindToken(w.kind));
  if (box) Text("message", w.message);
  j_.Member("modal", w.modal);
  j_.Member("owner", HandleNumber(w.owner));
  Rect("rect", w.rect);
  if (was != nullptr) j_.Member("same_as", at);
  j_.Member("template", w.template_id);
  j_.Member("visible", w.visible);
  j_.EndObject();
}

void StateWriter::State(const UiSnapshot& s, const StateExtras& extras, const UiSnapshot* base) {
  j_.BeginObject();
  j_.Member("active", HandleNumber(s.active));
  j_.Member("beeps", s.beeps.size());
  Color("dialog_back", s.dialog_back);
  Color("dialog_text", s.dialog_text);
  j_.Member("focus", HandleNumber(s.focus));
  j_.Key("help_calls");
  j_.BeginArray();
  for (const HelpCall& h : s.help_calls) {
    j_.BeginObject();
    j_.Member("command", h.command);
    j_.Member("data", h.data);
    Text("file", h.file);
    j_.EndObject();
  }
  j_.EndArray();
  j_.Member("ignored_inputs", s.ignored_inputs);
  j_.Key("message_boxes");
  j_.BeginArray();
  for (const MessageBoxRecord& b : s.message_boxes) {
    j_.BeginObject();
    j_.Member("answer", b.answer);
    Text("caption", b.caption);
    Text("text", b.text);
    j_.Member("type", b.type);
    j_.EndObject();
  }
  j_.EndArray();
  if (extras.number != 0) j_.Member("number", extras.number);
  j_.Member("running", s.running);
  j_.Member("sequence", s.sequence);
  j_.Key("usage");
  j_.BeginObject();
  j_.Member("opened", extras.usage_opened);
  j_.Member("version", extras.usage_version);
  j_.EndObject();
  if (!extras.version.empty()) {
    j_.Key("version");
    j_.String(extras.version);
  }
  j_.Member("wait_cursor", s.wait_cursor);
  j_.Key("windows");
  j_.BeginArray();
  for (const WindowState& w : s.windows) {
    const WindowState* was = nullptr;
    size_t at = 0;
    for (size_t i = 0; base != nullptr && i < base->windows.size() && was == nullptr; ++i) {
      if (base->windows[i].hwnd == w.hwnd) {
        was = &base->windows[i];
        at = i;
      }
    }
    if (was != nullptr && *was == w) {
      j_.Number(at);
    } else {
      Window(w, s.dialog_back, was, at);
    }
  }
  j_.EndArray();
  j_.EndObject();
}

}  // namespace

void AppendStateJson(const UiSnapshot& s, int code_page, const StateExtras& extras,
                     std::string* out) {
  StateWriter(code_page, out).State(s, extras, nullptr);
}

void AppendStateChanges(const UiSnapshot& s, const UiSnapshot& base, int code_page,
                        const StateExtras& extras, std::string* out) {
  // Drawn pixels depend on the dialog colour: another one changes them all.
  const bool same_colour = base.dialog_back == s.dialog_back;
  StateWriter(code_page, out).State(s, extras, same_colour ? &base : nullptr);
}

}  // namespace tarvelle::platform
