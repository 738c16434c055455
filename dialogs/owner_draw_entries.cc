#include "dialogs/owner_draw_entries.h"

#include <algorithm>
#include <string>

namespace tarvelle::dialogs {

using namespace platform;

namespace {

short FontHeight(CWnd* wnd) {
  CFont* font = wnd->GetFont();
  if (font != nullptr && !font->empty()) return static_cast<short>(font->metrics().height);
  LOGFONT lf;
  GetStockFont(SYSTEM_FONT)->GetLogFont(&lf);
  CFont system;
  system.CreateFontIndirect(&lf);
  return static_cast<short>(system.metrics().height);
}

// The common drawing of both kinds: background, content, focus.
template <class Control>
void DrawEntry(Control* control, CImageStrip* strip, short text_height, LPDRAWITEMSTRUCT dis) {
  CDC* dc = CDC::FromHandle(dis->hDC);
  const bool focus_action = (dis->itemAction & ODA_FOCUS) != 0;
  const bool has_focus = (dis->itemState & ODS_FOCUS) != 0;
  if (dis->itemID == static_cast<UINT>(-1)) {
    if (focus_action) {
      CRect r(dis->rcItem);
      r.bottom = r.top + text_height;
      dc->DrawFocusRect(&r);
    }
    return;
  }
  const bool entire = (dis->itemAction & ODA_DRAWENTIRE) != 0;
  if (entire || (dis->itemAction & ODA_SELECT) != 0) {
    const bool selected = (dis->itemState & ODS_SELECTED) != 0;
    COLORREF back = GetSysColor(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW);
    dc->SetBkColor(back);
    dc->SetTextColor(GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
    dc->FillSolidRect(&dis->rcItem, back);
    if (strip != nullptr) {
      control->DrawItemContent(DrawContent{strip, dc, dis->rcItem, dis->rcItem.left,
                                           dis->rcItem.top, selected, dis->itemData,
                                           static_cast<int>(dis->itemID)});
    }
  }
  if (focus_action || (entire && has_focus)) dc->DrawFocusRect(&dis->rcItem);
}

}  // namespace

void CListBoxEx::SetImageStrip(CImageStrip* strip) {
  if (strip == strip_) return;
  strip_ = strip;
  if (m_hWnd != nullptr) Invalidate();
}

int CListBoxEx::OnCreate(LPCREATESTRUCT cs) {
  if (CListBox::OnCreate(cs) == -1) return -1;
  MeasureFont();
  return 0;
}

void CListBoxEx::MeasureFont() {
  text_height_ = FontHeight(this);
  multiple_ = (GetStyle() & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)) != 0 ? 1 : 0;
}

void CListBoxEx::MeasureItem(LPMEASUREITEMSTRUCT mis) {
  int cell = strip_ != nullptr ? strip_->cell_height() : 0;
  mis->itemHeight = static_cast<UINT>(std::max<int>(cell, text_height_));
}

void CListBoxEx::DrawItem(LPDRAWITEMSTRUCT dis) { DrawEntry(this, strip_, text_height_, dis); }

void CListBoxEx::OnRButtonDown(UINT, CPoint point) {
  CRect client;
  GetClientRect(&client);
  const int count = GetCount();
  for (int i = std::max(GetTopIndex(), 0); i < count; ++i) {
    CRect r;
    if (GetItemRect(i, &r) == LB_ERR || r.top >= client.bottom) break;
    if (r.PtInRect(point)) {
      if (multiple_) SetSel(i, !GetSel(i));
      break;
    }
  }
}

void CComboBoxEx::SetImageStrip(CImageStrip* strip) {
  if (strip == strip_) return;
  strip_ = strip;
  if (m_hWnd != nullptr) Invalidate();
}

int CComboBoxEx::OnCreate(LPCREATESTRUCT cs) {
  if (CComboBox::OnCreate(cs) == -1) return -1;
  MeasureFont();
  return 0;
}

void CComboBoxEx::MeasureFont() { text_height_ = FontHeight(this); }

void CComboBoxEx::MeasureItem(LPMEASUREITEMSTRUCT mis) {
  int cell = strip_ != nullptr ? strip_->cell_height() : 0;
  mis->itemHeight = static_cast<UINT>(std::max<int>(cell, text_height_));
}

void CComboBoxEx::DrawItem(LPDRAWITEMSTRUCT dis) { DrawEntry(this, strip_, text_height_, dis); }

int CNameListBox::CompareItem(LPCOMPAREITEMSTRUCT) { return 0; }

void CNameListBox::Remeasure() { MeasureFont(); }

void CNameListBox::DrawItemContent(const DrawContent& c) {
  std::string text;
  GetText(c.index, text);
  const int w = c.strip->cell_width();
  const int cell = text.find('#') != std::string::npos ? kGroupCell : kUserCell;
  c.dc->BitBlt(c.left + 1, c.top, w, c.strip->cell_height(), c.strip->image(), cell * w,
               c.strip->RowTop(c.selected), SRCCOPY);
  // One stop, and the origin, so far right that the key is never seen.
  int stop = 200 * (c.left + w);
  c.dc->TabbedTextOut(c.left + w + 3, c.top, text.c_str(), static_cast<int>(text.size()), 1, &stop,
                      stop);
}

int CGroupComboBox::CompareItem(LPCOMPAREITEMSTRUCT) { return 0; }

void CGroupComboBox::Remeasure() { MeasureFont(); }

void CGroupComboBox::DrawItemContent(const DrawContent& c) {
  std::string text;
  GetLBText(c.index, text);
  text = text.substr(0, text.find('\t'));
  const int w = c.strip->cell_width();
  c.dc->BitBlt(c.left + 1, c.top + 1, w, c.strip->cell_height(), c.strip->image(), kGroupCell * w,
               c.strip->RowTop(c.selected), SRCCOPY);
  CRect clip(c.item);
  c.dc->ExtTextOut(c.left + w + 3, c.top, ETO_CLIPPED, &clip, text.c_str(),
                   static_cast<UINT>(text.size()));
}

}  // namespace tarvelle::dialogs
