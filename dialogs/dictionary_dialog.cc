// CDictionaryDialog and CLicenseData::EditSoftwareDictionary.
#include "dialogs/dictionary_dialog.h"

#include <tarvelle/license_data.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "dialogs/dictionary_item_dialog.h"
#include "dialogs/editor_run.h"
#include "dialogs/help_hook.h"
#include "dialogs/library_app.h"
#include "dialogs/open_file_dialog.h"
#include "platform/file_system.h"
#include "resources/resource_ids.h"
#include "ui/version_info.h"

namespace tarvelle::dialogs {

using namespace platform;
namespace control = resources::control;

namespace {

// Clears the busy flag on every way out of a step.
class BusyScope {
 public:
  explicit BusyScope(WORD* flag) : flag_(flag) { *flag_ = 1; }
  BusyScope(const BusyScope&) = delete;
  BusyScope& operator=(const BusyScope&) = delete;
  ~BusyScope() { *flag_ = 0; }

 private:
  WORD* flag_;
};

// "YYYY MM/DD hh:mm" of t; empty when t has no local time.
std::string LongTime(int32_t t) {
  Clock* clock = LibraryContext::Current().platform().clock;
  LocalTime lt;
  if (clock == nullptr || !clock->ToLocal(t, &lt)) return std::string();
  char text[80];
  std::snprintf(text, sizeof text, "%04d %02d/%02d %02d:%02d", lt.year + 1900, lt.month + 1, lt.day,
                lt.hour, lt.minute);
  return text;
}

// The executable's description and version, as the product editor builds
// them; empty when it has none.
std::string VersionDescription(const std::string& path) {
  const Platform& p = LibraryContext::Current().platform();
  VersionInfo info;
  if (p.file_system == nullptr ||
      !ReadVersionInfo(p.file_system, path, p.text != nullptr ? p.text->code_page() : 1252, &info)
           .ok()) {
    return std::string();
  }
  std::string description, version;
  info.QueryString("\\StringFileInfo\\040904e4\\FileDescription", &description);
  if (info.QueryString("\\StringFileInfo\\040904e4\\FileVersion", &version)) {
    if (!description.empty() && description.back() != ' ') description += ' ';
    description += version;
  }
  return description;
}

std::string Upper(std::string s) {
  const Text* text = LibraryContext::Current().platform().text;
  for (char& c : s) c = text != nullptr ? text->ToUpper(c) : c;
  return s;
}

}  // namespace

CDictionaryDialog::CDictionaryDialog(CWnd* parent)
    : CDictionaryListDialog(resources::kDictionaryDialog, parent),
      store_(LibraryContext::Current().Get<CLibraryApp>().dictionary()) {
  store_.LoadDictionary();
  list_.count_vendor_ = false;
  list_.key_handler_ = [this](UINT key) { return KeyToItem(key); };
  MapCommand(control::kManuallyButton, [this] { OnManually(); });
  MapCommand(control::kModifyEntryButton, [this] { OnModify(); });
  MapCommand(control::kDeleteEntryButton, [this] { OnDelete(); });
  MapCommand(control::kBrowseFilesButton, [this] { OnBrowse(); });
  MapNotify(control::kDictionaryList, LBN_SELCHANGE, [this] { UpdateButtons(); });
  MapNotify(control::kDictionaryList, LBN_DBLCLK, [this] { OnModify(); });
}

BOOL CDictionaryDialog::OnInitDialog() {
  CenterWindow();
  BOOL result = CDialog::OnInitDialog();
  list_.SubclassDlgItem(control::kDictionaryList, this);
  modify_.SubclassDlgItem(control::kModifyEntryButton, this);
  delete_.SubclassDlgItem(control::kDeleteEntryButton, this);
  if (FillList(store_)) UpdateButtons();
  return result;
}

void CDictionaryDialog::UpdateButtons() {
  const int selected = list_.GetSelCount();
  CWnd* focus = CWnd::GetFocus();
  const HWND focused = focus != nullptr ? focus->m_hWnd : nullptr;
  if (selected <= 0) {
    if (focused == modify_.m_hWnd || focused == delete_.m_hWnd) list_.SetFocus();
    modify_.EnableWindow(FALSE);
    delete_.EnableWindow(FALSE);
  } else if (selected == 1) {
    modify_.EnableWindow(TRUE);
    delete_.EnableWindow(TRUE);
  } else {
    if (focused == modify_.m_hWnd) list_.SetFocus();
    modify_.EnableWindow(FALSE);
    delete_.EnableWindow(TRUE);
  }
}

void CDictionaryDialog::OnOK() {
  CWnd* focus = CWnd::GetFocus();
  if (focus != nullptr && focus->m_hWnd == list_.m_hWnd && list_.GetSelCount() == 1) {
    OnModify();
    return;
  }
  EndDialog(IDOK);
}

int CDictionaryDialog::KeyToItem(UINT key) {
  if (key == VK_SPACE) {
    OnModify();
    return -2;
  }
  if (key == VK_DELETE) {
    OnDelete();
    return -2;
  }
  return -1;
}

void CDictionaryDialog::DeleteListEntry(const CDictionaryItem* item) {
  for (int i = 0; i < list_.GetCount(); ++i) {
    if (list_.Item(i) == item) {
      list_.DeleteString(static_cast<UINT>(i));
      return;
    }
  }
}

void CDictionaryDialog::AddResult(const std::string& product, const std::string& description,
                                  const std::string& vendor) {
  const size_t split = std::min(product.find_first_of("<>"), product.size());
  const std::string file_name = product.substr(0, split);
  const std::string spec = product.substr(split);
  if (const CDictionaryItem* old = store_.FindItem(file_name.c_str(), spec.c_str()))
    DeleteListEntry(old);
  CDictionaryItem* item =
      store_.AddItem(file_name.c_str(), spec.c_str(), description.c_str(), vendor.c_str());
  if (item == nullptr) return;  // the store said why
  int index = list_.AddItem(item);
  if (index >= 0) list_.SetSel(index, TRUE);
  UpdateButtons();
  store_.m_bModified = 1;
}

void CDictionaryDialog::OnManually() {
  BusyScope busy(&busy_);
  CDictionaryItemDialog dlg(this);
  dlg.condition_ = kConditionIgnored;
  if (dlg.DoModal() != IDOK) return;
  list_.SetSel(-1, FALSE);
  AddResult(dlg.result_product_, dlg.result_description_, dlg.vendor_);
}

void CDictionaryDialog::OnModify() {
  int index = -1;
  if (list_.GetSelCount() != 1 || list_.GetSelItems(1, &index) != 1 ||
      list_.Item(index) == nullptr) {
    MessageBeep(kStandardBeep);
    return;
  }
  BusyScope busy(&busy_);
  CDictionaryItem* item = list_.Item(index);
  CDictionaryItemDialog dlg(this);
  dlg.result_description_ = item->Description;
  dlg.result_product_ = item->FileName + item->DateSpec;
  dlg.vendor_ = item->Vendor;
  if (dlg.DoModal() != IDOK) return;
  list_.SetSel(-1, FALSE);
  DeleteListEntry(item);
  const std::string file_name = item->FileName, spec = item->DateSpec;
  store_.RemoveItem(file_name.c_str(), spec.c_str());
  AddResult(dlg.result_product_, dlg.result_description_, dlg.vendor_);
}

void CDictionaryDialog::OnDelete() {
  if (list_.GetSelCount() <= 0) {
    MessageBeep(kStandardBeep);
    return;
  }
  if (AfxMessageBox(resources::kDeleteEntryQuestion, MB_YESNO) != IDYES) return;
  list_.SetRedraw(FALSE);
  {
    CWaitCursor wait;
    std::vector<int> selected(static_cast<size_t>(list_.GetSelCount()));
    selected.resize(
        static_cast<size_t>(list_.GetSelItems(static_cast<int>(selected.size()), selected.data())));
    for (auto it = selected.rbegin(); it != selected.rend(); ++it) {
      CDictionaryItem* item = list_.Item(*it);
      list_.DeleteString(static_cast<UINT>(*it));
      if (item == nullptr) continue;
      const std::string file_name = item->FileName, spec = item->DateSpec;
      store_.RemoveItem(file_name.c_str(), spec.c_str());
    }
  }
  list_.SetRedraw(TRUE);
  list_.Invalidate();
  UpdateButtons();
  store_.m_bModified = 1;
}

void CDictionaryDialog::OnBrowse() {
  BusyScope busy(&busy_);
  std::string filter, title;
  AfxLoadString(resources::kExecutablesFilter, filter);
  AfxLoadString(resources::kSelectFilesTitle, title);
  std::replace(filter.begin(), filter.end(), '|', '\0');
  std::vector<char> files(kBrowseBuffer, '\0');
  OPENFILENAME ofn;
  ofn.hwndOwner = m_hWnd;
  ofn.lpstrFilter = filter.c_str();
  ofn.lpstrFile = files.data();
  ofn.nMaxFile = static_cast<DWORD>(files.size());
  ofn.lpstrTitle = title.c_str();
  ofn.Flags = OFN_ALLOWMULTISELECT | OFN_FILEMUSTEXIST | OFN_HIDEREADONLY | OFN_ENABLEHOOK;
  ofn.lpfnHook = OpenDlgHelpButtonHookProc;
  if (!GetOpenFileName(&ofn)) {
    if (CommDlgExtendedError() == FNERR_BUFFERTOOSMALL) {
      AfxMessageBox(resources::kTooManyFiles);
      PostMessage(WM_COMMAND, control::kBrowseFilesButton, 0);
    }
    return;
  }
  // One full path, or a directory and the names after it, each after a space.
  const std::string result = files.data();
  std::string directory;
  std::vector<std::string> names;
  const size_t space = result.find(' ');
  if (space == std::string::npos) {
    names.push_back(result);
  } else {
    directory = result.substr(0, space);
    if (directory.empty() || directory.back() != '\\') directory += '\\';
    for (size_t at = space + 1; at <= result.size();) {
      size_t end = std::min(result.find(' ', at), result.size());
      if (end > at) names.push_back(result.substr(at, end - at));
      at = end + 1;
    }
  }
  list_.SetSel(-1, FALSE);
  bool added = false;
  {
    CWaitCursor wait;
    list_.SetRedraw(FALSE);
    FileSystem* fs = LibraryContext::Current().platform().file_system;
    for (std::string name : names) {
      if (!name.empty() && name[0] == '\\') name.erase(0, 1);
      const std::string path = Upper(directory + name);
      FileStatus status;
      if (fs == nullptr || !fs->GetStatus(path, &status).ok()) continue;
      const std::string base =
          path.substr(path.rfind('\\') == std::string::npos ? 0 : path.rfind('\\') + 1);
      std::string description = VersionDescription(path);
      if (description.empty()) description = base;
      const std::string time = LongTime(status.mtime);
      const std::string spec = ">=" + time + "<=" + time;
      if (const CDictionaryItem* old = store_.FindItem(base.c_str(), spec.c_str()))
        DeleteListEntry(old);
      CDictionaryItem* item =
          store_.AddItem(base.c_str(), spec.c_str(), description.c_str(), nullptr);
      if (item == nullptr) continue;
      int index = list_.AddItem(item);
      if (index >= 0) list_.SetSel(index, TRUE);
      added = true;
    }
    list_.SetRedraw(TRUE);
    list_.Invalidate();
  }
  UpdateButtons();
  if (added) store_.m_bModified = 1;
}

}  // namespace tarvelle::dialogs

void CLicenseData::EditSoftwareDictionary(HWND parent) {
  using namespace tarvelle::dialogs;
  EditorRun run(*this, &CLicenseData::DictionaryEditor, parent);
  if (run.FocusedOpenEditor()) return;
  CDictionaryDialog dlg(run.owner());
  run.Run(dlg);
}
