#include "ui/raster.h"

#include <algorithm>

#include "ui/ui_constants.h"

namespace tarvelle::platform {
namespace {

constexpr COLORREF kMask = 0xFFFFFF;

// The part of r inside clip and the target.
CRect Visible(const RECT& r, const RECT& clip, const Bitmap& target) {
  CRect out;
  out.IntersectRect(r, clip);
  CRect bounds(0, 0, target.width(), target.height());
  CRect result;
  result.IntersectRect(out, bounds);
  return result;
}

// A source pixel as the destination sees it.
COLORREF ConvertSource(const DrawOp& op, COLORREF pixel, bool dest_mono) {
  bool src_mono = op.source->monochrome();
  if (src_mono && !dest_mono) return pixel == kWhite ? op.back : op.color;
  if (!src_mono && dest_mono) return pixel == op.src_back ? kWhite : kBlack;
  return pixel;
}

void Store(Bitmap* target, int x, int y, COLORREF value) {
  if (target->monochrome()) value = (value & kMask) == kMask ? kWhite : kBlack;
  target->SetPixel(x, y, value & kMask);
}

}  // namespace

Bitmap::Bitmap(int width, int height, bool monochrome, COLORREF fill)
    : width_(std::max(width, 0)), height_(std::max(height, 0)), monochrome_(monochrome) {
  COLORREF value = fill & kMask;
  if (monochrome_) value = value == kWhite ? kWhite : kBlack;
  pixels_.assign(static_cast<size_t>(width_) * static_cast<size_t>(height_), value);
}

COLORREF Bitmap::Pixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return kBlack;
  return pixels_[static_cast<size_t>(y) * width_ + x];
}

void Bitmap::SetPixel(int x, int y, COLORREF color) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  color &= kMask;
  if (monochrome_) color = color == kWhite ? kWhite : kBlack;
  pixels_[static_cast<size_t>(y) * width_ + x] = color;
}

COLORREF ApplyRop(DWORD rop, COLORREF src, COLORREF dst) {
  src &= kMask;
  dst &= kMask;
  switch (rop) {
    case SRCCOPY:
      return src;
    case SRCPAINT:
      return src | dst;
    case SRCAND:
      return src & dst;
    case SRCINVERT:
      return src ^ dst;
    case SRCERASE:
      return src & ~dst & kMask;
    case NOTSRCCOPY:
      return ~src & kMask;
    case NOTSRCERASE:
      return ~(src | dst) & kMask;
    case MERGEPAINT:
      return (~src | dst) & kMask;
    case DSTINVERT:
      return ~dst & kMask;
    case BLACKNESS:
      return kBlack;
    case WHITENESS:
      return kWhite;
    default:
      return dst;
  }
}

void ApplyOp(const DrawOp& op, Bitmap* target) {
  switch (op.kind) {
    case DrawOp::Kind::kFill: {
      CRect r = Visible(op.rect, op.clip, *target);
      for (int y = r.top; y < r.bottom; ++y) {
        for (int x = r.left; x < r.right; ++x) Store(target, x, y, op.color);
      }
      break;
    }
    case DrawOp::Kind::kPattern: {
      CRect r = Visible(op.rect, op.clip, *target);
      for (int y = r.top; y < r.bottom; ++y) {
        for (int x = r.left; x < r.right; ++x) {
          Store(target, x, y, ApplyRop(op.rop, 0, target->Pixel(x, y)));
        }
      }
      break;
    }
    case DrawOp::Kind::kBlt: {
      if (!op.source) break;
      CRect r = Visible(op.rect, op.clip, *target);
      for (int y = r.top; y < r.bottom; ++y) {
        for (int x = r.left; x < r.right; ++x) {
          int sx = op.src.x + (x - op.rect.left), sy = op.src.y + (y - op.rect.top);
          COLORREF s = ConvertSource(op, op.source->Pixel(sx, sy), target->monochrome());
          Store(target, x, y, ApplyRop(op.rop, s, target->Pixel(x, y)));
        }
      }
      break;
    }
    case DrawOp::Kind::kText: {
      const int w = op.font.ave_width, h = op.font.height;
      for (size_t i = 0; i < op.text.size(); ++i) {
        int x0 = op.rect.left + static_cast<int>(i) * w;
        if (op.opaque) {
          CRect cell = Visible(CRect(x0, op.rect.top, x0 + w, op.rect.top + h), op.clip, *target);
          for (int y = cell.top; y < cell.bottom; ++y) {
            for (int x = cell.left; x < cell.right; ++x) Store(target, x, y, op.back);
          }
        }
        unsigned char c = static_cast<unsigned char>(op.text[i]);
        if (c <= ' ' || c == 0x7F) continue;
        CRect glyph = Visible(CRect(x0 + 1, op.rect.top + 2, x0 + w - 1, op.rect.top + h - 3),
                              op.clip, *target);
        for (int y = glyph.top; y < glyph.bottom; ++y) {
          for (int x = glyph.left; x < glyph.right; ++x) Store(target, x, y, op.color);
        }
      }
      break;
    }
    case DrawOp::Kind::kFocusRect: {
      const CRect r(op.rect);
      if (r.IsRectEmpty()) break;
      CRect clip = Visible(op.rect, op.clip, *target);
      auto dot = [&](int x, int y) {
        if (((x + y) & 1) == 0 && clip.PtInRect(CPoint(x, y))) {
          Store(target, x, y, ~target->Pixel(x, y) & kMask);
        }
      };
      for (int x = r.left; x < r.right; ++x) {
        dot(x, r.top);
        if (r.bottom - 1 > r.top) dot(x, r.bottom - 1);
      }
      for (int y = r.top + 1; y < r.bottom - 1; ++y) {
        dot(r.left, y);
        if (r.right - 1 > r.left) dot(r.right - 1, y);
      }
      break;
    }
  }
}

void Rasterize(const std::vector<DrawOp>& ops, Bitmap* target) {
  for (const DrawOp& op : ops) ApplyOp(op, target);
}

}  // namespace tarvelle::platform
