// The raster layer: raster operations, colour and monochrome transfers, text
// with tabs, focus rectangles, and recordings that replay to the same pixels.
#include <gtest/gtest.h>

#include "support/test_platform.h"
#include "ui/device_context.h"
#include "ui/raster.h"
#include "ui/resources.h"
#include "ui/ui_constants.h"

namespace tarvelle::platform {
namespace {

constexpr COLORREF kBlue = RGB(0, 0, 255);
constexpr COLORREF kMagenta = RGB(255, 0, 255);
constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kGreen = RGB(0, 255, 0);

TEST(RasterOps, CombineTheColourBits) {
  struct Case {
    DWORD rop;
    COLORREF src, dst, expected;
  };
  const Case cases[] = {
      {SRCCOPY, 0x123456, 0xABCDEF, 0x123456},
      {SRCAND, 0x00FF0F, 0x0F0FFF, 0x000F0F},
      {SRCPAINT, 0x00FF00, 0x0000FF, 0x00FFFF},
      {SRCINVERT, 0xFFFF00, 0x0F0F0F, 0xF0F00F},
      {NOTSRCCOPY, 0x00FF00, 0x123456, 0xFF00FF},
      {SRCERASE, 0xFFFF00, 0x00FF00, 0xFF0000},
      {DSTINVERT, 0x123456, 0x000000, 0xFFFFFF},
      {BLACKNESS, 0x123456, 0x654321, 0x000000},
      {WHITENESS, 0x000000, 0x000000, 0xFFFFFF},
      {0x12345678, 0x111111, 0x222222, 0x222222},  // unknown
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ApplyRop(c.rop, c.src, c.dst), c.expected) << std::hex << c.rop;
  }
}

// A memory context with its own bitmap of w by h.
struct Surface {
  Surface(int w, int h, bool mono, COLORREF fill = kBlack) {
    dc.CreateCompatibleDC(nullptr);
    if (mono)
      bitmap.CreateBitmap(w, h, 1, 1, nullptr);
    else
      bitmap.CreateCompatibleBitmap(nullptr, w, h);
    dc.SelectObject(&bitmap);
    CRect all(0, 0, w, h);
    dc.FillSolidRect(&all, fill);
    dc.SetBkColor(kWhite);
  }
  CDC dc;
  CBitmap bitmap;
};

TEST(RasterTransfers, ColourToMonochromeAndBack) {
  Surface colour(3, 1, false);
  colour.dc.SetPixel(0, 0, kBlue);
  colour.dc.SetPixel(1, 0, kRed);
  colour.dc.SetPixel(2, 0, kBlue);
  Surface mono(3, 1, true);
  colour.dc.SetBkColor(kBlue);  // the source's background becomes white
  ASSERT_TRUE(mono.dc.BitBlt(0, 0, 3, 1, &colour.dc, 0, 0, SRCCOPY));
  EXPECT_EQ(mono.dc.GetPixel(0, 0), kWhite);
  EXPECT_EQ(mono.dc.GetPixel(1, 0), kBlack);
  EXPECT_EQ(mono.dc.GetPixel(2, 0), kWhite);
  Surface back(3, 1, false);
  back.dc.SetTextColor(kGreen);  // black bits
  back.dc.SetBkColor(kMagenta);  // white bits
  ASSERT_TRUE(back.dc.BitBlt(0, 0, 3, 1, &mono.dc, 0, 0, SRCCOPY));
  EXPECT_EQ(back.dc.GetPixel(0, 0), kMagenta);
  EXPECT_EQ(back.dc.GetPixel(1, 0), kGreen);
  // A fresh memory context holds a monochrome bitmap: what is made
  // compatible with it is monochrome too.
  CDC fresh;
  fresh.CreateCompatibleDC(nullptr);
  CBitmap b;
  b.CreateCompatibleBitmap(&fresh, 4, 4);
  BITMAP info;
  ASSERT_GT(b.GetBitmap(&info), 0);
  EXPECT_EQ(info.bmBitsPixel, 1);
}

// Two rows of pictures from a source whose upper half is on blue and whose
// lower half is on magenta: a pixel is background only where both halves
// carry their key colour.
TEST(RasterTransfers, MaskedPictureOnTwoBackgrounds) {
  const int w = 3, cell = 1;
  Surface src(w, 2 * cell, false);
  const COLORREF upper[w] = {kBlue, kBlue, kRed};      // x 1 is blue, but ...
  const COLORREF lower[w] = {kMagenta, kGreen, kRed};  // ... not magenta below
  for (int x = 0; x < w; ++x) {
    src.dc.SetPixel(x, 0, upper[x]);
    src.dc.SetPixel(x, 1, lower[x]);
  }
  const COLORREF highlight = GetSysColor(COLOR_HIGHLIGHT), window = GetSysColor(COLOR_WINDOW);

  Surface mask(w, 2 * cell, true);
  src.dc.SetBkColor(kBlue);
  mask.dc.BitBlt(0, 0, w, cell, &src.dc, 0, 0, SRCCOPY);
  src.dc.SetBkColor(kMagenta);
  mask.dc.BitBlt(0, 0, w, cell, &src.dc, 0, cell, SRCAND);
  mask.dc.BitBlt(0, cell, w, cell, &mask.dc, 0, 0, NOTSRCCOPY);

  Surface prepared(w, 2 * cell, false);
  prepared.dc.FillSolidRect(0, 0, w, cell, highlight);
  prepared.dc.FillSolidRect(0, cell, w, cell, window);
  prepared.dc.SetBkColor(kWhite);
  prepared.dc.SetTextColor(kBlack);
  Surface picture(w, cell, false);
  picture.dc.SetBkColor(kWhite);
  picture.dc.SetTextColor(kBlack);
  picture.dc.BitBlt(0, 0, w, cell, &src.dc, 0, 0, SRCCOPY);
  picture.dc.BitBlt(0, 0, w, cell, &mask.dc, 0, cell, SRCAND);
  prepared.dc.BitBlt(0, 0, w, cell, &mask.dc, 0, 0, SRCAND);
  prepared.dc.BitBlt(0, 0, w, cell, &picture.dc, 0, 0, SRCPAINT);
  prepared.dc.BitBlt(0, cell, w, cell, &mask.dc, 0, 0, SRCAND);
  prepared.dc.BitBlt(0, cell, w, cell, &picture.dc, 0, 0, SRCPAINT);

  EXPECT_EQ(prepared.dc.GetPixel(0, 0), highlight);
  EXPECT_EQ(prepared.dc.GetPixel(1, 0), kBlue);  // drawn, not background
  EXPECT_EQ(prepared.dc.GetPixel(2, 0), kRed);
  EXPECT_EQ(prepared.dc.GetPixel(0, 1), window);
  EXPECT_EQ(prepared.dc.GetPixel(1, 1), kBlue);
  EXPECT_EQ(prepared.dc.GetPixel(2, 1), kRed);
}

TEST(RasterText, TabStopsAndTheirOrigin) {
  Surface s(200, 13, false, kWhite);
  s.dc.SetBkMode(TRANSPARENT);
  s.dc.SetTextColor(kBlack);
  CFont font;
  font.CreatePointFont(80, "MS Sans Serif");  // cells of 6 by 13
  s.dc.SelectObject(&font);
  // One stop every 3200 pixels counted from 3200: the key goes far right.
  int stop = 3200;
  CSize extent = s.dc.TabbedTextOut(19, 0, "Ann\tANN", 7, 1, &stop, 3200);
  EXPECT_EQ(extent.cx, 3200 + 3 * 6 - 19);
  auto inked = [&](int x0, int x1) {
    for (int x = x0; x < x1; ++x) {
      for (int y = 0; y < 13; ++y) {
        if (s.dc.GetPixel(x, y) == kBlack) return true;
      }
    }
    return false;
  };
  EXPECT_TRUE(inked(19, 37));    // "Ann"
  EXPECT_FALSE(inked(37, 200));  // nothing after it in view
  // Several stops: at origin + each.
  Surface t(200, 13, false, kWhite);
  t.dc.SelectObject(&font);
  int stops[] = {30, 90};
  EXPECT_EQ(t.dc.TabbedTextOut(0, 0, "a\tb\tc", 5, 2, stops, 10).cx, 10 + 90 + 6);
  // A glyph sits one pixel in from its cell, two from the top.
  Surface g(6, 13, false, kWhite);
  g.dc.SelectObject(&font);
  g.dc.TextOut(0, 0, "X");
  EXPECT_EQ(g.dc.GetPixel(0, 5), kWhite);
  EXPECT_EQ(g.dc.GetPixel(1, 2), kBlack);
  EXPECT_EQ(g.dc.GetPixel(1, 1), kWhite);
  EXPECT_EQ(g.dc.GetPixel(4, 9), kBlack);
  EXPECT_EQ(g.dc.GetPixel(5, 9), kWhite);
}

TEST(RasterText, ClippingAlignmentAndPrefixes) {
  CFont font;
  font.CreatePointFont(80, "MS Sans Serif");
  Surface s(60, 20, false, kWhite);
  s.dc.SelectObject(&font);
  s.dc.SetBkMode(TRANSPARENT);
  CRect clip(0, 0, 12, 20);
  s.dc.ExtTextOut(0, 0, ETO_CLIPPED, &clip, "abcd", 4);
  EXPECT_EQ(s.dc.GetPixel(7, 5), kBlack);   // "b"
  EXPECT_EQ(s.dc.GetPixel(13, 5), kWhite);  // "c" clipped
  CRect box(0, 0, 60, 20);
  CRect measured = box;
  EXPECT_EQ(s.dc.DrawText("&Help", -1, &measured, DT_CALCRECT | DT_SINGLELINE), 13);
  EXPECT_EQ(measured.Width(), 4 * 6);  // the prefix is not drawn
  Surface v(60, 20, false, kWhite);
  v.dc.SelectObject(&font);
  v.dc.SetBkMode(TRANSPARENT);
  v.dc.SetRecording(true);
  v.dc.DrawText("ab", 2, &box, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  ASSERT_EQ(v.dc.recorded().size(), 1u);
  EXPECT_EQ(v.dc.recorded()[0].rect.left, 24);  // (60 - 12) / 2
  EXPECT_EQ(v.dc.recorded()[0].rect.top, 3);    // (20 - 13) / 2
}

TEST(RasterRecording, ReplaysToTheSamePixelsAndKeepsItsSources) {
  Surface src(4, 4, false, kRed);
  Surface direct(10, 10, false, kWhite);
  direct.dc.SetRecording(true);
  CRect r(1, 1, 9, 9);
  direct.dc.FillSolidRect(&r, kGreen);
  direct.dc.BitBlt(2, 2, 4, 4, &src.dc, 0, 0, SRCCOPY);
  direct.dc.DrawFocusRect(&r);
  direct.dc.SetTextColor(kBlue);
  direct.dc.TextOut(0, 6, "x");
  // The source changes after the transfer was recorded.
  CRect all(0, 0, 4, 4);
  src.dc.FillSolidRect(&all, kMagenta);
  Bitmap replayed(10, 10, false, kWhite);
  Rasterize(direct.dc.recorded(), &replayed);
  EXPECT_EQ(replayed.pixels(), direct.bitmap.bits()->pixels());
  EXPECT_EQ(replayed.Pixel(3, 3), kRed);
  EXPECT_EQ(src.dc.GetPixel(0, 0), kMagenta);
  // The focus rectangle twice is no focus rectangle.
  Bitmap twice = replayed;
  DrawOp focus = direct.dc.recorded()[2];
  ApplyOp(focus, &twice);
  EXPECT_NE(twice.pixels(), replayed.pixels());
  ApplyOp(focus, &twice);
  EXPECT_EQ(twice.pixels(), replayed.pixels());
  // FillSolidRect leaves its colour as the background, as the framework's does.
  EXPECT_EQ(direct.dc.GetBkColor(), kGreen);
}

TEST(RasterBitmaps, LoadFromTheResources) {
  testing::TestPlatform tp;
  ResourceSet set;
  ASSERT_TRUE(ParseResources("bitmap 7 2 1\n  row \"CD\"\nend\n", "t", &set).ok());
  ScopedResources use(&set);
  CBitmap b;
  ASSERT_TRUE(b.LoadBitmap(7));
  BITMAP info;
  ASSERT_GT(b.GetBitmap(&info), 0);
  EXPECT_EQ(info.bmWidth, 2);
  EXPECT_EQ(info.bmHeight, 1);
  EXPECT_EQ(info.bmBitsPixel, 4);
  EXPECT_EQ(b.bits()->Pixel(0, 0), kBlue);
  EXPECT_EQ(b.bits()->Pixel(1, 0), kMagenta);
  CBitmap missing;
  EXPECT_FALSE(missing.LoadBitmap(8));
  EXPECT_FALSE(b.LoadBitmap(7));  // already holds one
}

}  // namespace
}  // namespace tarvelle::platform
