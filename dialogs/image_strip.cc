#include "dialogs/image_strip.h"

namespace tarvelle::dialogs {

using namespace platform;

CImageStrip::CImageStrip(UINT bitmap_id, int cell_width, COLORREF upper_key, COLORREF lower_key)
    : window_(GetSysColor(COLOR_WINDOW)),
      highlight_(GetSysColor(COLOR_HIGHLIGHT)),
      window_text_(GetSysColor(COLOR_WINDOWTEXT)),
      highlight_text_(GetSysColor(COLOR_HIGHLIGHTTEXT)),
      upper_key_(upper_key),
      lower_key_(lower_key),
      bitmap_id_(bitmap_id),
      cell_width_(static_cast<short>(cell_width)) {
  image_.CreateCompatibleDC(nullptr);
  Prepare();
}

void CImageStrip::Prepare() {
  CBitmap source;
  if (!source.LoadBitmap(bitmap_id_)) return;
  BITMAP bm;
  source.GetBitmap(&bm);
  const int w = bm.bmWidth;
  const int ch = bm.bmHeight / 2;
  cell_height_ = static_cast<short>(ch);

  CDC src;
  src.CreateCompatibleDC(nullptr);
  CBitmap* old_src = src.SelectObject(&source);

  // Upper mask row: 1 where both halves carry their key colours (the
  // background); the lower row is its inverse.
  CBitmap mask;
  mask.CreateBitmap(w, 2 * ch, 1, 1, nullptr);
  CDC mdc;
  mdc.CreateCompatibleDC(nullptr);
  CBitmap* old_mask = mdc.SelectObject(&mask);
  for (int y = 0; y < ch; ++y) {
    for (int x = 0; x < w; ++x) {
      bool back = src.GetPixel(x, y) == upper_key_ && src.GetPixel(x, y + ch) == lower_key_;
      mdc.SetPixel(x, y, back ? kWhite : kBlack);
      mdc.SetPixel(x, y + ch, back ? kBlack : kWhite);
    }
  }

  image_bitmap_.CreateCompatibleBitmap(nullptr, w, 2 * ch);
  image_.SelectObject(&image_bitmap_);
  image_.FillSolidRect(0, 0, w, ch, highlight_);
  image_.FillSolidRect(0, ch, w, ch, window_);
  // Monochrome to colour: black stays black, white keeps the destination.
  image_.SetTextColor(kBlack);
  image_.SetBkColor(kWhite);
  src.SetTextColor(kBlack);
  src.SetBkColor(kWhite);

  // The source's pictures on black, then ORed over each masked row.
  image_.BitBlt(0, 0, w, ch, &mdc, 0, 0, SRCAND);
  src.BitBlt(0, 0, w, ch, &mdc, 0, ch, SRCAND);
  image_.BitBlt(0, 0, w, ch, &src, 0, 0, SRCPAINT);
  image_.BitBlt(0, ch, w, ch, &mdc, 0, 0, SRCAND);
  image_.BitBlt(0, ch, w, ch, &src, 0, 0, SRCPAINT);

  mdc.SelectObject(old_mask);
  src.SelectObject(old_src);
}

}  // namespace tarvelle::dialogs
