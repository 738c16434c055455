#include "dialogs/metering_page.h"

#include <cstdio>
#include <cstring>

#include "database/product_identification.h"
#include "dialogs/date_field.h"
#include "dialogs/dictionary_select_dialog.h"
#include "dialogs/help_hook.h"
#include "dialogs/open_file_dialog.h"
#include "install/path_mapping.h"
#include "platform/library_context.h"
#include "resources/resource_ids.h"
#include "ui/version_info.h"

namespace tarvelle::dialogs {

using namespace platform;
namespace control = resources::control;
using database::DateWindow;
using database::kBetween;
using database::kIgnored;

namespace {
constexpr DWORD kOpenBufferSize = 260;
constexpr char kDescriptionValue[] = "\\StringFileInfo\\040904e4\\FileDescription";
constexpr char kVersionValue[] = "\\StringFileInfo\\040904e4\\FileVersion";

const Platform& Host() { return LibraryContext::Current().platform(); }

std::string Upper(std::string s) {
  if (const Text* text = Host().text) {
    for (char& c : s) c = text->ToUpper(c);
  }
  return s;
}

bool EqualNoCase(const std::string& a, const std::string& b) {
  if (const Text* text = Host().text) return text->CompareNoCase(a.c_str(), b.c_str()) == 0;
  return a == b;
}

void AddDistinct(CComboBox& box, const CStringDll& value) {
  const std::string text(static_cast<LPCSTR>(value));
  if (!text.empty() && FindEntryExactly(box, text) == CB_ERR) box.AddString(text.c_str());
}

// Selects the entry of value: the one equal to it, else the first that
// begins with it. An empty value selects nothing, so that a product without
// a vendor or owner does not take the first one of the list.
void SelectValue(CComboBox& box, const CStringDll& value) {
  const std::string text(static_cast<LPCSTR>(value));
  if (text.empty()) return;
  int index = FindEntryExactly(box, text);
  if (index != CB_ERR) {
    box.SetCurSel(index);
  } else {
    box.SelectString(-1, text.c_str());
  }
}

// "YYYY MM/DD hh:mm" of t, empty when t has no local time.
std::string LongDate(int32_t t) {
  LocalTime lt;
  if (Host().clock == nullptr || !Host().clock->ToLocal(t, &lt)) return std::string();
  char out[64];
  std::snprintf(out, sizeof out, "%04d %02d/%02d %02d:%02d", lt.year + 1900, lt.month + 1, lt.day,
                lt.hour, lt.minute);
  return out;
}

}  // namespace

CMeteringPage::CMeteringPage(CLicenseData* db, const std::string& key)
    : CMeteringPageBase(resources::kMeteringPage),
      vendor_box_(this),
      owner_box_(this),
      db_(db),
      key_(key) {
  MapNotify(control::kDateCondition, CBN_SELCHANGE, [this] { OnConditionChanged(); });
  MapCommand(control::kDictionaryButton, [this] { OnDictionary(); });
  MapCommand(control::kBrowseButton, [this] { OnBrowse(); });
}

void CMeteringPage::DoDataExchange(CDataExchange* dx) {
  CMeteringPageBase::DoDataExchange(dx);
  DDX_Control(dx, control::kDateDash, dash_);
  DDX_Control(dx, control::kSecondDate, second_date_field_);
  DDX_Control(dx, control::kFileNameField, file_name_field_);
  DDX_Control(dx, control::kFirstDate, first_date_field_);
  DDX_Control(dx, control::kDescriptionField, description_field_);
  DDX_Control(dx, control::kDateCondition, condition_box_);
  DDX_Text(dx, control::kDescriptionField, description_);
  DDX_Text(dx, control::kFirstDate, first_date_);
  DDV_MaxChars(dx, first_date_, kMaxDateText);
  DDX_Text(dx, control::kFileNameField, file_name_);
  DDX_CBString(dx, control::kOwnerBox, owner_);
  DDX_CBString(dx, control::kVendorBox, vendor_);
  DDX_Text(dx, control::kSecondDate, second_date_);
  DDV_MaxChars(dx, second_date_, kMaxDateText);
}

BOOL CMeteringPage::OnInitDialog() {
  CMeteringPageBase::OnInitDialog();
  initialised_ = 1;
  vendor_box_.SubclassDlgItem(control::kVendorBox, this);
  owner_box_.SubclassDlgItem(control::kOwnerBox, this);
  for (const char* text : database::kDateConditionTexts) condition_box_.AddString(text);

  POSITION pos = db_->Products.GetStartPosition();
  while (pos != nullptr) {
    CStringDll key;
    CProduct* product = nullptr;
    db_->Products.GetNextAssoc(pos, key, product);
    AddDistinct(vendor_box_, product->Vendor);
    AddDistinct(owner_box_, product->Owner);
  }

  if (!key_.empty()) {
    description_field_.SetWindowText(key_.c_str());
    CProduct* product = nullptr;
    if (db_->Products.Lookup(key_.c_str(), product)) {
      description_field_.SetWindowText(product->Description);
      SelectValue(vendor_box_, product->Vendor);
      SelectValue(owner_box_, product->Owner);
      file_name_field_.SetWindowText(product->FileName);
      SelectCondition(ShowWindowDates({product->DateFrom, product->DateTo}));
    }
  } else {
    SelectCondition(kIgnored);
  }
  OnConditionChanged();
  return TRUE;
}

void CMeteringPage::SelectCondition(int condition) {
  condition_box_.SetCurSel(condition);
  condition_ = static_cast<short>(condition);
}

void CMeteringPage::OnConditionChanged() {
  const int selected = condition_box_.GetCurSel();
  condition_ = static_cast<short>(selected < 0 ? kIgnored : selected);
  const int second = condition_ == kBetween ? SW_SHOW : SW_HIDE;
  second_date_field_.ShowWindow(second);
  dash_.ShowWindow(second);
  first_date_field_.ShowWindow(condition_ == kIgnored ? SW_HIDE : SW_SHOW);
}

int CMeteringPage::ShowWindowDates(DateWindow window) {
  const int condition = database::ConditionForWindow(&window);
  char text[kDateTextSize];
  switch (condition) {
    case database::kNewerThan:
    case database::kNewerOrEqual:
    case database::kEqualTo:
    case kBetween:
      FormatDate(window.from, text, sizeof text);
      first_date_ = text;
      first_date_field_.SetWindowText(text);
      break;
    case database::kOlderThan:
    case database::kOlderOrEqual:
      FormatDate(window.to, text, sizeof text);
      first_date_ = text;
      first_date_field_.SetWindowText(text);
      break;
    default:
      break;
  }
  if (condition == kBetween) {
    FormatDate(window.to, text, sizeof text);
    second_date_ = text;
    second_date_field_.SetWindowText(text);
  }
  return condition;
}

DateWindow CMeteringPage::EnteredWindow() {
  int32_t d1 = 0;
  int32_t d2 = 0;
  if (condition_ != kIgnored) ParseDate(first_date_.c_str(), &d1);
  if (condition_ == kBetween) ParseDate(second_date_.c_str(), &d2);
  return database::WindowForCondition(condition_, d1, d2);
}

int CMeteringPage::Validate() {
  if (!UpdateData(TRUE)) return -5;
  if (description_.empty()) {
    MessageBeep(kStandardBeep);
    AfxMessageBox(resources::kEmptyDescription);
    return -1;
  }
  // Renaming onto another product would leave the product under its old
  // key with the other one's description.
  CProduct* other = nullptr;
  if (!key_.empty() && description_ != key_ && db_->Products.Lookup(description_.c_str(), other)) {
    MessageBeep(kStandardBeep);
    std::string text;
    std::string caption;
    AfxLoadString(resources::kNameInUse, text);
    AfxLoadString(resources::kNameInUseCaption, caption);
    MessageBox(text.c_str(), caption.c_str(), MB_ICONEXCLAMATION | MB_OK);
    return -1;
  }
  if (file_name_.empty()) {
    MessageBeep(kStandardBeep);
    AfxMessageBox(resources::kEmptyFileName);
    return -2;
  }
  if (file_name_.size() >= 2 && file_name_[1] == ':') {
    std::string network = file_name_;
    if (install::ToNetworkForm(&network, db_->ClientNetworkName) &&
        !EqualNoCase(network, file_name_) &&
        AfxMessageBox(resources::kUseUncName, MB_YESNO) == IDYES) {
      file_name_ = network;
      file_name_field_.SetWindowText(file_name_.c_str());
    }
  }
  if (condition_ != kIgnored) {
    int32_t d1 = 0;
    int32_t d2 = 0;
    const bool first_ok = ParseDate(first_date_.c_str(), &d1) != 0;
    const bool second_ok = condition_ != kBetween || ParseDate(second_date_.c_str(), &d2) != 0;
    if (!first_ok || !second_ok) {
      MessageBeep(kStandardBeep);
      AfxMessageBox(resources::kInvalidDate);
      return first_ok ? -4 : -3;
    }
  }
  return 0;
}

void CMeteringPage::WriteBack(CProduct* product) {
  if (!initialised_) return;
  product->Description = description_.c_str();
  product->Owner = owner_.c_str();
  product->Vendor = vendor_.c_str();
  const DateWindow window = EnteredWindow();
  if (window.from != product->DateFrom || window.to != product->DateTo) {
    product->DateFrom = window.from;
    product->DateTo = window.to;
    db_->ReloadNeeded = 1;
  }
  if (file_name_ != static_cast<LPCSTR>(product->FileName)) {
    product->FileName = file_name_.c_str();
    db_->ReloadNeeded = 1;
  }
}

void CMeteringPage::OnDictionary() {
  if (!UpdateData(TRUE)) return;
  CDictionarySelectDialog dlg(TRUE, GetParent());
  if (dlg.DoModal() != IDOK) return;
  if (!dlg.selection().empty()) {
    const auto& [description, value] = *dlg.selection().begin();
    description_ = description;
    vendor_ = dlg.vendor();
    if (size_t bar = value.find('|'); bar != std::string::npos) {
      file_name_ = value.substr(0, bar);
      char ignored[database::kMaxPathBuffer];
      DateWindow window;
      CLicenseData::ConvertProductFromString(value.substr(bar + 1).c_str(), ignored, window.from,
                                             window.to);
      ShowWindowDates(window);
      SelectCondition(kIgnored);
    }
  }
  OnConditionChanged();
  UpdateData(FALSE);
}

void CMeteringPage::OnBrowse() {
  if (!UpdateData(TRUE)) return;
  std::string filter;
  std::string title;
  AfxLoadString(resources::kExecutablesFilter, filter);
  AfxLoadString(resources::kSelectFilesTitle, title);
  for (char& c : filter) {
    if (c == '|') c = '\0';
  }
  char file[kOpenBufferSize] = "";
  OPENFILENAME ofn;
  ofn.hwndOwner = GetTopLevelParent() != nullptr ? GetTopLevelParent()->m_hWnd : m_hWnd;
  ofn.lpstrFilter = filter.c_str();
  ofn.lpstrFile = file;
  ofn.nMaxFile = sizeof file;
  ofn.lpstrTitle = title.c_str();
  ofn.Flags = OFN_FILEMUSTEXIST | OFN_HIDEREADONLY | OFN_ENABLEHOOK;
  ofn.lpfnHook = OpenDlgHelpButtonHookProc;
  if (!GetOpenFileName(&ofn)) {
    if (CommDlgExtendedError() == FNERR_BUFFERTOOSMALL) {
      AfxMessageBox(resources::kTooManyFiles);
      PostMessage(WM_COMMAND, control::kBrowseButton, 0);
    }
    return;
  }
  CWaitCursor wait;
  file[sizeof file - 1] = '\0';
  std::string path(file);
  if (size_t space = path.find(' '); space != std::string::npos) {
    std::string dir = path.substr(0, space);
    std::string name = path.substr(space + 1);
    if (dir.empty() || dir.back() != '\\') dir += '\\';
    if (!name.empty() && name.front() == '\\') name.erase(0, 1);
    path = dir + name;
  }
  path = Upper(path);
  FileSystem* fs = Host().file_system;
  FileStatus status;
  if (fs == nullptr || !fs->GetStatus(path, &status).ok()) return;

  std::string network = path;
  install::ToNetworkForm(&network, db_->ClientNetworkName);
  const std::string base = network.substr(network.rfind('\\') + 1);

  VersionInfo info;
  std::string description;
  const int code_page = Host().text != nullptr ? Host().text->code_page() : 1252;
  if (ReadVersionInfo(fs, path, code_page, &info).ok()) {
    info.QueryString(kDescriptionValue, &description);
    std::string version;
    if (info.QueryString(kVersionValue, &version)) {
      if (!description.empty() && description.back() != ' ') description += ' ';
      description += version;
    }
  }
  if (description.empty()) description = base;

  const std::string time = LongDate(status.mtime);
  const std::string spec = "X>=" + time + "<=" + time;
  char ignored[database::kMaxPathBuffer];
  DateWindow window;
  CLicenseData::ConvertProductFromString(spec.c_str(), ignored, window.from, window.to);

  description_ = description;
  file_name_ = network.rfind("\\\\", 0) == 0 ? network : base;
  ShowWindowDates(window);
  SelectCondition(kIgnored);
  OnConditionChanged();
  UpdateData(FALSE);
}

}  // namespace tarvelle::dialogs
