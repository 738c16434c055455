// The state's JSON, written straight into the reply: the same bytes as the
// json library's dump of the tree that the server built before, for every
// part the page reads (checked against that tree, kept here), and strings
// escaped as the library escapes them.
#include "console/state_json.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "console/json_text.h"
#include "platform/code_page.h"
#include "support/dialog_test_helpers.h"
#include "support/state_changes.h"

namespace tarvelle::testing {
namespace {

using namespace platform;
using nlohmann::json;

// ---- The tree the server built before, and its dump ----

uint64_t HandleNumber(HWND h) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(h)); }

json Rect(const RECT& r) { return json::array({r.left, r.top, r.right, r.bottom}); }

std::string Color(COLORREF c) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "#%02x%02x%02x", static_cast<unsigned>(c & 0xFF),
                static_cast<unsigned>((c >> 8) & 0xFF), static_cast<unsigned>((c >> 16) & 0xFF));
  return buf;
}

json Ops(const std::vector<DrawOp>& ops, COLORREF window, int cp) {
  json out = json::array();
  for (const DrawOp& op : ops) {
    json j = {{"op", OpKindToken(op.kind)},
              {"rect", Rect(op.rect)},
              {"clip", Rect(op.clip)},
              {"color", Color(op.color)},
              {"back", Color(op.back)}};
    if (op.kind == DrawOp::Kind::kText) {
      j["text"] = AnsiToUtf8(op.text, cp);
      j["opaque"] = op.opaque;
      j["font"] = {op.font.height, op.font.ave_width};
    }
    if (op.kind == DrawOp::Kind::kBlt || op.kind == DrawOp::Kind::kPattern) {
      j["rop"] = op.rop;
      std::string pixels = OpPixels(op, window);
      if (!pixels.empty()) j["pixels"] = std::move(pixels);
    }
    out.push_back(std::move(j));
  }
  return out;
}

json ControlJson(const ControlState& c, COLORREF window, int cp) {
  json j = {{"hwnd", HandleNumber(c.hwnd)},
            {"id", c.id},
            {"kind", ControlKindToken(c.kind)},
            {"class", c.class_name},
            {"text", AnsiToUtf8(c.text, cp)},
            {"style", c.style},
            {"rect", Rect(c.rect)},
            {"enabled", c.enabled},
            {"visible", c.visible},
            {"focused", c.focused}};
  if (!c.tooltip.empty()) j["tooltip"] = AnsiToUtf8(c.tooltip, cp);
  switch (c.kind) {
    case ControlKind::kCheckBox:
    case ControlKind::kRadioButton:
    case ControlKind::kPushButton:
    case ControlKind::kDefPushButton:
    case ControlKind::kOwnerDrawButton:
      j["check"] = c.check;
      break;
    case ControlKind::kEdit:
      j["sel"] = {c.sel_start, c.sel_end};
      j["caret"] = c.caret;
      j["limit"] = c.limit;
      j["readonly"] = c.read_only;
      break;
    case ControlKind::kTabControl:
      for (const std::string& t : c.tabs) j["tabs"].push_back(AnsiToUtf8(t, cp));
      j["cur_tab"] = c.cur_tab;
      break;
    default:
      break;
  }
  if (!c.items.empty() || c.class_name == "ListBox" || c.class_name == "ComboBox") {
    json items = json::array();
    for (const ItemState& it : c.items) {
      json i = {{"text", AnsiToUtf8(it.text, cp)},
                {"selected", it.selected},
                {"height", it.height},
                {"rect", Rect(it.rect)}};
      if (!it.drawing.empty()) i["drawing"] = Ops(it.drawing, window, cp);
      items.push_back(std::move(i));
    }
    j["items"] = std::move(items);
    j["cur_sel"] = c.cur_sel;
    j["caret_index"] = c.caret_index;
    j["top_index"] = c.top_index;
    j["tab_stops"] = c.tab_stops;
    j["owner_draw"] = c.owner_draw;
    j["multiple"] = c.multiple;
    j["dropped"] = c.dropped;
    j["list_rect"] = Rect(c.list_rect);
    j["client"] = Rect(c.client);
    j["horizontal_extent"] = c.horizontal_extent;
    j["left"] = c.left;
    j["sel"] = {c.sel_start, c.sel_end};
    if (!c.field_drawing.empty()) j["field_drawing"] = Ops(c.field_drawing, window, cp);
  }
  return j;
}

json Reference(const UiSnapshot& s, int cp) {
  json windows = json::array();
  for (const WindowState& w : s.windows) {
    json controls = json::array();
    for (const ControlState& c : w.controls) controls.push_back(ControlJson(c, s.dialog_back, cp));
    json j = {{"hwnd", HandleNumber(w.hwnd)},
              {"owner", HandleNumber(w.owner)},
              {"kind", WindowKindToken(w.kind)},
              {"template", w.template_id},
              {"caption", AnsiToUtf8(w.caption, cp)},
              {"rect", Rect(w.rect)},
              {"client", Rect(w.client)},
              {"enabled", w.enabled},
              {"visible", w.visible},
              {"active", w.active},
              {"modal", w.modal},
              {"default_id", w.default_id},
              {"font", {w.font_height, w.font_width}},
              {"controls", std::move(controls)}};
    if (w.kind == WindowKind::kMessageBox) {
      j["message"] = AnsiToUtf8(w.message, cp);
      j["box_type"] = w.box_type;
    }
    windows.push_back(std::move(j));
  }
  json help = json::array();
  for (const HelpCall& h : s.help_calls) {
    help.push_back({{"file", AnsiToUtf8(h.file, cp)}, {"command", h.command}, {"data", h.data}});
  }
  json boxes = json::array();
  for (const MessageBoxRecord& b : s.message_boxes) {
    boxes.push_back({{"text", AnsiToUtf8(b.text, cp)},
                     {"caption", AnsiToUtf8(b.caption, cp)},
                     {"type", b.type},
                     {"answer", b.answer}});
  }
  return {{"sequence", s.sequence},
          {"running", s.running},
          {"focus", HandleNumber(s.focus)},
          {"active", HandleNumber(s.active)},
          {"dialog_back", Color(s.dialog_back)},
          {"dialog_text", Color(s.dialog_text)},
          {"wait_cursor", s.wait_cursor},
          {"beeps", s.beeps.size()},
          {"help_calls", std::move(help)},
          {"message_boxes", std::move(boxes)},
          {"ignored_inputs", s.ignored_inputs},
          {"windows", std::move(windows)}};
}

std::string Dumped(const UiSnapshot& s, int cp, const StateExtras& extras) {
  json j = Reference(s, cp);
  j["usage"] = {{"version", extras.usage_version}, {"opened", extras.usage_opened}};
  if (extras.number != 0) j["number"] = extras.number;
  if (!extras.version.empty()) j["version"] = std::string(extras.version);
  return j.dump();
}

std::string Written(const UiSnapshot& s, int cp, const StateExtras& extras) {
  std::string out;
  AppendStateJson(s, cp, extras, &out);
  return out;
}

// ---- Strings and numbers ----

std::string WrittenString(const std::string& s) {
  std::string out;
  JsonText(&out).String(s);
  return out;
}

TEST(JsonTextTest, WritesWhatTheJsonLibraryDumps) {
  const std::vector<std::string> texts = {
      "",
      "plain",
      "quote \" and backslash \\ and slash /",
      std::string("controls \x01\x02\x1f and \0 too", 22),
      "\b\f\n\r\t",
      "delete \x7f stays",
      "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",                // 2, 3 and 4 bytes
      "\xed\x9f\xbf \xee\x80\x80 \xf4\x8f\xbf\xbf \xef\xbf\xbf",  // the edges of the ranges
  };
  for (const std::string& t : texts) EXPECT_EQ(json(t).dump(), WrittenString(t)) << t;

  std::string out;
  JsonText j(&out);
  j.BeginObject();
  j.Member("a", std::numeric_limits<int64_t>::min());
  j.Member("b", std::numeric_limits<uint64_t>::max());
  j.Member("c", 0);
  j.Member("d", false);
  j.Key("e");
  j.BeginArray();
  j.BeginObject();
  j.EndObject();
  j.BeginArray();
  j.EndArray();
  j.Number(-1);
  j.EndArray();
  j.Key("f");
  j.AnsiString("Soci\xe9t\xe9", 1252);
  j.EndObject();
  EXPECT_EQ(json({{"a", std::numeric_limits<int64_t>::min()},
                  {"b", std::numeric_limits<uint64_t>::max()},
                  {"c", 0},
                  {"d", false},
                  {"e", json::array({json::object(), json::array(), -1})},
                  {"f", "Soci\xc3\xa9t\xc3\xa9"}})
                .dump(),
            out);
}

// Text that is not UTF-8 still makes a reply the page can read: each byte
// outside a well-formed sequence becomes U+FFFD.
TEST(JsonTextTest, BytesOutsideUtf8BecomeReplacementCharacters) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"a\xe9z", "\"a\xef\xbf\xbdz\""},                              // a lone code page byte
      {"\x80\xbf", "\"\xef\xbf\xbd\xef\xbf\xbd\""},                  // continuations without a lead
      {"\xc0\xaf", "\"\xef\xbf\xbd\xef\xbf\xbd\""},                  // an overlong '/'
      {"\xed\xa0\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},  // a surrogate
      {"\xf4\x90\x80\x80",
       "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},  // past U+10FFFF
      {"\xe2\x82", "\"\xef\xbf\xbd\xef\xbf\xbd\""},              // cut short at the end
      {"\xe2\x82z", "\"\xef\xbf\xbd\xef\xbf\xbdz\""},            // cut short before ASCII
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.out, WrittenString(c.in));
    EXPECT_TRUE(json::accept(WrittenString(c.in)));
  }
}

// ---- The state ----

// One snapshot by hand with every part the page reads: each kind of
// control and window, owner-drawn entries with every kind of drawing,
// texts of the code page and characters that need escapes.
UiSnapshot EveryPart() {
  UiSnapshot s;
  s.sequence = 41;
  s.running = true;
  s.focus = reinterpret_cast<HWND>(uintptr_t{0x1002});
  s.active = reinterpret_cast<HWND>(uintptr_t{0x1001});
  s.dialog_back = 0x00C0D0E0;
  s.dialog_text = 0x00010203;
  s.wait_cursor = true;
  s.beeps = {0, 16};
  s.help_calls = {{"C:\\HELP\\TARVELL.HLP", 1, 0x20000}, {"caf\xe9.hlp", 3, 7}};
  s.message_boxes = {{nullptr, "Delete \"it\"?", "Tarvelle", 4, 6},
                     {nullptr, "line\nnext", "", 0, 0}};
  s.ignored_inputs = 3;

  auto op = [](DrawOp::Kind kind, RECT r) {
    DrawOp o;
    o.kind = kind;
    o.rect = r;
    o.clip = {r.left, r.top, r.right - 1, r.bottom};
    o.color = 0x00112233;
    o.back = 0x00445566;
    return o;
  };
  DrawOp text = op(DrawOp::Kind::kText, {2, 0, 60, 13});
  text.text =
      "Gr\xfc\xdf"
      "e\t#1";
  text.opaque = true;
  text.font = {16, 7};
  auto source = std::make_shared<Bitmap>(4, 3, false, 0x000000FF);
  source->SetPixel(1, 1, 0x0000FF00);
  DrawOp blt = op(DrawOp::Kind::kBlt, {0, 0, 4, 3});
  blt.source = source;
  blt.rop = 0x00CC0020;  // SRCCOPY
  DrawOp pattern = op(DrawOp::Kind::kPattern, {1, 1, 3, 2});
  pattern.rop = 0x00550009;  // DSTINVERT
  DrawOp empty_blt = op(DrawOp::Kind::kBlt, {5, 5, 5, 9});
  const std::vector<DrawOp> drawing = {
      op(DrawOp::Kind::kFill, {0, 0, 80, 13}),     text, blt, pattern, empty_blt,
      op(DrawOp::Kind::kFocusRect, {0, 0, 80, 13})};

  WindowState dialog;
  dialog.hwnd = s.active;
  dialog.kind = WindowKind::kDialog;
  dialog.template_id = 9001;
  dialog.caption =
      "Produits \xe0 d\xe9"
      "finir";
  dialog.rect = {10, 20, 310, 220};
  dialog.client = {13, 42, 307, 217};
  dialog.active = true;
  dialog.modal = true;
  dialog.default_id = 1;
  const ControlKind kinds[] = {ControlKind::kStatic,
                               ControlKind::kRectangle,
                               ControlKind::kFrame,
                               ControlKind::kIcon,
                               ControlKind::kEdit,
                               ControlKind::kPushButton,
                               ControlKind::kDefPushButton,
                               ControlKind::kCheckBox,
                               ControlKind::kRadioButton,
                               ControlKind::kGroupBox,
                               ControlKind::kOwnerDrawButton,
                               ControlKind::kComboSimple,
                               ControlKind::kComboDropDown,
                               ControlKind::kComboDropDownList,
                               ControlKind::kListBox,
                               ControlKind::kTabControl,
                               ControlKind::kOther};
  int id = 100;
  for (ControlKind kind : kinds) {
    ControlState c;
    c.hwnd = reinterpret_cast<HWND>(uintptr_t{0x2000} + static_cast<uintptr_t>(id));
    c.id = id++;
    c.kind = kind;
    c.class_name = kind == ControlKind::kListBox ? "ListBox"
                   : kind >= ControlKind::kComboSimple && kind <= ControlKind::kComboDropDownList
                       ? "ComboBox"
                       : "Button";
    c.text =
        "&Option \xab"
        "1\xbb";
    c.style = 0x50010003u;
    c.rect = {4, id, 84, id + 12};
    c.focused = kind == ControlKind::kEdit;
    c.enabled = kind != ControlKind::kStatic;
    c.check = 2;
    c.sel_start = 1;
    c.sel_end = 3;
    c.caret = 3;
    c.limit = 30000;
    c.read_only = true;
    c.cur_sel = 1;
    c.caret_index = 1;
    c.top_index = 0;
    c.tab_stops = {16, 40};
    c.owner_draw = kind == ControlKind::kListBox;
    c.multiple = true;
    c.dropped = kind == ControlKind::kComboDropDown;
    c.client = {2, 2, 78, 60};
    c.list_rect = {0, 14, 80, 80};
    c.horizontal_extent = 200;
    c.left = 12;
    c.cur_tab = 1;
    if (kind == ControlKind::kTabControl) c.tabs = {"General", "D\xe9tails"};
    if (kind == ControlKind::kIcon) c.tooltip = "A \"hint\"";
    if (c.class_name != "Button") {
      for (int i = 0; i < 3; ++i) {
        ItemState it;
        it.text = i == 1 ? "Entr\xe9"
                           "e\t2"
                         : "entry";
        it.selected = i == 1;
        it.height = 13;
        it.rect = {0, 13 * i, 76, 13 * i + 13};
        if (c.owner_draw && i != 2) it.drawing = drawing;
        c.items.push_back(it);
      }
      if (kind == ControlKind::kComboDropDownList) c.field_drawing = drawing;
    }
    dialog.controls.push_back(c);
  }
  s.windows.push_back(dialog);

  WindowState page;
  page.hwnd = reinterpret_cast<HWND>(uintptr_t{0x1003});
  page.owner = dialog.hwnd;
  page.kind = WindowKind::kPage;
  page.visible = false;
  s.windows.push_back(page);
  WindowState box;
  box.hwnd = reinterpret_cast<HWND>(uintptr_t{0x1004});
  box.kind = WindowKind::kMessageBox;
  box.message = "Save the changes to \"Caf\xe9\"?";
  box.box_type = 0x23;
  box.enabled = false;
  s.windows.push_back(box);
  for (WindowKind kind : {WindowKind::kPropertySheet, WindowKind::kFrame}) {
    WindowState w;
    w.hwnd = reinterpret_cast<HWND>(uintptr_t{0x1005} + s.windows.size());
    w.kind = kind;
    s.windows.push_back(w);
  }
  return s;
}

TEST(StateJsonTest, EveryPartIsWhatTheTreeDumped) {
  const UiSnapshot s = EveryPart();
  StateExtras extras;
  extras.usage_version = 2;
  extras.usage_opened = 5;
  EXPECT_EQ(Dumped(s, 1252, extras), Written(s, 1252, extras));
  extras.version = "18446744073709551615";
  EXPECT_EQ(Dumped(s, 1252, extras), Written(s, 1252, extras));
  extras.number = UINT64_MAX;
  EXPECT_EQ(Dumped(s, 1252, extras), Written(s, 1252, extras));
  EXPECT_EQ(Dumped(UiSnapshot(), 1252, {}), Written(UiSnapshot(), 1252, {}));
}

// The changes since a state, read as the page reads them, make the whole
// state; what did not change is given by its place.
json Changes(const UiSnapshot& s, const UiSnapshot& base) {
  std::string out;
  AppendStateChanges(s, base, 1252, {}, &out);
  return json::parse(out);
}
void ExpectChangesMakeTheState(const UiSnapshot& s, const UiSnapshot& base, const char* what) {
  EXPECT_EQ(json::parse(Written(s, 1252, {})),
            WithStateChanges(Changes(s, base), json::parse(Written(base, 1252, {}))))
      << what;
}

TEST(StateJsonTest, ChangesMakeTheWholeStateFromTheOneBefore) {
  const UiSnapshot base = EveryPart();
  const struct {
    const char* what;
    std::function<void(UiSnapshot*)> edit;
    size_t windows_sent;   // windows given whole, not by their place
    size_t controls_sent;  // controls given whole, in those windows
  } cases[] = {
      {"nothing", [](UiSnapshot*) {}, 0, 0},
      {"a check box", [](UiSnapshot* s) { s->windows[0].controls[7].check = 1; }, 1, 1},
      {"the focus moves",
       [](UiSnapshot* s) {
         s->windows[0].controls[4].focused = false;
         s->windows[0].controls[5].focused = true;
         s->focus = s->windows[0].controls[5].hwnd;
       },
       1, 2},
      {"an owner-drawn entry drawn again",
       [](UiSnapshot* s) { s->windows[0].controls[14].items[0].drawing[1].text = "other"; }, 1, 1},
      {"a caption", [](UiSnapshot* s) { s->windows[2].caption = "Caf\xe9"; }, 1, 0},
      {"a control more", [](UiSnapshot* s) { s->windows[0].controls.push_back(ControlState()); }, 1,
       1},
      {"a control less", [](UiSnapshot* s) { s->windows[0].controls.pop_back(); }, 1, 0},
      {"a window opens in front",
       [](UiSnapshot* s) {
         WindowState w;
         w.hwnd = reinterpret_cast<HWND>(uintptr_t{0x1009});
         w.controls.resize(2);
         s->windows.insert(s->windows.begin(), w);
       },
       1, 2},
      {"a window closes", [](UiSnapshot* s) { s->windows.erase(s->windows.begin()); }, 0, 0},
      {"windows change places", [](UiSnapshot* s) { std::swap(s->windows[0], s->windows[2]); }, 0,
       0},
      {"the state around the windows",
       [](UiSnapshot* s) {
         s->sequence = 42;
         s->message_boxes.clear();
         s->help_calls.push_back({"new.hlp", 1, 2});
       },
       0, 0},
  };
  for (const auto& c : cases) {
    UiSnapshot s = base;
    c.edit(&s);
    ExpectChangesMakeTheState(s, base, c.what);
    size_t windows_sent = 0, controls_sent = 0;
    const json changes = Changes(s, base);
    for (const json& w : changes["windows"]) {
      if (w.is_number()) continue;
      ++windows_sent;
      for (const json& control : w["controls"]) controls_sent += control.is_object() ? 1 : 0;
    }
    EXPECT_EQ(c.windows_sent, windows_sent) << c.what;
    EXPECT_EQ(c.controls_sent, controls_sent) << c.what;
  }

  // Another dialog colour changes every drawn pixel: the whole state.
  UiSnapshot recoloured = base;
  recoloured.dialog_back = 0x00FFFFFF;
  std::string changes;
  AppendStateChanges(recoloured, base, 1252, {}, &changes);
  EXPECT_EQ(Written(recoloured, 1252, {}), changes);
}

// The model's own snapshots, along a series of events on a dialog with a
// control of every kind, its lists filled, and then a message box.
class FilledControls : public LoggingDialog {
 public:
  using LoggingDialog::LoggingDialog;

 protected:
  BOOL OnInitDialog() override {
    for (int id : {108, 109, 110}) {
      auto* combo = static_cast<CComboBox*>(GetDlgItem(id));
      for (const char* entry : {"b\xe9ta", "alpha\tone", "gamma \"3\""}) combo->AddString(entry);
    }
    for (int id : {111, 112, 113}) {
      auto* list = static_cast<CListBox*>(GetDlgItem(id));
      for (const char* entry : {"b\xe9ta", "alpha\tone", "gamma \"3\""}) list->AddString(entry);
    }
    return LoggingDialog::OnInitDialog();
  }
};

using StateJsonDialogTest = DialogTest;

TEST_F(StateJsonDialogTest, TheModelsStatesAreWhatTheTreeDumped) {
  driver().Start([&] {
    FilledControls dlg(kControlsDialog, &log_);
    dlg.DoModal();
    AfxMessageBox("Delete \"it\"?", MB_YESNO | MB_ICONQUESTION);
  });
  UiSnapshot before;
  auto same = [&](const char* step) {
    const UiSnapshot s = driver().State();
    EXPECT_EQ(Dumped(s, 1252, {}), Written(s, 1252, {})) << step;
    ExpectChangesMakeTheState(s, before, step);
    before = s;
  };
  same("opened");
  ASSERT_TRUE(driver().Type(kControlsDialog, 101, "Soci\xe9t\xe9 \"A\""));
  same("typed");
  ASSERT_TRUE(driver().Click(kControlsDialog, 103));
  same("checked");
  ASSERT_TRUE(driver().Click(kControlsDialog, 106));
  same("radio");
  ASSERT_TRUE(driver().ClickItem(kControlsDialog, 111, 1));
  same("list entry");
  ASSERT_TRUE(driver().ClickItem(kControlsDialog, 113, 2, InputEvent::kShift));
  same("extended selection");
  ASSERT_TRUE(driver().Click(kControlsDialog, 109));
  same("combo box dropped");
  ASSERT_TRUE(driver().Click(kControlsDialog, 57669));
  same("help");
  ASSERT_TRUE(driver().Key(VK_ESCAPE));
  ASSERT_TRUE(driver().Key(VK_ESCAPE));
  same("message box");
  ASSERT_TRUE(driver().Answer(IDNO));
  ASSERT_TRUE(driver().Join());
  same("closed");
}

}  // namespace
}  // namespace tarvelle::testing
