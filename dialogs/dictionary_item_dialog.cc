#include "dialogs/dictionary_item_dialog.h"

#include <tarvelle/license_data.h>

#include <cstring>

#include "database/product_identification.h"
#include "dialogs/date_field.h"
#include "dialogs/software_dictionary.h"
#include "resources/resource_ids.h"

namespace tarvelle::dialogs {

using namespace platform;
namespace control = resources::control;

namespace {

constexpr int32_t kForever = 0x7FFFFFFF;
constexpr int32_t kLastMinute = 86340;  // 23 hours 59 minutes

// The text as the emptiness checks see it: without a surrounding "%[" "]"
// and trailing spaces.
std::string Bare(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  if (s.size() >= 3 && s.compare(0, 2, "%[") == 0 && s.back() == ']') s = s.substr(2, s.size() - 3);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

}  // namespace

const char* const kDictionaryConditions[7] = {
    "is newer than", "is newer than or equal to",
    "is older than", "is older than or equal to",
    "is equal to",   "is between",
    "is ignored",
};

void DictionaryRange(int condition, int32_t d1, int32_t d2, int32_t* from, int32_t* to) {
  switch (condition) {
    case 0:
      *from = d1 + 1, *to = kForever;
      break;
    case 1:
      *from = d1, *to = kForever;
      break;
    case 2:
      *from = 0, *to = d1 + kLastMinute + 1;
      break;
    case 3:
      *from = 0, *to = d1 + kLastMinute;
      break;
    case 4:
      *from = d1, *to = d1;
      break;
    case 5:
      *from = d1, *to = d2 + kLastMinute;
      break;
    default:
      *from = 0, *to = kForever;
      break;
  }
}

int DictionaryCondition(int32_t* from, int32_t* to) {
  if (*from < 0 || *to < 0) {
    *from = 0;
    *to = kForever;
    return kConditionIgnored;
  }
  if (*from != 0) {
    if (*to == kForever) return (*from & 1) != 0 ? 0 : 1;
    return *from == *to ? 4 : kConditionBetween;
  }
  if (*to != kForever) return (*to & 1) != 0 ? 2 : 3;
  return kConditionIgnored;
}

CDictionaryItemDialog::CDictionaryItemDialog(CWnd* parent)
    : CDialog(resources::kDictionaryItemDialog, parent) {
  MapNotify(control::kDateCondition, CBN_SELCHANGE, [this] { OnConditionChange(); });
}

void CDictionaryItemDialog::DoDataExchange(CDataExchange* dx) {
  DDX_Control(dx, control::kItemDescription, description_field_);
  DDX_Control(dx, control::kItemFileName, file_name_field_);
  DDX_Control(dx, control::kDateDash, dash_);
  DDX_Control(dx, control::kDateCondition, condition_box_);
  DDX_Control(dx, control::kSecondDate, second_date_field_);
  DDX_Control(dx, control::kFirstDate, first_date_field_);
  DDX_Text(dx, control::kFirstDate, first_date_);
  DDX_Text(dx, control::kSecondDate, second_date_);
  DDX_Text(dx, control::kItemFileName, file_name_);
  DDX_Text(dx, control::kItemDescription, description_);
  DDX_Text(dx, control::kItemVendor, vendor_);
  DDV_MaxChars(dx, vendor_, kMaxVendor);
}

BOOL CDictionaryItemDialog::OnInitDialog() {
  CenterWindow();
  BOOL result = CDialog::OnInitDialog();
  for (const char* text : kDictionaryConditions) condition_box_.AddString(text);
  file_name_field_.LimitText(kItemFieldLimit);
  description_field_.LimitText(kItemFieldLimit);
  description_field_.SetWindowText(result_description_.c_str());
  if (!result_product_.empty()) {
    size_t at = result_product_.find('>');
    if (at == std::string::npos) at = result_product_.find('<');
    if (at == std::string::npos) {
      file_name_field_.SetWindowText(result_product_.c_str());
      condition_ = kConditionIgnored;
    } else {
      file_name_field_.SetWindowText(result_product_.substr(0, at).c_str());
      char name[database::kMaxPathBuffer];
      LONG from = 0, to = 0;
      CLicenseData::ConvertProductFromString(result_product_.c_str(), name, from, to);
      ShowRange(from, to);
    }
  }
  condition_box_.SetCurSel(condition_);
  file_name_field_.SetSel(0, -1);
  UpdateDateFields();
  return result;
}

void CDictionaryItemDialog::ShowRange(int32_t from, int32_t to) {
  condition_ = DictionaryCondition(&from, &to);
  char text[kDateTextSize] = "";
  // The last day an upper bound admits is the day of the bound itself: the
  // dialog writes the day's 23:59 (a strict bound reads back a second
  // earlier), and a date-only bound of the file admits the whole day.
  const int32_t last_day = to;
  switch (condition_) {
    case 0:
    case 1:
    case 4:
      FormatDate(from, text, sizeof text);
      first_date_field_.SetWindowText(text);
      break;
    case 2:
    case 3:
      FormatDate(last_day, text, sizeof text);
      first_date_field_.SetWindowText(text);
      break;
    case kConditionBetween:
      FormatDate(from, text, sizeof text);
      first_date_field_.SetWindowText(text);
      FormatDate(last_day, text, sizeof text);
      second_date_field_.SetWindowText(text);
      break;
    default:
      break;
  }
}

void CDictionaryItemDialog::OnConditionChange() {
  int index = condition_box_.GetCurSel();
  condition_ = index < 0 ? kConditionIgnored : index;
  UpdateDateFields();
}

void CDictionaryItemDialog::UpdateDateFields() {
  const int between = condition_ == kConditionBetween ? SW_SHOW : SW_HIDE;
  second_date_field_.ShowWindow(between);
  dash_.ShowWindow(between);
  first_date_field_.ShowWindow(condition_ == kConditionIgnored ? SW_HIDE : SW_SHOW);
}

void CDictionaryItemDialog::Refuse(UINT string_id, CWnd* focus) {
  std::string text, caption;
  AfxLoadString(string_id, text);
  AfxLoadString(resources::kAppTitle, caption);
  MessageBox(text.c_str(), caption.c_str(), MB_OK | MB_ICONEXCLAMATION);
  if (focus != nullptr) focus->SetFocus();
}

void CDictionaryItemDialog::OnOK() {
  std::string text;
  file_name_field_.GetWindowText(text);
  if (Bare(text).empty()) return Refuse(resources::kNoFileName, &file_name_field_);
  description_field_.GetWindowText(text);
  if (Bare(text).empty()) return Refuse(resources::kNoDescription, &description_field_);
  if (!UpdateData(TRUE)) return;
  int32_t d1 = 0, d2 = 0;
  if (condition_ != kConditionIgnored) {
    if (!ParseDate(first_date_.c_str(), &d1) ||
        (condition_ == kConditionBetween && !ParseDate(second_date_.c_str(), &d2))) {
      return Refuse(resources::kInvalidDate, nullptr);
    }
  }
  // The dictionary's lines keep a description and a vendor in double quotes
  // and end the file name at a comma.
  if (file_name_.find(',') != std::string::npos) {
    return Refuse(resources::kCommaInFileName, &file_name_field_);
  }
  if (description_.find('"') != std::string::npos) {
    return Refuse(resources::kQuoteInText, &description_field_);
  }
  if (vendor_.find('"') != std::string::npos)
    return Refuse(resources::kQuoteInText, GetDlgItem(control::kItemVendor));
  int32_t from = 0, to = 0;
  DictionaryRange(condition_, d1, d2, &from, &to);
  // The product string holds what fits its buffer: the bounds alone tell
  // whether the file name still fits before them.
  char product[database::kMaxPathBuffer];
  CLicenseData::ConvertProductToString(product, "", from, to);
  if (file_name_.size() + std::strlen(product) >= sizeof product) {
    return Refuse(resources::kProductTooLong, &file_name_field_);
  }
  CLicenseData::ConvertProductToString(product, file_name_.c_str(), from, to);
  result_product_ = product;
  result_description_ = description_;
  EndDialog(IDOK);
}

}  // namespace tarvelle::dialogs
