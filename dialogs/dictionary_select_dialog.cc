// CDictionarySelectDialog and CLicenseData::GetSoftwareItems.
#include "dialogs/dictionary_select_dialog.h"

#include <tarvelle/license_data.h>

#include <algorithm>
#include <cstring>

#include "dialogs/editor_run.h"
#include "dialogs/library_app.h"
#include "resources/resource_ids.h"

namespace tarvelle::dialogs {

using namespace platform;
namespace control = resources::control;

CDictionarySelectDialog::CDictionarySelectDialog(BOOL single, CWnd* parent, int most_items,
                                                 CListBox* exclude)
    : CDictionaryListDialog(single ? resources::kSelectOneDialog : resources::kSelectSeveralDialog,
                            parent),
      single_(single ? 1 : 0),
      most_items_(most_items),
      exclude_(exclude) {
  MapNotify(control::kDictionaryList, LBN_SELCHANGE, [this] {
    if (!single_) OnSelChange();
  });
  MapNotify(control::kDictionaryList, LBN_DBLCLK, [this] { OnOK(); });
}

void CDictionarySelectDialog::DoDataExchange(CDataExchange* dx) {
  DDX_Control(dx, control::kDictionaryList, list_);
}

BOOL CDictionarySelectDialog::OnInitDialog() {
  CenterWindow();
  BOOL result = CDialog::OnInitDialog();
  CSoftwareDictionary& store = LibraryContext::Current().Get<CLibraryApp>().dictionary();
  store.LoadDictionary();
  CWaitCursor wait;
  if (FillList(store) && !single_ && exclude_ != nullptr && exclude_->m_hWnd != nullptr) {
    list_.SetRedraw(FALSE);
    for (int i = 0; i < exclude_->GetCount(); ++i) {
      CDictionaryItem probe;
      exclude_->GetText(i, probe.Description);
      list_.compare_file_names_ = 0;
      int found = list_.FindStringExact(-1, reinterpret_cast<const char*>(&probe));
      list_.compare_file_names_ = 1;
      if (found >= 0) list_.DeleteString(static_cast<UINT>(found));
    }
    list_.SetRedraw(TRUE);
    list_.UpdateExtent();
  }
  return result;
}

void CDictionarySelectDialog::OnSelChange() {
  const int top = list_.GetTopIndex();
  std::vector<int> selected(static_cast<size_t>(std::max(list_.GetSelCount(), 0)));
  selected.resize(
      static_cast<size_t>(list_.GetSelItems(static_cast<int>(selected.size()), selected.data())));
  if (static_cast<int>(selected.size()) <= most_items_) {
    remembered_ = selected;
    remembered_top_ = top;
    return;
  }
  std::string text;
  AfxLoadString(resources::kTooManyItems, text);
  size_t at = text.find("%d");
  if (at != std::string::npos) text.replace(at, 2, std::to_string(most_items_));
  AfxMessageBox(text.c_str());
  list_.SetSel(-1, FALSE);
  for (int index : remembered_) list_.SetSel(index, TRUE);
  list_.SetTopIndex(remembered_top_);
  list_.Invalidate();
}

void CDictionarySelectDialog::Store(const std::string& description, const std::string& value) {
  std::string key = description;
  if (key.size() >= 3 && key.compare(0, 2, "%[") == 0 && key.back() == ']')
    key = key.substr(2, key.size() - 3);
  while (!key.empty() && key.back() == ' ') key.pop_back();
  std::string upper = key;
  const Text* text = LibraryContext::Current().platform().text;
  for (char& c : upper) c = text != nullptr ? text->ToUpper(c) : c;
  auto spelled = spellings_.find(upper);
  if (spelled != spellings_.end()) {
    selection_[spelled->second] = value;
  } else {
    spellings_[upper] = key;
    selection_[key] = value;
  }
}

void CDictionarySelectDialog::OnOK() {
  selection_.clear();
  spellings_.clear();
  vendor_.clear();
  if (!UpdateData(TRUE)) return;
  if (single_) {
    const CDictionaryItem* item = list_.Item(list_.GetCurSel());
    if (item != nullptr) {
      Store(item->Description, item->FileName + "|" + item->DateSpec);
      vendor_ = item->Vendor;
    }
  } else if (list_.GetSelCount() > 0) {
    CWaitCursor wait;
    std::vector<int> selected(static_cast<size_t>(list_.GetSelCount()));
    selected.resize(
        static_cast<size_t>(list_.GetSelItems(static_cast<int>(selected.size()), selected.data())));
    for (auto it = selected.rbegin(); it != selected.rend(); ++it) {
      const CDictionaryItem* item = list_.Item(*it);
      if (item != nullptr) Store(item->Description, item->FileName + item->DateSpec);
    }
  }
  EndDialog(IDOK);
}

}  // namespace tarvelle::dialogs

void CLicenseData::GetSoftwareItems(HWND parent, CListBox* exclude, int count, LPSTR result) {
  using namespace tarvelle::dialogs;
  if (result == nullptr) return;
  result[0] = '\0';
  EditorRun run(*this, &CLicenseData::ItemSelector, parent);
  if (run.FocusedOpenEditor()) return;
  CDictionarySelectDialog dlg(FALSE, run.owner(), count, exclude);
  if (run.Run(dlg) != tarvelle::platform::IDOK) return;
  std::string text;
  for (const auto& [description, value] : dlg.selection()) {
    if (!text.empty()) text += '|';
    text += value;
  }
  std::memcpy(result, text.c_str(), text.size() + 1);
}
