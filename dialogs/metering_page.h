// CMeteringPage: the Metering page of the product sheet (template 5001).
// What a product is called, who makes and owns it, and how its executable is
// recognised: the file name and a file-date condition with one or two dates.
// The values can be imported from the software dictionary or from an
// executable's version information.
//
// The page works on its own members; the product list dialog writes them
// into a product after the sheet's OK:
//
//   CMeteringPage page(db, "Text Editor");   // "" for a new product
//   CTabDialog sheet(79, this);
//   sheet.AddPage(&page);
//   if (sheet.DoModal() == IDOK) page.WriteBack(product);
#ifndef TARVELLE_DIALOGS_METERING_PAGE_H_
#define TARVELLE_DIALOGS_METERING_PAGE_H_

#include <string>

#include <tarvelle/license_data.h>

#include "database/date_conditions.h"
#include "dialogs/entry_combo_box.h"
#include "dialogs/tab_dialog.h"
#include "framework/framework.h"
#include "resources/resource_ids.h"

namespace tarvelle::dialogs {
inline constexpr int kMaxDateText = 10;  // characters of a date field

class CMeteringPage : public CMeteringPageBase {
 public:
  // db must outlive the page; key: the product being changed, empty for a
  // new one.
  CMeteringPage(CLicenseData* db, const std::string& key);

  // Checks the fields before the sheet's OK, telling the user what is wrong:
  // 0 valid, -1 empty description (or, for a product being changed, the
  // description of another product), -2 empty file name, -3 first date and
  // -4 second date unreadable; -5 when the fields could not be collected
  // (the data exchange has told the user and focused the field). Offers the
  // network form of a drive file name on the way.
  int Validate() override;

  // Moves description, owner, vendor, file name and date window into
  // product, setting ReloadNeeded of the database when the file name or the
  // window changed. Does nothing when the page was never shown.
  void WriteBack(CProduct* product);

  const std::string& description() const { return description_; }
  int condition() const { return condition_; }
  bool initialised() const { return initialised_ != 0; }

 protected:
  BOOL OnInitDialog() override;
  void DoDataExchange(platform::CDataExchange* dx) override;

 private:
  void OnConditionChanged();
  void OnDictionary();
  void OnBrowse();
  // Puts the dates of window into the date members and fields as its
  // condition shows them; returns that condition.
  int ShowWindowDates(database::DateWindow window);
  void SelectCondition(int condition);
  // The window of the condition and the date texts (parsed as far as the
  // condition needs them).
  database::DateWindow EnteredWindow();

  platform::CStatic dash_;
  platform::CEdit second_date_field_;
  platform::CEdit file_name_field_;
  platform::CEdit first_date_field_;
  platform::CEdit description_field_;
  platform::CComboBox condition_box_;
  std::string description_;
  std::string first_date_;
  std::string file_name_;
  std::string owner_;
  std::string vendor_;
  std::string second_date_;
  CEntryComboBox vendor_box_;
  CEntryComboBox owner_box_;
  short condition_ = database::kIgnored;
  CLicenseData* db_;
  std::string key_;
  short initialised_ = 0;
};

}  // namespace tarvelle::dialogs

#endif  // TARVELLE_DIALOGS_METERING_PAGE_H_
