// Owner-drawn list and combo boxes that show a picture of an image strip
// before each entry: CListBoxEx and CComboBoxEx draw the entry's background
// and focus and leave its content to DrawItemContent; CNameListBox (users and
// groups, "display name<tab>key") and CGroupComboBox (groups) are the
// concrete ones.
//
// A page attaches them to its template's controls:
//
//   names_.SetImageStrip(&strip_);
//   names_.SubclassDlgItem(1040, this);
//   names_.Remeasure();
#ifndef TARVELLE_DIALOGS_OWNER_DRAW_ENTRIES_H_
#define TARVELLE_DIALOGS_OWNER_DRAW_ENTRIES_H_

#include "dialogs/image_strip.h"
#include "framework/framework.h"

namespace tarvelle::dialogs {

// What DrawItemContent gets for one entry.
struct DrawContent {
  CImageStrip* strip;   // never null
  platform::CDC* dc;    // background filled, colours set
  platform::RECT item;  // the entry's rectangle
  int left;             // item.left
  int top;              // item.top
  bool selected;
  platform::DWORD_PTR data;  // the entry's item data
  int index;                 // the entry
};

class CListBoxEx : public platform::CListBox {
 public:
  // Sets the strip (not owned; it must outlive the control) and repaints
  // when it changed.
  void SetImageStrip(CImageStrip* strip);
  CImageStrip* image_strip() const { return strip_; }
  short text_height() const { return text_height_; }
  bool multiple_selection() const { return multiple_ != 0; }

  void DrawItem(platform::LPDRAWITEMSTRUCT dis) override;
  void MeasureItem(platform::LPMEASUREITEMSTRUCT mis) override;
  // Draws one entry's picture and text over its prepared background.
  virtual void DrawItemContent(const DrawContent& content) = 0;

 protected:
  int OnCreate(platform::LPCREATESTRUCT cs) override;
  // Toggles the selection of the entry under point in a multiple-selection
  // list; never passed on.
  void OnRButtonDown(UINT flags, platform::CPoint point) override;
  // Text height from the control's font (else the system font's) and the
  // selection flag from the style.
  void MeasureFont();

  short text_height_ = 0;
  short multiple_ = 0;
  CImageStrip* strip_ = nullptr;
};

class CComboBoxEx : public platform::CComboBox {
 public:
  void SetImageStrip(CImageStrip* strip);
  CImageStrip* image_strip() const { return strip_; }
  short text_height() const { return text_height_; }

  void DrawItem(platform::LPDRAWITEMSTRUCT dis) override;
  void MeasureItem(platform::LPMEASUREITEMSTRUCT mis) override;
  virtual void DrawItemContent(const DrawContent& content) = 0;

 protected:
  int OnCreate(platform::LPCREATESTRUCT cs) override;
  void MeasureFont();

  short text_height_ = 0;
  CImageStrip* strip_ = nullptr;
};

// Users and groups: "display name<tab>key"; a key with "#" is a group.
class CNameListBox : public CListBoxEx {
 public:
  // Every two entries compare equal: the list keeps the order of insertion.
  int CompareItem(platform::LPCOMPAREITEMSTRUCT cis) override;
  void DrawItemContent(const DrawContent& content) override;
  // Measures the font again (after subclassing a created control).
  virtual void Remeasure();
};

// Groups: the group picture and the text up to the first tab.
class CGroupComboBox : public CComboBoxEx {
 public:
  int CompareItem(platform::LPCOMPAREITEMSTRUCT cis) override;
  void DrawItemContent(const DrawContent& content) override;
  virtual void Remeasure();
};

}  // namespace tarvelle::dialogs

#endif  // TARVELLE_DIALOGS_OWNER_DRAW_ENTRIES_H_
