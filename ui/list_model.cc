#include "ui/list_model.h"

#include <algorithm>
#include <cstring>

#include "ui/ui_constants.h"

namespace tarvelle::platform {
namespace {

char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Language-aware comparison without regard to case, through the platform.
int CompareText(const std::string& a, const std::string& b) {
  const Text* text = LibraryContext::Current().platform().text;
  if (text != nullptr) return text->CompareNoCase(a.c_str(), b.c_str());
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    char x = UpperAscii(a[i]), y = UpperAscii(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool StartsWithNoCase(const std::string& s, const std::string& prefix) {
  if (prefix.size() > s.size()) return false;
  const Text* text = LibraryContext::Current().platform().text;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char x = s[i], y = prefix[i];
    if (text != nullptr) {
      x = text->ToUpper(x);
      y = text->ToUpper(y);
    } else {
      x = UpperAscii(x);
      y = UpperAscii(y);
    }
    if (x != y) return false;
  }
  return true;
}

// The owner's order of a new entry's data against entry index.
int AskOwner(WindowSystem& ws, HWND control, DWORD_PTR data, int index) {
  Window* w = ws.Find(control);
  COMPAREITEMSTRUCT cis;
  cis.CtlType = TraitsOf(*w).ctl_type;
  cis.CtlID = static_cast<UINT>(w->id);
  cis.hwndItem = control;
  cis.itemID1 = static_cast<UINT>(-1);
  cis.itemData1 = data;
  cis.itemID2 = static_cast<UINT>(index);
  cis.itemData2 = w->list.entries[static_cast<size_t>(index)].data;
  LRESULT r = ws.SendMessage(ws.OwnerOf(control), WM_COMPAREITEM, static_cast<WPARAM>(w->id),
                             reinterpret_cast<LPARAM>(&cis));
  return static_cast<int>(r);
}

int Measure(WindowSystem& ws, HWND control, int index, DWORD_PTR data, int default_height) {
  Window* w = ws.Find(control);
  MEASUREITEMSTRUCT mis;
  mis.CtlType = TraitsOf(*w).ctl_type;
  mis.CtlID = static_cast<UINT>(w->id);
  mis.itemID = static_cast<UINT>(index);
  mis.itemData = data;
  mis.itemHeight = static_cast<UINT>(default_height);
  ws.SendMessage(ws.OwnerOf(control), WM_MEASUREITEM, static_cast<WPARAM>(w->id),
                 reinterpret_cast<LPARAM>(&mis));
  return std::clamp(static_cast<int>(mis.itemHeight), 1, 32767);
}

}  // namespace

ListTraits TraitsOf(const Window& w) {
  ListTraits t;
  DWORD s = w.style;
  if (w.cls == WindowClass::kComboBox) {
    t.ctl_type = ODT_COMBOBOX;
    t.sorted = s & CBS_SORT;
    t.owner_fixed = s & CBS_OWNERDRAWFIXED;
    t.owner_variable = s & CBS_OWNERDRAWVARIABLE;
    t.has_strings = !t.owner_draw() || (s & CBS_HASSTRINGS);
  } else {
    t.ctl_type = ODT_LISTBOX;
    t.sorted = s & LBS_SORT;
    t.owner_fixed = s & LBS_OWNERDRAWFIXED;
    t.owner_variable = s & LBS_OWNERDRAWVARIABLE;
    t.has_strings = !t.owner_draw() || (s & LBS_HASSTRINGS);
    t.extended = s & LBS_EXTENDEDSEL;
    t.multiple = t.extended || (s & LBS_MULTIPLESEL);
    t.notify = s & LBS_NOTIFY;
    t.wants_keys = s & LBS_WANTKEYBOARDINPUT;
  }
  return t;
}

int EntryHeight(const Window& w, int i) {
  if (TraitsOf(w).owner_variable && i >= 0 && i < static_cast<int>(w.list.entries.size())) {
    return w.list.entries[static_cast<size_t>(i)].height;
  }
  return w.list.item_height;
}

const std::string& EntryText(const Window& w, int i) {
  static const std::string kNone;
  if (i < 0 || i >= static_cast<int>(w.list.entries.size()) || !TraitsOf(w).has_strings)
    return kNone;
  return w.list.entries[static_cast<size_t>(i)].text;
}

int AddEntry(WindowSystem& ws, HWND control, int index, bool sort, const char* text,
             DWORD_PTR data) {
  Window* w = ws.Find(control);
  if (w == nullptr) return LB_ERR;
  ListTraits t = TraitsOf(*w);
  int count = static_cast<int>(w->list.entries.size());
  if (count >= ws.list_capacity()) return LB_ERRSPACE;
  ListEntry e;
  if (t.has_strings) e.text = text != nullptr ? text : "";
  e.data = t.has_strings ? 0 : data;
  int at = index < 0 || index > count ? count : index;
  if (sort && t.sorted) {
    // The place after every entry that does not sort after the new one.
    int lo = 0, hi = count;
    while (lo < hi) {
      int mid = (lo + hi) / 2;
      int order;
      if (t.has_strings) {
        order = CompareText(e.text, w->list.entries[static_cast<size_t>(mid)].text);
      } else {
        order = AskOwner(ws, control, data, mid);
        if ((w = ws.Find(control)) == nullptr) return LB_ERR;
      }
      if (order < 0)
        hi = mid;
      else
        lo = mid + 1;
    }
    at = lo;
  }
  if (t.owner_variable) {
    e.height = Measure(ws, control, at, data, w->list.item_height);
    if ((w = ws.Find(control)) == nullptr) return LB_ERR;
    at = std::min(at, static_cast<int>(w->list.entries.size()));
  }
  ListState& l = w->list;
  l.entries.insert(l.entries.begin() + at, std::move(e));
  if (l.cur_sel >= at) ++l.cur_sel;
  if (l.caret >= at) ++l.caret;
  if (l.anchor >= at) ++l.anchor;
  ws.Invalidate(control);
  return at;
}

int DeleteEntry(WindowSystem& ws, HWND control, int index) {
  Window* w = ws.Find(control);
  if (w == nullptr || index < 0 || index >= static_cast<int>(w->list.entries.size())) return LB_ERR;
  ListTraits t = TraitsOf(*w);
  if (t.owner_draw()) {
    DELETEITEMSTRUCT dis;
    dis.CtlType = t.ctl_type;
    dis.CtlID = static_cast<UINT>(w->id);
    dis.itemID = static_cast<UINT>(index);
    dis.hwndItem = control;
    dis.itemData = w->list.entries[static_cast<size_t>(index)].data;
    ws.SendMessage(ws.OwnerOf(control), WM_DELETEITEM, static_cast<WPARAM>(w->id),
                   reinterpret_cast<LPARAM>(&dis));
    if ((w = ws.Find(control)) == nullptr) return LB_ERR;
    if (index >= static_cast<int>(w->list.entries.size())) return LB_ERR;
  }
  ListState& l = w->list;
  l.entries.erase(l.entries.begin() + index);
  int count = static_cast<int>(l.entries.size());
  auto shift = [&](int& v) {
    if (v == index)
      v = -1;
    else if (v > index)
      --v;
  };
  shift(l.cur_sel);
  if (l.caret > index || l.caret >= count) --l.caret;
  if (l.caret < 0 && count > 0) l.caret = 0;
  if (l.anchor > index || l.anchor >= count) --l.anchor;
  if (l.top >= count) l.top = std::max(0, count - 1);
  ws.Invalidate(control);
  return count;
}

void ResetEntries(WindowSystem& ws, HWND control) {
  Window* w = ws.Find(control);
  if (w == nullptr) return;
  if (TraitsOf(*w).owner_draw()) {
    while (w != nullptr && !w->list.entries.empty()) {
      DeleteEntry(ws, control, static_cast<int>(w->list.entries.size()) - 1);
      w = ws.Find(control);
    }
  }
  if (w == nullptr) return;
  w->list.entries.clear();
  w->list.cur_sel = -1;
  w->list.caret = -1;
  w->list.anchor = -1;
  w->list.top = 0;
  ws.Invalidate(control);
}

int FindEntry(WindowSystem& ws, HWND control, int start, LPARAM key, bool exact) {
  Window* w = ws.Find(control);
  if (w == nullptr) return LB_ERR;
  ListTraits t = TraitsOf(*w);
  int count = static_cast<int>(w->list.entries.size());
  if (count == 0) return LB_ERR;
  int first = start < 0 || start >= count ? 0 : start + 1;
  std::string wanted =
      t.has_strings && key != 0 ? std::string(reinterpret_cast<const char*>(key)) : "";
  for (int n = 0; n < count; ++n) {
    int i = (first + n) % count;
    if ((w = ws.Find(control)) == nullptr || i >= static_cast<int>(w->list.entries.size())) {
      return LB_ERR;
    }
    const ListEntry& e = w->list.entries[static_cast<size_t>(i)];
    bool hit;
    if (t.has_strings) {
      hit = exact ? CompareText(e.text, wanted) == 0 : StartsWithNoCase(e.text, wanted);
    } else if (t.sorted) {
      hit = AskOwner(ws, control, static_cast<DWORD_PTR>(key), i) == 0;
    } else {
      hit = e.data == static_cast<DWORD_PTR>(key);
    }
    if (hit) return i;
  }
  return LB_ERR;
}

}  // namespace tarvelle::platform
