// The dictionary lists of the dictionary dialogs (control 365 of templates
// 5016, 5017 and 5019): owner-drawn, sorted, without strings; each entry's
// item data is a CDictionaryItem of the store, which the list never frees.
// CDictionaryListDialog is what the three dialogs share: the list, the Find
// dialog and the search it asks for.
#ifndef TARVELLE_DIALOGS_DICTIONARY_LIST_H_
#define TARVELLE_DIALOGS_DICTIONARY_LIST_H_

#include <functional>

#include "dialogs/find_dialog.h"
#include "dialogs/software_dictionary.h"
#include "framework/framework.h"

namespace tarvelle::dialogs {

inline constexpr int kExtentPerCharacter = 15;  // horizontal extent, pixels per character

class CDictionaryListBox : public platform::CListBox {
 public:
  // "Description, FILENAME[, Vendor]" on one line, highlighted when
  // selected, with the focus rectangle inset by 1; nothing for entry -1.
  void DrawItem(platform::LPDRAWITEMSTRUCT dis) override;
  // By description (lstrcmp), then by file name while compare_file_names
  // is set; item data -1 on either side is "less".
  int CompareItem(platform::LPCOMPAREITEMSTRUCT cis) override;
  // A typed character selects the next entry whose description starts with
  // it (without regard to case), wrapping, stopping before the caret.
  int CharToItem(UINT ch, UINT caret) override;
  // key_handler first (space and Delete in the editor); codes from 0x30 on
  // keep the caret; the others get the default handling.
  int VKeyToItem(UINT key, UINT caret) override;

  // Adds item with itself as item data; returns the index or LB_ERR/LB_ERRSPACE.
  int AddItem(CDictionaryItem* item);
  CDictionaryItem* Item(int index) const;
  // Selects index alone (the current selection in a single-selection list,
  // otherwise every other entry deselected first) and tells the owner the
  // selection changed.
  void SelectOnly(int index);
  // 15 pixels per character of the widest entry.
  void UpdateExtent();
  bool multiple() const;

  WORD compare_file_names_ = 1;               // sorting compares file names of equal descriptions
  bool count_vendor_ = true;                  // the vendor counts in an entry's width
  std::function<int(UINT key)> key_handler_;  // -2 when it handled the key, else -1
};

class CDictionaryListDialog : public platform::CDialog {
 public:
  CDictionaryListDialog(UINT template_id, platform::CWnd* parent);
  // Closes a Find dialog that is still open.
  ~CDictionaryListDialog() override;

  CFindDialog* find_dialog() const { return find_; }

 protected:
  // Fills the list with every entry of store, redrawing off meanwhile.
  // Returns false when the list ran out of space (the extent is set anyway).
  bool FillList(CSoftwareDictionary& store);
  // Find (157): focuses an open Find dialog, else creates one.
  void OnFind();
  // The Find dialog asks for a search: from the current entry (one step
  // past it when the options did not change) in the chosen direction,
  // wrapping, selecting the first entry whose field contains the text.
  void OnFindNext();
  // While true, a search request only beeps.
  virtual bool Busy() const { return false; }
  // The Find dialog was cancelled.
  void OnFindClosing();
  void CloseFind();

  CDictionaryListBox list_;
  CFindDialog* find_ = nullptr;
};

}  // namespace tarvelle::dialogs

#endif  // TARVELLE_DIALOGS_DICTIONARY_LIST_H_
