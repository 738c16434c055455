// The snapshot of the model that front ends read: built on the UI thread
// from the window records, without sending any message.
#include <algorithm>
#include <functional>
#include <map>

#include "ui/controls_internal.h"
#include "ui/list_model.h"

namespace tarvelle::platform {
namespace {

ControlKind KindOf(const Window& w) {
  switch (w.cls) {
    case WindowClass::kEdit:
      return ControlKind::kEdit;
    case WindowClass::kListBox:
      return ControlKind::kListBox;
    case WindowClass::kTabControl:
      return ControlKind::kTabControl;
    case WindowClass::kComboBox:
      switch (ComboType(w)) {
        case CBS_SIMPLE:
          return ControlKind::kComboSimple;
        case CBS_DROPDOWN:
          return ControlKind::kComboDropDown;
        default:
          return ControlKind::kComboDropDownList;
      }
    case WindowClass::kStatic:
      switch (w.style & SS_TYPEMASK) {
        case SS_ICON:
          return ControlKind::kIcon;
        case SS_BLACKRECT:
        case SS_GRAYRECT:
        case SS_WHITERECT:
          return ControlKind::kRectangle;
        case SS_BLACKFRAME:
        case SS_GRAYFRAME:
        case SS_WHITEFRAME:
          return ControlKind::kFrame;
        default:
          return ControlKind::kStatic;
      }
    case WindowClass::kButton:
      switch (ButtonType(w)) {
        case BS_PUSHBUTTON:
          return ControlKind::kPushButton;
        case BS_DEFPUSHBUTTON:
          return ControlKind::kDefPushButton;
        case BS_CHECKBOX:
        case BS_AUTOCHECKBOX:
        case BS_3STATE:
        case BS_AUTO3STATE:
          return ControlKind::kCheckBox;
        case BS_RADIOBUTTON:
        case BS_AUTORADIOBUTTON:
          return ControlKind::kRadioButton;
        case BS_GROUPBOX:
          return ControlKind::kGroupBox;
        case BS_OWNERDRAW:
          return ControlKind::kOwnerDrawButton;
        default:
          return ControlKind::kPushButton;
      }
    default:
      return ControlKind::kOther;
  }
}

void EditFields(const Window& e, ControlState* c) {
  c->sel_start = std::min(e.edit.anchor, e.edit.caret);
  c->sel_end = std::max(e.edit.anchor, e.edit.caret);
  c->caret = e.edit.caret;
  c->limit = e.edit.limit;
  c->read_only = (e.style & ES_READONLY) != 0;
}

}  // namespace

const char* ControlKindName(ControlKind kind) {
  switch (kind) {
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
      return "push button";
    case ControlKind::kDefPushButton:
      return "default push button";
    case ControlKind::kCheckBox:
      return "check box";
    case ControlKind::kRadioButton:
      return "radio button";
    case ControlKind::kGroupBox:
      return "group box";
    case ControlKind::kOwnerDrawButton:
      return "owner-drawn button";
    case ControlKind::kComboSimple:
      return "simple combo box";
    case ControlKind::kComboDropDown:
      return "drop-down combo box";
    case ControlKind::kComboDropDownList:
      return "drop-down list combo box";
    case ControlKind::kListBox:
      return "list box";
    case ControlKind::kTabControl:
      return "tab control";
    case ControlKind::kOther:
      return "other";
  }
  return "other";
}

UiSnapshot WindowSystem::BuildSnapshot() {
  UiSnapshot s;
  s.focus = focus_;
  s.active = active_;
  s.dialog_back = dialog_back_;
  s.dialog_text = dialog_text_;
  s.wait_cursor = wait_depth_ > 0;
  s.wait_cursor_shows = wait_shows_;
  s.beeps = beeps_;
  s.help_calls = help_calls_;
  s.message_boxes = boxes_;
  s.ignored_inputs = ignored_inputs_;

  // Recorded transfers share a frozen copy of their source, never the
  // pixels the UI thread draws into.
  std::map<const Bitmap*, std::pair<std::shared_ptr<const Bitmap>, std::shared_ptr<const Bitmap>>>
      used;
  auto freeze = [&](std::vector<DrawOp>* ops) {
    for (DrawOp& op : *ops) {
      if (!op.source) continue;
      const Bitmap* key = op.source.get();
      auto it = used.find(key);
      if (it == used.end()) {
        auto old = frozen_.find(key);
        if (old != frozen_.end()) {
          it = used.emplace(key, old->second).first;
        } else {
          it = used.emplace(key,
                            std::make_pair(op.source, std::make_shared<const Bitmap>(*op.source)))
                   .first;
        }
      }
      op.source = it->second.second;
    }
  };

  auto control_state = [&](const Window& w) {
    ControlState c;
    c.hwnd = w.handle;
    c.id = w.id;
    c.kind = KindOf(w);
    c.class_name = ClassName(w.cls);
    c.style = w.style;
    c.rect = w.rect;
    c.enabled = w.enabled_self();
    c.visible = IsVisible(w.handle);
    c.focused = focus_ == w.handle || (w.combo.edit != nullptr && focus_ == w.combo.edit);
    c.text = w.text;
    c.tooltip = w.tooltip;
    c.check = w.button.check;
    if (w.cls == WindowClass::kEdit) EditFields(w, &c);
    if (w.cls == WindowClass::kTabControl) {
      c.tabs = w.tab.captions;
      c.cur_tab = w.tab.cur;
      for (size_t i = 0; i < w.tab.captions.size(); ++i) {
        ItemState item;
        item.text = w.tab.captions[i];
        item.selected = static_cast<int>(i) == w.tab.cur;
        item.rect = TabRect(w.handle, static_cast<int>(i));
        item.height = CRect(item.rect).Height();
        c.items.push_back(std::move(item));
      }
    }
    if (w.cls == WindowClass::kListBox || w.cls == WindowClass::kComboBox) {
      ListTraits t = TraitsOf(w);
      const bool combo = w.cls == WindowClass::kComboBox;
      c.owner_draw = t.owner_draw();
      c.has_strings = t.has_strings;
      c.multiple = t.multiple;
      c.extended = t.extended;
      c.redraw = w.redraw;
      c.cur_sel = w.list.cur_sel;
      c.caret_index = w.list.caret;
      c.anchor_index = w.list.anchor;
      c.top_index = w.list.top;
      c.horizontal_extent = w.list.horizontal_extent;
      c.left = w.list.left;
      if (!combo) {
        const POINT outer = ClientOrigin(w.parent != nullptr ? w.parent->handle : w.handle);
        const POINT inner = ClientOrigin(w.handle);
        CRect client = ClientRect(w.handle);
        client.OffsetRect(inner.x - outer.x - w.rect.left, inner.y - outer.y - w.rect.top);
        c.client = client;
      }
      c.tab_stops = w.list.tab_stops;
      int first = 0, last = 0;
      VisibleEntries(w.handle, &first, &last);
      bool shown = !combo || w.combo.dropped || ComboType(w) == CBS_SIMPLE;
      for (int i = 0; i < static_cast<int>(w.list.entries.size()); ++i) {
        const ListEntry& e = w.list.entries[static_cast<size_t>(i)];
        ItemState item;
        item.text = t.has_strings ? e.text : std::string();
        item.data = e.data;
        item.selected = t.multiple ? e.selected : w.list.cur_sel == i;
        item.height = EntryHeight(w, i);
        if (shown && i >= first && i < last) {
          item.rect = EntryRect(w.handle, i);
          item.drawing = e.drawing;
          freeze(&item.drawing);
        }
        c.items.push_back(std::move(item));
      }
      c.field_drawing = w.combo.field_drawing;
      freeze(&c.field_drawing);
      if (combo) {
        c.dropped = w.combo.dropped;
        CRect r(w.rect);
        int list_h =
            ComboType(w) == CBS_SIMPLE ? r.Height() - w.combo.field_height : w.combo.list_height;
        c.list_rect =
            CRect(0, w.combo.field_height, r.Width(), w.combo.field_height + std::max(0, list_h));
        if (const Window* e = Find(w.combo.edit)) {
          c.text = e->text;
          EditFields(*e, &c);
        } else {
          c.text = EntryText(w, w.list.cur_sel);
        }
      }
    }
    return c;
  };

  std::function<void(Window*)> add = [&](Window* w) {
    WindowState ws;
    ws.hwnd = w->handle;
    ws.template_id = w->dialog.template_id;
    ws.caption = w->text;
    ws.rect = WindowRectOnScreen(w->handle);
    POINT o = ClientOrigin(w->handle);
    CRect client = ClientRect(w->handle);
    client.OffsetRect(o.x, o.y);
    ws.client = client;
    ws.enabled = w->enabled_self();
    ws.visible = IsVisible(w->handle);
    ws.modal = w->dialog.modal;
    ws.default_id = w->dialog.def_id;
    FontMetrics m = FontOf(*w);
    ws.font_height = m.height;
    ws.font_width = m.ave_width;
    if (w->parent != nullptr) {
      ws.owner = w->parent->handle;
      ws.kind = WindowKind::kPage;
      ws.active = ws.visible;
    } else {
      ws.owner = w->owner != nullptr ? w->owner->handle : nullptr;
      ws.active = active_ == w->handle;
      if (w->cls == WindowClass::kMessageBox)
        ws.kind = WindowKind::kMessageBox;
      else if (w->dialog.sheet)
        ws.kind = WindowKind::kPropertySheet;
      else if (w->cls == WindowClass::kDialog)
        ws.kind = WindowKind::kDialog;
      else
        ws.kind = WindowKind::kFrame;
    }
    ws.message = w->dialog.message;
    ws.box_type = w->dialog.box_type;
    std::vector<Window*> pages;
    for (Window* c : w->children) {
      if (c->cls == WindowClass::kDialog)
        pages.push_back(c);
      else
        ws.controls.push_back(control_state(*c));
    }
    s.windows.push_back(std::move(ws));
    for (Window* p : pages) add(p);
  };
  for (Window* top : top_levels_) add(top);
  frozen_ = std::move(used);
  return s;
}

}  // namespace tarvelle::platform
