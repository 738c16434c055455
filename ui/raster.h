// The raster layer under the device contexts: pixel surfaces, the drawing
// operations a device context records, and their rasterisation.
//
// A drawing operation is a value (DrawOp) that carries everything needed to
// apply it again: a front end replays the recorded operations of an
// owner-drawn entry, a test rasterises them and checks pixels. Block transfers
// hold a shared, unchanging copy of their source's pixels.
//
// Colour rules follow the classic display driver: a monochrome pixel is black
// (0) or white (1); a transfer from colour to monochrome gives white where the
// source equals the source context's background colour; one from monochrome
// to colour gives the destination's text colour for black and its background
// colour for white. Raster operations combine the 24 colour bits.
//
// Text uses one built-in fixed-pitch face: each character is a cell of the
// font's average width by its height; a printable character is drawn as a
// solid block inside its cell (one pixel in from the sides, two from the top
// and three from the bottom), so that tests can tell where text lies.
//
//   Bitmap target(40, 20, false, RGB(255, 255, 255));
//   Rasterize(ops, &target);
//   target.Pixel(3, 4);
#ifndef TARVELLE_UI_RASTER_H_
#define TARVELLE_UI_RASTER_H_

#include <memory>
#include <string>
#include <vector>

#include "ui/ui_types.h"

namespace tarvelle::platform {

inline constexpr COLORREF kBlack = 0x000000;
inline constexpr COLORREF kWhite = 0xFFFFFF;

// A rectangle of pixels, colour (24 bits) or monochrome.
class Bitmap {
 public:
  Bitmap() = default;
  // A width by height surface filled with fill (monochrome: white when fill
  // is white, else black). Sides below 0 count as 0.
  Bitmap(int width, int height, bool monochrome, COLORREF fill = kBlack);

  int width() const { return width_; }
  int height() const { return height_; }
  bool monochrome() const { return monochrome_; }
  // The pixel at (x, y); kBlack outside the surface.
  COLORREF Pixel(int x, int y) const;
  // Sets a pixel inside the surface; a monochrome surface takes white only
  // for kWhite. Outside the surface nothing happens.
  void SetPixel(int x, int y, COLORREF color);
  // Every pixel, row by row from the top.
  const std::vector<COLORREF>& pixels() const { return pixels_; }

 private:
  int width_ = 0;
  int height_ = 0;
  bool monochrome_ = false;
  std::vector<COLORREF> pixels_;  // monochrome: kBlack or kWhite
};

// The face all text is drawn in, at one size.
struct FontMetrics {
  int height = 13;    // character cell height in pixels
  int ave_width = 6;  // width of every character cell

  bool operator==(const FontMetrics&) const = default;
};

// One recorded drawing operation, in the coordinates of its device context.
struct DrawOp {
  enum class Kind {
    kFill,       // rect filled with color
    kBlt,        // source pixels from src combined into rect by rop
    kText,       // text drawn from (rect.left, rect.top) in color
    kFocusRect,  // rect's outline inverted, every other pixel
    kPattern,    // rect combined by rop with no source (BLACKNESS, WHITENESS, DSTINVERT)
  };
  Kind kind = Kind::kFill;
  RECT rect;                   // the area drawn; text: the cells of the run
  RECT clip;                   // nothing is drawn outside it
  COLORREF color = kBlack;     // fill colour; text colour; blt: text colour for mono sources
  COLORREF back = kWhite;      // text background; blt: background colour for mono sources
  bool opaque = false;         // text: the cells are first filled with back
  std::string text;            // text: one run, without tabs
  FontMetrics font;            // text: its face
  POINT src;                   // blt: top left of the source area
  DWORD rop = 0;               // blt and pattern: the raster operation
  COLORREF src_back = kWhite;  // blt: the source context's background (colour to mono)
  std::shared_ptr<const Bitmap> source;  // blt: the source pixels at the time of the call

  // Sources compare by identity: a recorded source never changes, so equal
  // ops draw the same (two copies of the same pixels count as different).
  bool operator==(const DrawOp&) const = default;
};

// Combines a source and a destination pixel by rop (SRCCOPY, SRCAND, ...).
// Unknown operations leave the destination.
COLORREF ApplyRop(DWORD rop, COLORREF src, COLORREF dst);

// Applies op to target, within op.clip and the target.
void ApplyOp(const DrawOp& op, Bitmap* target);

// Applies ops in order to target.
void Rasterize(const std::vector<DrawOp>& ops, Bitmap* target);

}  // namespace tarvelle::platform

#endif  // TARVELLE_UI_RASTER_H_
