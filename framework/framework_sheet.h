// Property sheets and pages.
//
// A sheet shows one page at a time under a row of tabs (control
// kIdTabControl), with the buttons OK (IDOK, the default), Cancel
// (IDCANCEL), Apply Now (kIdApplyNow, 0xEA00; enabled by SetModified) and
// Help (kIdHelp, 0xE145) in a row under the pages, right-aligned. The sheet's
// window and those controls are made in OnCreate, which a derived sheet may
// extend (calling the base first). A page's window is created from its
// template (WS_CHILD) the first time the page is shown, so a page never
// shown is never initialised.
//
// Changing the page asks the current page's OnKillActive (which checks its
// data; a failure keeps it), then calls the new page's OnSetActive. OK does
// the same check on the current page, calls OnOK of every page that has a
// window and ends with IDOK; Cancel calls their OnCancel and ends with
// IDCANCEL; Help asks for help on the current page (0x20000 + its
// template).
//
//   CPropertySheet sheet(150, parent);     // caption from string 150
//   sheet.AddPage(&events);
//   sheet.AddPage(&groups);
//   if (sheet.DoModal() == IDOK) { events.WriteBack(); groups.WriteBack(); }
#ifndef TARVELLE_FRAMEWORK_FRAMEWORK_SHEET_H_
#define TARVELLE_FRAMEWORK_FRAMEWORK_SHEET_H_

#include <string>
#include <vector>

#include "framework/framework_dialog.h"

namespace tarvelle::platform {

class CPropertySheet;

class CPropertyPage : public CDialog {
 public:
  // caption_id 0: the template's caption names the tab.
  explicit CPropertyPage(UINT template_id, UINT caption_id = 0);
  // Leaves the sheet it was added to, so that a sheet that outlives its
  // pages never reaches a destroyed one.
  ~CPropertyPage() override;

  // The page becomes the current one; 0 refuses.
  virtual BOOL OnSetActive();
  // The page stops being the current one; the default checks and collects
  // the data (UpdateData) and refuses on failure.
  virtual BOOL OnKillActive();
  // The sheet ended with OK or Cancel. Nothing by default.
  void OnOK() override;
  void OnCancel() override;
  // Apply Now: OnOK by default; returns 1.
  virtual BOOL OnApply();
  // Enables the sheet's Apply Now button.
  void SetModified(BOOL changed = TRUE);
  // The sheet this page was added to, or nullptr.
  CPropertySheet* GetSheet() const { return sheet_; }
  // The tab's text.
  std::string GetCaption() const;

 private:
  friend class CPropertySheet;
  UINT caption_id_;
  CPropertySheet* sheet_ = nullptr;
  bool modified_ = false;
};

class CPropertySheet : public CWnd {
 public:
  CPropertySheet(UINT caption_id, CWnd* parent = nullptr, UINT select_page = 0);
  CPropertySheet(const char* caption, CWnd* parent = nullptr, UINT select_page = 0);
  ~CPropertySheet() override;

  // Pages in display order; the sheet does not own them.
  void AddPage(CPropertyPage* page);
  int GetPageCount() const { return static_cast<int>(pages_.size()); }
  CPropertyPage* GetPage(int index) const;
  CPropertyPage* GetActivePage() const;
  int GetActiveIndex() const { return active_; }
  int GetPageIndex(CPropertyPage* page) const;
  // Shows the page; returns 0 when the current page refuses to go or the
  // new one cannot be shown.
  BOOL SetActivePage(int index);
  BOOL SetActivePage(CPropertyPage* page);
  // The page tabs.
  CWnd* GetTabControl() const;

  // Runs the sheet modally; returns IDOK or IDCANCEL, or -1 when its window
  // could not be created.
  virtual int DoModal();
  void EndDialog(int result);

  CWnd* m_pParentWnd = nullptr;

 protected:
  // Makes the tabs, the buttons and the first page; -1 fails the creation.
  int OnCreate(LPCREATESTRUCT cs) override;
  virtual void OnOK();
  virtual void OnCancel();
  virtual void OnApply();
  void OnHelp() override;
  BOOL OnCommand(WPARAM wparam, LPARAM lparam) override;
  BOOL OnNotify(WPARAM wparam, LPARAM lparam, LRESULT* result) override;

 private:
  friend class CPropertyPage;
  void Modified();
  // Drops a page that is being destroyed from the list, without touching it.
  void ForgetPage(CPropertyPage* page);
  RECT page_rect_;  // where pages go, in the sheet's client area
  std::string caption_;
  std::vector<CPropertyPage*> pages_;
  int active_ = -1;
  int initial_ = 0;
};

}  // namespace tarvelle::platform

#endif  // TARVELLE_FRAMEWORK_FRAMEWORK_SHEET_H_
