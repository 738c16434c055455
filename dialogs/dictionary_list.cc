#include "dialogs/dictionary_list.h"
#include "resources/resource_ids.h"

#include <algorithm>
#include <string>

namespace tarvelle::dialogs {

using namespace platform;
namespace control = resources::control;

namespace {

constexpr DWORD_PTR kNoEntry = static_cast<DWORD_PTR>(-1);

const Text* CurrentText() { return LibraryContext::Current().platform().text; }

char Upper(char c) {
  const Text* text = CurrentText();
  if (text != nullptr) return text->ToUpper(c);
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

std::string UpperCopy(const std::string& s) {
  std::string out = s;
  for (char& c : out) c = Upper(c);
  return out;
}

int Lstrcmp(const std::string& a, const std::string& b) {
  const Text* text = CurrentText();
  int c = text != nullptr ? text->Compare(a.c_str(), b.c_str()) : a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

}  // namespace

void CDictionaryListBox::DrawItem(LPDRAWITEMSTRUCT dis) {
  if (dis->itemID == static_cast<UINT>(-1)) return;
  CDC* dc = CDC::FromHandle(dis->hDC);
  const auto* item = reinterpret_cast<const CDictionaryItem*>(dis->itemData);
  const bool selected = (dis->itemState & ODS_SELECTED) != 0;
  COLORREF back = GetSysColor(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW);
  dc->FillSolidRect(&dis->rcItem, back);
  dc->SetBkColor(back);
  dc->SetTextColor(GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
  if (item != nullptr && dis->itemData != kNoEntry) {
    std::string text = item->Description + ", " + item->FileName;
    if (!item->Vendor.empty()) text += ", " + item->Vendor;
    CRect r(dis->rcItem);
    r.left += 2;
    r.right -= 1;
    dc->DrawText(text.c_str(), static_cast<int>(text.size()), &r,
                 DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
  }
  if ((dis->itemState & ODS_FOCUS) != 0) {
    CRect focus(dis->rcItem);
    focus.DeflateRect(1, 1);
    dc->DrawFocusRect(&focus);
  }
}

int CDictionaryListBox::CompareItem(LPCOMPAREITEMSTRUCT cis) {
  if (cis->itemData1 == kNoEntry || cis->itemData2 == kNoEntry) return -1;
  const auto* a = reinterpret_cast<const CDictionaryItem*>(cis->itemData1);
  const auto* b = reinterpret_cast<const CDictionaryItem*>(cis->itemData2);
  int c = Lstrcmp(a->Description, b->Description);
  if (c == 0 && compare_file_names_) c = Lstrcmp(a->FileName, b->FileName);
  return c;
}

int CDictionaryListBox::CharToItem(UINT ch, UINT caret) {
  const int count = GetCount();
  if (count <= 0) return -1;
  const char wanted = Upper(static_cast<char>(ch));
  const int from = static_cast<int>(caret) < count ? static_cast<int>(caret) : 0;
  for (int i = (from + 1) % count; i != from; i = (i + 1) % count) {
    CDictionaryItem* item = Item(i);
    if (item != nullptr && !item->Description.empty() && Upper(item->Description[0]) == wanted) {
      SelectOnly(i);
      return -2;
    }
  }
  return -1;
}

int CDictionaryListBox::VKeyToItem(UINT key, UINT caret) {
  if (key_handler_ && key_handler_(key) == -2) return -2;
  return key >= 0x30 ? static_cast<int>(caret) : -1;
}

int CDictionaryListBox::AddItem(CDictionaryItem* item) {
  return AddString(reinterpret_cast<const char*>(item));
}

CDictionaryItem* CDictionaryListBox::Item(int index) const {
  if (index < 0 || index >= GetCount()) return nullptr;
  DWORD_PTR data = GetItemData(index);
  if (data == kNoEntry || data == static_cast<DWORD_PTR>(LB_ERR)) return nullptr;
  return reinterpret_cast<CDictionaryItem*>(data);
}

bool CDictionaryListBox::multiple() const {
  return (GetStyle() & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)) != 0;
}

void CDictionaryListBox::SelectOnly(int index) {
  if (!multiple()) {
    SetCurSel(index);
  } else {
    SetSel(-1, FALSE);
    SetSel(index, TRUE);
  }
  // As a click would: the owner updates its buttons and its remembered
  // selection.
  if (CWnd* owner = GetParent()) {
    owner->SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(GetDlgCtrlID()), LBN_SELCHANGE),
                       reinterpret_cast<LPARAM>(m_hWnd));
  }
}

void CDictionaryListBox::UpdateExtent() {
  size_t widest = 0;
  for (int i = 0; i < GetCount(); ++i) {
    const CDictionaryItem* item = Item(i);
    if (item == nullptr) continue;
    size_t width = item->Description.size() + item->FileName.size() + item->DateSpec.size() + 4 +
                   (count_vendor_ ? item->Vendor.size() : 0);
    widest = std::max(widest, width);
  }
  SetHorizontalExtent(static_cast<int>(widest) * kExtentPerCharacter);
}

CDictionaryListDialog::CDictionaryListDialog(UINT template_id, CWnd* parent)
    : CDialog(template_id, parent) {
  MapCommand(control::kFindButton, [this] { OnFind(); });
  MapMessage(kFindNextMessage, [this](WPARAM, LPARAM) {
    OnFindNext();
    return LRESULT{0};
  });
  MapMessage(kFindClosingMessage, [this](WPARAM, LPARAM) {
    OnFindClosing();
    return LRESULT{0};
  });
}

CDictionaryListDialog::~CDictionaryListDialog() { CloseFind(); }

void CDictionaryListDialog::CloseFind() {
  if (find_ == nullptr) return;
  find_->DestroyWindow();
  delete find_;
  find_ = nullptr;
}

bool CDictionaryListDialog::FillList(CSoftwareDictionary& store) {
  list_.SetRedraw(FALSE);
  bool complete = true;
  store.ForEach([&](CDictionaryItem* item) {
    if (!complete) return;
    int index = list_.AddItem(item);
    if (index == LB_ERR || index == LB_ERRSPACE) complete = false;
  });
  if (!complete) list_.UpdateExtent();
  list_.SetRedraw(TRUE);
  if (complete) list_.UpdateExtent();
  return complete;
}

void CDictionaryListDialog::OnFind() {
  if (find_ != nullptr) {
    find_->SetFocus();
    return;
  }
  find_ = new CFindDialog(this);
  if (!find_->Create()) {
    delete find_;
    find_ = nullptr;
  }
}

void CDictionaryListDialog::OnFindClosing() { CloseFind(); }

void CDictionaryListDialog::OnFindNext() {
  if (find_ == nullptr) return;
  if (Busy()) {
    MessageBeep(kStandardBeep);
    find_->PostMessage(kSearchDoneMessage);
    return;
  }
  {
    CWaitCursor wait;
    const int count = list_.GetCount();
    int origin = list_.multiple() ? list_.GetCaretIndex() : list_.GetCurSel();
    if (origin < 0) origin = 0;
    const int step = find_->upward() ? -1 : 1;
    auto next = [&](int i) { return count > 0 ? (i + step + count) % count : 0; };
    const bool match_case = find_->match_case() != 0;
    const std::string wanted = match_case ? find_->find_text() : UpperCopy(find_->find_text());
    int i = find_->changed() ? origin : next(origin);
    for (bool first = true;; first = false, i = next(i)) {
      if (!first && i == origin) {
        AfxMessageBox(resources::kNoMatch);
        break;
      }
      const CDictionaryItem* item = list_.Item(i);
      if (item == nullptr) break;
      const std::string& field = find_->search_field() == kSearchVendor     ? item->Vendor
                                 : find_->search_field() == kSearchFileName ? item->FileName
                                                                            : item->Description;
      if ((match_case ? field : UpperCopy(field)).find(wanted) != std::string::npos) {
        list_.SelectOnly(i);
        break;
      }
    }
  }
  if (find_ != nullptr) find_->PostMessage(kSearchDoneMessage);
}

}  // namespace tarvelle::dialogs
