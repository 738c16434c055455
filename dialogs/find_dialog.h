// CFindDialog: the modeless Find dialog (template 5014) over a dictionary
// list. It only collects the search options; its owner searches its own
// list when it gets kFindNextMessage, and answers kSearchDoneMessage, which
// enables Find Next again. Cancel posts kFindClosingMessage: the owner then
// destroys the dialog. All three are posted with parameters 0.
//
//   find_ = new CFindDialog(this);
//   if (!find_->Create()) { delete find_; find_ = nullptr; }
#ifndef TARVELLE_DIALOGS_FIND_DIALOG_H_
#define TARVELLE_DIALOGS_FIND_DIALOG_H_

#include <string>

#include "framework/framework.h"
#include "resources/resource_ids.h"

namespace tarvelle::dialogs {

inline constexpr UINT kFindNextMessage = platform::WM_USER + 10;     // Find dialog to owner
inline constexpr UINT kSearchDoneMessage = platform::WM_USER + 11;   // owner to Find dialog
inline constexpr UINT kFindClosingMessage = platform::WM_USER + 12;  // Find dialog to owner

// The search field.
inline constexpr WORD kSearchDescription = 1;
inline constexpr WORD kSearchVendor = 2;
inline constexpr WORD kSearchFileName = 4;

class CFindDialog : public platform::CDialog {
 public:
  // owner gets the messages; it must outlive the dialog's window.
  explicit CFindDialog(platform::CWnd* owner);

  // Creates the window modeless, owned by the owner. Returns 0 on failure.
  BOOL Create();

  const std::string& find_text() const { return find_text_; }
  WORD match_case() const { return static_cast<WORD>(match_case_); }
  WORD search_field() const { return search_field_; }
  WORD upward() const { return upward_; }
  // 1 when text, case or field differ from the previous search.
  WORD changed() const { return changed_; }

 protected:
  // Moves to the screen's top left corner and checks the buttons in force.
  BOOL OnInitDialog() override;
  void DoDataExchange(platform::CDataExchange* dx) override;
  // Posts the closing message; the owner destroys the dialog.
  void OnCancel() override;
  // Enter: as Find Next.
  void OnOK() override;

 private:
  void OnFindNext();
  void OnField(WORD field);
  void OnDirection(WORD upward);
  void CheckButtons();

  platform::CButton find_next_;
  platform::CEdit text_field_;
  std::string find_text_;
  int match_case_ = 0;
  platform::CButton up_, down_;
  platform::CButton by_description_, by_vendor_, by_file_name_;
  WORD search_field_ = kSearchDescription;
  WORD upward_ = 0;
  WORD changed_ = 1;
  WORD last_search_field_ = kSearchDescription;
  WORD last_upward_ = 0;
  WORD last_match_case_ = 0;
  std::string last_text_;
  platform::CWnd* owner_;
};

}  // namespace tarvelle::dialogs

#endif  // TARVELLE_DIALOGS_FIND_DIALOG_H_
