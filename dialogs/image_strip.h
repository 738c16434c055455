// CImageStrip: a bitmap resource of small pictures side by side, prepared
// once for drawing on list entries. The source's upper half holds the
// pictures on the first key colour, its lower half the same pictures on the
// second; the prepared image has two rows of cells: the pictures on the
// highlight background (upper row, for selected entries) and on the window
// background (lower row).
//
//   CImageStrip strip;                       // bitmap 104, 16-pixel cells
//   dc->BitBlt(x, y, strip.cell_width(), strip.cell_height(), strip.image(),
//              1 * strip.cell_width(), strip.RowTop(selected), SRCCOPY);
#ifndef TARVELLE_DIALOGS_IMAGE_STRIP_H_
#define TARVELLE_DIALOGS_IMAGE_STRIP_H_

#include "framework/framework.h"

namespace tarvelle::dialogs {

using platform::COLORREF;

inline constexpr UINT kPeopleBitmap = 104;  // user and group pictures
inline constexpr int kPictureWidth = 16;
inline constexpr COLORREF kUpperKey = 0x00FF0000;  // pure blue
inline constexpr COLORREF kLowerKey = 0x00FF00FF;  // magenta
inline constexpr int kUserCell = 0;
inline constexpr int kGroupCell = 1;

class CImageStrip {
 public:
  // Reads the system colours and prepares bitmap_id. A missing bitmap leaves
  // an empty image (cell height 0).
  explicit CImageStrip(UINT bitmap_id = kPeopleBitmap, int cell_width = kPictureWidth,
                       COLORREF upper_key = kUpperKey, COLORREF lower_key = kLowerKey);
  CImageStrip(const CImageStrip&) = delete;
  CImageStrip& operator=(const CImageStrip&) = delete;

  // The prepared image, W by 2 x cell height; the source for drawing cells.
  platform::CDC* image() { return &image_; }
  int cell_height() const { return cell_height_; }
  int cell_width() const { return cell_width_; }
  UINT bitmap_id() const { return bitmap_id_; }
  // Top of the row for a selected (upper) or unselected (lower) entry.
  int RowTop(bool selected) const { return selected ? 0 : cell_height_; }
  // The colours read at construction.
  COLORREF window() const { return window_; }
  COLORREF highlight() const { return highlight_; }
  COLORREF window_text() const { return window_text_; }
  COLORREF highlight_text() const { return highlight_text_; }

 private:
  void Prepare();

  COLORREF window_;
  COLORREF highlight_;
  COLORREF window_text_;
  COLORREF highlight_text_;
  COLORREF upper_key_;
  COLORREF lower_key_;
  platform::CBitmap image_bitmap_;  // before image_, which holds it selected
  platform::CDC image_;
  UINT bitmap_id_;
  short cell_height_ = 0;
  short cell_width_;
};

}  // namespace tarvelle::dialogs

#endif  // TARVELLE_DIALOGS_IMAGE_STRIP_H_
