#include "ui/device_context.h"

#include <algorithm>
#include <cstring>

#include "platform/library_context.h"
#include "ui/resources.h"
#include "ui/ui_constants.h"

namespace tarvelle::platform {
namespace {

constexpr int kUnbounded = 1 << 24;
constexpr RECT kNoClip = {-kUnbounded, -kUnbounded, kUnbounded, kUnbounded};

bool NeedsSource(DWORD rop) { return rop != BLACKNESS && rop != WHITENESS && rop != DSTINVERT; }

// The cell metrics of a font of height pixels.
FontMetrics MetricsFor(int height, int width) {
  FontMetrics m;
  m.height = std::clamp(height, 1, 512);
  m.ave_width = width > 0 ? std::min(width, 512) : std::max(1, (m.height * 6 + 6) / 13);
  return m;
}

// Removes "&" prefixes: "&&" stays one "&".
std::string StripPrefixes(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '&') {
      if (i + 1 < s.size() && s[i + 1] == '&') {
        out += '&';
        ++i;
      }
      continue;
    }
    out += s[i];
  }
  return out;
}

}  // namespace

COLORREF GetSysColor(int index) {
  switch (index) {
    case COLOR_WINDOW:
      return RGB(255, 255, 255);
    case COLOR_WINDOWTEXT:
      return RGB(0, 0, 0);
    case COLOR_HIGHLIGHT:
      return RGB(0, 0, 128);
    case COLOR_HIGHLIGHTTEXT:
      return RGB(255, 255, 255);
    case COLOR_BTNFACE:
      return RGB(192, 192, 192);
    case COLOR_GRAYTEXT:
      return RGB(128, 128, 128);
    case COLOR_BTNTEXT:
      return RGB(0, 0, 0);
    default:
      return RGB(192, 192, 192);
  }
}

// --- CBitmap

BOOL CBitmap::LoadBitmap(UINT id) {
  if (bits_) return FALSE;
  const BitmapResource* r =
      LibraryContext::Current().Get<ResourceLookup>().FindBitmap(static_cast<int>(id));
  if (r == nullptr) return FALSE;
  Bitmap b(r->width, r->height, false);
  for (int y = 0; y < r->height; ++y) {
    for (int x = 0; x < r->width; ++x)
      b.SetPixel(x, y, r->pixels[static_cast<size_t>(y) * r->width + x]);
  }
  Assign(std::move(b), r->colours <= 16 ? 4 : 24);
  return TRUE;
}

BOOL CBitmap::CreateBitmap(int width, int height, UINT planes, UINT bits_per_pixel,
                           const void* bits) {
  if (bits_ || width <= 0 || height <= 0) return FALSE;
  bool mono = planes == 1 && bits_per_pixel == 1;
  Bitmap b(width, height, mono);
  if (mono && bits != nullptr) {
    const auto* p = static_cast<const unsigned char*>(bits);
    int row_bytes = ((width + 15) / 16) * 2;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        bool on = (p[y * row_bytes + x / 8] >> (7 - x % 8)) & 1;
        b.SetPixel(x, y, on ? kWhite : kBlack);
      }
    }
  }
  Assign(std::move(b), mono ? 1 : 24);
  return TRUE;
}

BOOL CBitmap::CreateCompatibleBitmap(CDC* dc, int width, int height) {
  if (bits_ || width <= 0 || height <= 0) return FALSE;
  bool mono = false;
  if (dc != nullptr && dc->GetCurrentBitmap() != nullptr) {
    auto b = dc->GetCurrentBitmap()->bits();
    mono = b && b->monochrome();
  }
  Assign(Bitmap(width, height, mono), mono ? 1 : 24);
  return TRUE;
}

int CBitmap::GetBitmap(BITMAP* bm) const {
  if (!bits_) return 0;
  bm->bmType = 0;
  bm->bmWidth = bits_->width();
  bm->bmHeight = bits_->height();
  bm->bmPlanes = 1;
  bm->bmBitsPixel = static_cast<BYTE>(bits_per_pixel_);
  bm->bmWidthBytes = ((bits_->width() * bits_per_pixel_ + 15) / 16) * 2;
  return static_cast<int>(sizeof(BITMAP));
}

BOOL CBitmap::DeleteObject() {
  if (!bits_) return FALSE;
  bits_.reset();
  return TRUE;
}

Bitmap* CBitmap::Writable() {
  if (!bits_) return nullptr;
  if (bits_.use_count() > 1) bits_ = std::make_shared<Bitmap>(*bits_);
  return bits_.get();
}

void CBitmap::Assign(Bitmap bitmap, int bits_per_pixel) {
  bits_ = std::make_shared<Bitmap>(std::move(bitmap));
  bits_per_pixel_ = bits_->monochrome() ? 1 : bits_per_pixel;
}

// --- CFont

BOOL CFont::CreateFontIndirect(const LOGFONT* lf) {
  if (created_ || lf == nullptr) return FALSE;
  logfont_ = *lf;
  int height = lf->lfHeight > 0 ? lf->lfHeight : (lf->lfHeight < 0 ? -lf->lfHeight + 2 : 13);
  metrics_ = MetricsFor(height, lf->lfWidth);
  created_ = true;
  return TRUE;
}

BOOL CFont::CreatePointFont(int tenths, const char* face) {
  LOGFONT lf;
  // 96 pixels to the inch; the cell adds two pixels of leading.
  lf.lfHeight = (tenths * 96 + 360) / 720 + 2;
  if (face != nullptr) std::strncpy(lf.lfFaceName, face, sizeof lf.lfFaceName - 1);
  return CreateFontIndirect(&lf);
}

int CFont::GetLogFont(LOGFONT* lf) const {
  if (!created_) return 0;
  *lf = logfont_;
  return static_cast<int>(sizeof(LOGFONT));
}

BOOL CFont::DeleteObject() {
  if (!created_) return FALSE;
  created_ = false;
  return TRUE;
}

CFont* GetStockFont(int index) {
  static CFont* system = [] {
    auto* f = new CFont;
    LOGFONT lf;
    lf.lfHeight = 16;
    lf.lfWidth = 7;
    lf.lfWeight = 700;
    std::strcpy(lf.lfFaceName, "System");
    f->CreateFontIndirect(&lf);
    return f;
  }();
  static CFont* ansi_var = [] {
    auto* f = new CFont;
    f->CreatePointFont(80, "MS Sans Serif");
    return f;
  }();
  if (index == SYSTEM_FONT) return system;
  if (index == ANSI_VAR_FONT) return ansi_var;
  return nullptr;
}

// --- CDC

CDC::CDC() : font_(GetStockFont(SYSTEM_FONT)), clip_(kNoClip) {}

CDC::~CDC() = default;

BOOL CDC::CreateCompatibleDC(CDC*) {
  if (created_) return FALSE;
  created_ = true;
  memory_ = true;
  default_bitmap_.CreateBitmap(1, 1, 1, 1, nullptr);
  bitmap_ = &default_bitmap_;
  return TRUE;
}

void CDC::CreateWindowDC(SIZE client) {
  created_ = true;
  memory_ = false;
  bitmap_ = nullptr;
  clip_ = CRect(0, 0, client.cx, client.cy);
  recording_ = true;
}

CBitmap* CDC::SelectObject(CBitmap* bitmap) {
  if (!memory_ || bitmap == nullptr || bitmap->empty()) return nullptr;
  CBitmap* old = bitmap_;
  bitmap_ = bitmap;
  return old;
}

CFont* CDC::SelectObject(CFont* font) {
  if (font == nullptr || font->empty()) return nullptr;
  CFont* old = font_;
  font_ = font;
  return old;
}

COLORREF CDC::SetBkColor(COLORREF color) {
  COLORREF old = back_;
  back_ = color & 0xFFFFFF;
  return old;
}

COLORREF CDC::SetTextColor(COLORREF color) {
  COLORREF old = text_;
  text_ = color & 0xFFFFFF;
  return old;
}

int CDC::SetBkMode(int mode) {
  int old = bk_mode_;
  if (mode == OPAQUE || mode == TRANSPARENT) bk_mode_ = mode;
  return old;
}

const FontMetrics& CDC::Metrics() const {
  static const FontMetrics kDefault;
  return font_ != nullptr ? font_->metrics() : kDefault;
}

DrawOp CDC::NewOp(DrawOp::Kind kind, const RECT& rect) const {
  DrawOp op;
  op.kind = kind;
  op.rect = rect;
  op.clip = clip_;
  op.color = text_;
  op.back = back_;
  op.font = Metrics();
  return op;
}

void CDC::Apply(DrawOp op) {
  if (memory_ && bitmap_ != nullptr) ApplyOp(op, bitmap_->Writable());
  if (recording_) recorded_.push_back(std::move(op));
}

BOOL CDC::BitBlt(int x, int y, int w, int h, CDC* src, int xs, int ys, DWORD rop) {
  if (w <= 0 || h <= 0) return TRUE;
  CRect r(x, y, x + w, y + h);
  if (!NeedsSource(rop)) return PatBlt(x, y, w, h, rop);
  if (src == nullptr || src->bitmap_ == nullptr || src->bitmap_->empty()) return FALSE;
  DrawOp op = NewOp(DrawOp::Kind::kBlt, r);
  op.src = CPoint(xs, ys);
  op.rop = rop;
  op.src_back = src->back_;
  op.source = src->bitmap_->bits();
  Apply(std::move(op));
  return TRUE;
}

BOOL CDC::PatBlt(int x, int y, int w, int h, DWORD rop) {
  DrawOp op = NewOp(DrawOp::Kind::kPattern, CRect(x, y, x + w, y + h));
  op.rop = rop;
  Apply(std::move(op));
  return TRUE;
}

void CDC::FillSolidRect(LPCRECT rect, COLORREF color) {
  back_ = color & 0xFFFFFF;
  DrawOp op = NewOp(DrawOp::Kind::kFill, *rect);
  op.color = back_;
  Apply(std::move(op));
}

void CDC::FillSolidRect(int x, int y, int cx, int cy, COLORREF color) {
  CRect r(x, y, x + cx, y + cy);
  FillSolidRect(&r, color);
}

BOOL CDC::TextOut(int x, int y, const char* text, int count) {
  if (text == nullptr || count <= 0) return TRUE;
  const FontMetrics& m = Metrics();
  DrawOp op = NewOp(DrawOp::Kind::kText, CRect(x, y, x + count * m.ave_width, y + m.height));
  op.text.assign(text, static_cast<size_t>(count));
  op.opaque = bk_mode_ == OPAQUE;
  Apply(std::move(op));
  return TRUE;
}

BOOL CDC::TextOut(int x, int y, const std::string& text) {
  return TextOut(x, y, text.data(), static_cast<int>(text.size()));
}

int CDC::NextTab(int x, int tab_count, const int* tabs, int origin) const {
  const FontMetrics& m = Metrics();
  if (tab_count <= 0 || tabs == nullptr || (tab_count == 1 && tabs[0] <= 0)) {
    int step = 8 * m.ave_width;
    return origin + ((x - origin) / step + 1) * step;
  }
  if (tab_count == 1) {
    long long step = tabs[0];
    long long k = (static_cast<long long>(x) - origin) / step;
    long long next = origin + k * step;
    while (next <= x) next += step;
    while (next - step > x) next -= step;
    return static_cast<int>(std::min<long long>(next, kUnbounded));
  }
  for (int i = 0; i < tab_count; ++i) {
    if (origin + tabs[i] > x) return origin + tabs[i];
  }
  return x + m.ave_width;
}

int CDC::DrawTabbedLine(int x, int y, const std::string& line, int tab_count, const int* tabs,
                        int origin, const RECT* clip) {
  const FontMetrics& m = Metrics();
  RECT saved = clip_;
  if (clip != nullptr) {
    CRect narrowed;
    narrowed.IntersectRect(clip_, *clip);
    clip_ = narrowed;
  }
  int pen = x;
  size_t start = 0;
  while (start <= line.size()) {
    size_t tab = line.find('\t', start);
    size_t end = tab == std::string::npos ? line.size() : tab;
    if (end > start) {
      TextOut(pen, y, line.data() + start, static_cast<int>(end - start));
      pen += static_cast<int>(end - start) * m.ave_width;
    }
    if (tab == std::string::npos) break;
    int next = NextTab(pen, tab_count, tabs, origin);
    if (bk_mode_ == OPAQUE && next > pen) {
      DrawOp gap = NewOp(DrawOp::Kind::kFill, CRect(pen, y, next, y + m.height));
      gap.color = back_;
      Apply(std::move(gap));
    }
    pen = next;
    start = tab + 1;
  }
  clip_ = saved;
  return pen;
}

CSize CDC::TabbedTextOut(int x, int y, const char* text, int count, int tab_count, const int* tabs,
                         int origin) {
  if (text == nullptr || count <= 0) return CSize(0, Metrics().height);
  std::string line(text, static_cast<size_t>(count));
  int end = DrawTabbedLine(x, y, line, tab_count, tabs, origin, nullptr);
  return CSize(end - x, Metrics().height);
}

BOOL CDC::ExtTextOut(int x, int y, UINT options, LPCRECT rect, const char* text, UINT count) {
  if ((options & ETO_OPAQUE) && rect != nullptr) {
    DrawOp fill = NewOp(DrawOp::Kind::kFill, *rect);
    fill.color = back_;
    Apply(std::move(fill));
  }
  if (text == nullptr || count == 0) return TRUE;
  RECT saved = clip_;
  if ((options & ETO_CLIPPED) && rect != nullptr) {
    CRect narrowed;
    narrowed.IntersectRect(clip_, *rect);
    clip_ = narrowed;
  }
  TextOut(x, y, text, static_cast<int>(count));
  clip_ = saved;
  return TRUE;
}

int CDC::DrawText(const char* text, int count, LPRECT rect, UINT format) {
  if (text == nullptr || rect == nullptr) return 0;
  std::string all = count < 0 ? std::string(text) : std::string(text, static_cast<size_t>(count));
  if (!(format & DT_NOPREFIX)) all = StripPrefixes(all);
  std::vector<std::string> lines;
  if (format & DT_SINGLELINE) {
    for (char& c : all) {
      if (c == '\r' || c == '\n') c = ' ';
    }
    lines.push_back(all);
  } else {
    size_t start = 0;
    while (true) {
      size_t nl = all.find('\n', start);
      std::string line =
          all.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(line);
      if (nl == std::string::npos) break;
      start = nl + 1;
    }
  }
  const FontMetrics& m = Metrics();
  const bool tabs = (format & DT_EXPANDTABS) != 0;
  auto width_of = [&](const std::string& line) {
    if (!tabs) return static_cast<int>(line.size()) * m.ave_width;
    return GetTabbedTextExtent(line.data(), static_cast<int>(line.size()), 0, nullptr).cx;
  };
  int widest = 0;
  for (const auto& l : lines) widest = std::max(widest, width_of(l));
  int height = static_cast<int>(lines.size()) * m.height;
  if (format & DT_CALCRECT) {
    rect->right = rect->left + widest;
    rect->bottom = rect->top + height;
    return height;
  }
  CRect r(*rect);
  int y = r.top;
  if (format & DT_SINGLELINE) {
    if (format & DT_VCENTER)
      y = r.top + (r.Height() - m.height) / 2;
    else if (format & DT_BOTTOM)
      y = r.bottom - m.height;
  }
  const RECT* clip = (format & DT_NOCLIP) ? nullptr : rect;
  for (const auto& line : lines) {
    std::string shown = line;
    if (!tabs) {
      for (char& c : shown) {
        if (c == '\t') c = ' ';
      }
    }
    int w = width_of(shown);
    int x = r.left;
    if (format & DT_CENTER)
      x = r.left + (r.Width() - w) / 2;
    else if (format & DT_RIGHT)
      x = r.right - w;
    DrawTabbedLine(x, y, shown, 0, nullptr, x, clip);
    y += m.height;
  }
  return height;
}

void CDC::DrawFocusRect(LPCRECT rect) {
  if (rect == nullptr) return;
  Apply(NewOp(DrawOp::Kind::kFocusRect, *rect));
}

CSize CDC::GetTabbedTextExtent(const char* text, int count, int tab_count, const int* tabs) const {
  int pen = 0;
  for (int i = 0; text != nullptr && i < count; ++i) {
    pen = text[i] == '\t' ? NextTab(pen, tab_count, tabs, 0) : pen + Metrics().ave_width;
  }
  return CSize(pen, Metrics().height);
}

COLORREF CDC::GetPixel(int x, int y) const {
  if (bitmap_ == nullptr || bitmap_->empty()) return kBlack;
  return bitmap_->bits()->Pixel(x, y);
}

COLORREF CDC::SetPixel(int x, int y, COLORREF color) {
  DrawOp op = NewOp(DrawOp::Kind::kFill, CRect(x, y, x + 1, y + 1));
  op.color = color & 0xFFFFFF;
  Apply(std::move(op));
  return GetPixel(x, y);
}

int CDC::IntersectClipRect(int left, int top, int right, int bottom) {
  CRect narrowed;
  narrowed.IntersectRect(clip_, CRect(left, top, right, bottom));
  clip_ = narrowed;
  return 1;
}

int CDC::IntersectClipRect(LPCRECT rect) {
  return IntersectClipRect(rect->left, rect->top, rect->right, rect->bottom);
}

std::vector<DrawOp> CDC::TakeRecorded() {
  std::vector<DrawOp> out;
  out.swap(recorded_);
  return out;
}

CClientDC::CClientDC(CWnd*) {}

}  // namespace tarvelle::platform
