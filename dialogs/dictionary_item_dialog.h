// CDictionaryItemDialog: one entry of the software dictionary (template
// 5018): description, vendor, file name and a file-date condition with one
// or two dates. It works on copies: the caller sets the result description,
// the result product string (file name and date specification) and the
// vendor before DoModal and reads them after OK.
//
//   CDictionaryItemDialog dlg(this);
//   dlg.result_product_ = item->FileName + item->DateSpec;
//   if (dlg.DoModal() == IDOK) store.AddItem(..., dlg.result_description_.c_str(), ...);
#ifndef TARVELLE_DIALOGS_DICTIONARY_ITEM_DIALOG_H_
#define TARVELLE_DIALOGS_DICTIONARY_ITEM_DIALOG_H_

#include <cstdint>
#include <string>

#include "framework/framework.h"
#include "resources/resource_ids.h"

namespace tarvelle::dialogs {
inline constexpr int kMaxVendor = 512;
inline constexpr int kItemFieldLimit = 32760;
inline constexpr int kConditionIgnored = 6;
inline constexpr int kConditionBetween = 5;

// The file-date conditions, in the order of the condition box.
extern const char* const kDictionaryConditions[7];

// The range (from, to) of a condition with the midnights d1 and d2.
void DictionaryRange(int condition, int32_t d1, int32_t d2, int32_t* from, int32_t* to);
// The condition that shows a range; the range becomes 0, 0x7FFFFFFF when
// either bound is negative.
int DictionaryCondition(int32_t* from, int32_t* to);

class CDictionaryItemDialog : public platform::CDialog {
 public:
  explicit CDictionaryItemDialog(platform::CWnd* parent = nullptr);

  std::string vendor_;                 // in and out
  std::string result_description_;     // in and out
  std::string result_product_;         // in and out: file name and date specification
  int condition_ = kConditionIgnored;  // shown when result_product_ is empty

 protected:
  BOOL OnInitDialog() override;
  void DoDataExchange(platform::CDataExchange* dx) override;
  // Refuses an empty file name or description, an over-long vendor, a date
  // that does not read, what the dictionary file cannot hold (a comma in
  // the file name, a double quote in the description or vendor) and a
  // product string longer than its buffer; otherwise builds the results and
  // ends.
  void OnOK() override;

 private:
  void OnConditionChange();
  void UpdateDateFields();
  void ShowRange(int32_t from, int32_t to);
  void Refuse(UINT string_id, platform::CWnd* focus);

  platform::CEdit description_field_;
  platform::CEdit file_name_field_;
  platform::CStatic dash_;
  platform::CComboBox condition_box_;
  platform::CEdit second_date_field_;
  platform::CEdit first_date_field_;
  std::string first_date_;
  std::string second_date_;
  std::string file_name_;
  std::string description_;
};

}  // namespace tarvelle::dialogs

#endif  // TARVELLE_DIALOGS_DICTIONARY_ITEM_DIALOG_H_
