// Device contexts, bitmaps, fonts and brushes of the dialog model, with the
// framework's names.
//
// A memory device context draws into the bitmap selected into it. A window's
// device context (the one an owner-drawn control passes with WM_DRAWITEM)
// records what is drawn into it, for a front end to replay and for tests to
// rasterise (raster.h). Every context can record.
//
//   CDC mem;
//   mem.CreateCompatibleDC(nullptr);
//   CBitmap bmp;
//   bmp.LoadBitmap(104);
//   CBitmap* old = mem.SelectObject(&bmp);
//   dc->BitBlt(x, y, 16, 15, &mem, 16, 0, SRCCOPY);
//   mem.SelectObject(old);
#ifndef TARVELLE_UI_DEVICE_CONTEXT_H_
#define TARVELLE_UI_DEVICE_CONTEXT_H_

#include <memory>
#include <string>
#include <vector>

#include "ui/raster.h"
#include "ui/ui_types.h"

namespace tarvelle::platform {

class CDC;
class CWnd;

// What GetBitmap tells of a bitmap.
struct BITMAP {
  int bmType = 0;
  int bmWidth = 0;
  int bmHeight = 0;
  int bmWidthBytes = 0;  // bytes of one row, rounded to 16 bits
  BYTE bmPlanes = 1;
  BYTE bmBitsPixel = 1;  // 1 monochrome, 4 a 16-colour resource, 24 colour
};

// A font's description.
struct LOGFONT {
  int lfHeight = 0;  // > 0 cell height, < 0 minus the character height, 0 the default
  int lfWidth = 0;   // average width; 0 to derive it from the height
  int lfWeight = 400;
  BYTE lfItalic = 0;
  BYTE lfUnderline = 0;
  BYTE lfCharSet = 0;
  BYTE lfPitchAndFamily = 0;
  char lfFaceName[32] = {};
};

// The system colours of the model (COLOR_WINDOW and so on): white windows,
// black text, a dark blue highlight with white text, grey buttons.
COLORREF GetSysColor(int index);

// A bitmap; copies share nothing. Drawing into a bitmap that a recorded
// transfer still refers to leaves the recorded pixels as they were.
class CBitmap {
 public:
  CBitmap() = default;
  CBitmap(const CBitmap&) = delete;
  CBitmap& operator=(const CBitmap&) = delete;
  virtual ~CBitmap() = default;

  // Loads bitmap resource id (ResourceLookup). Returns 0 when there is none
  // or this object already holds a bitmap.
  BOOL LoadBitmap(UINT id);
  // A width by height bitmap; monochrome for 1 plane of 1 bit per pixel,
  // else colour. Monochrome bits (rows rounded to 16 bits, the high bit
  // first, 1 white) initialise it when given; otherwise it is black.
  BOOL CreateBitmap(int width, int height, UINT planes, UINT bits_per_pixel, const void* bits);
  // A bitmap of the kind of dc's surface: monochrome when a monochrome
  // bitmap is selected into dc (as in a fresh memory context), else colour.
  // dc null: the screen (colour).
  BOOL CreateCompatibleBitmap(CDC* dc, int width, int height);
  // Fills *bm; returns the size written, 0 when empty.
  int GetBitmap(BITMAP* bm) const;
  BOOL DeleteObject();
  bool empty() const { return bits_ == nullptr; }

  // The pixels as they are now, shared with any recording that holds them;
  // nullptr when empty.
  std::shared_ptr<const Bitmap> bits() const { return bits_; }
  // The pixels for writing: copied first when a recording shares them.
  Bitmap* Writable();
  // Replaces the pixels.
  void Assign(Bitmap bitmap, int bits_per_pixel);

 private:
  std::shared_ptr<Bitmap> bits_;
  int bits_per_pixel_ = 24;
};

// A font: the built-in face at one size (raster.h).
class CFont {
 public:
  CFont() = default;
  CFont(const CFont&) = delete;
  CFont& operator=(const CFont&) = delete;
  virtual ~CFont() = default;

  // Makes the font from a description. Returns 0 when this object already
  // holds a font.
  BOOL CreateFontIndirect(const LOGFONT* lf);
  // The font of a point size (tenths of a point) and face, as a dialog
  // template names it: 8 points give cells of 6 by 13 pixels.
  BOOL CreatePointFont(int tenths, const char* face);
  int GetLogFont(LOGFONT* lf) const;
  BOOL DeleteObject();
  bool empty() const { return !created_; }
  const FontMetrics& metrics() const { return metrics_; }

 private:
  bool created_ = false;
  LOGFONT logfont_;
  FontMetrics metrics_;
};

// The stock font of index (SYSTEM_FONT: cells of 7 by 16; ANSI_VAR_FONT: 6
// by 13); nullptr for another index. Never destroyed.
CFont* GetStockFont(int index);

class CDC {
 public:
  CDC();
  CDC(const CDC&) = delete;
  CDC& operator=(const CDC&) = delete;
  virtual ~CDC();

  // For code that receives the context of a WM_DRAWITEM.
  static CDC* FromHandle(CDC* dc) { return dc; }

  // Makes this a memory context with a 1 by 1 monochrome bitmap selected,
  // the system font, black text on white, opaque. dc is ignored (there is
  // one kind of screen). Returns 0 when this context is already made.
  BOOL CreateCompatibleDC(CDC* dc);
  // Makes this the context of a window's client area of size, clipped to
  // it, drawing nowhere but into the recording, which is on.
  void CreateWindowDC(SIZE client);

  // Selects a bitmap (memory contexts only) or a font; returns the one
  // selected before (nullptr on failure). Selecting the returned object
  // back restores the context.
  CBitmap* SelectObject(CBitmap* bitmap);
  CFont* SelectObject(CFont* font);
  CFont* GetCurrentFont() const { return font_; }
  CBitmap* GetCurrentBitmap() const { return bitmap_; }

  COLORREF SetBkColor(COLORREF color);
  COLORREF GetBkColor() const { return back_; }
  COLORREF SetTextColor(COLORREF color);
  COLORREF GetTextColor() const { return text_; }
  int SetBkMode(int mode);  // OPAQUE or TRANSPARENT
  int GetBkMode() const { return bk_mode_; }

  // Combines the source context's pixels at (xs, ys) into the rectangle at
  // (x, y), w by h, by rop. Operations without a source (BLACKNESS,
  // WHITENESS, DSTINVERT) ignore src. Returns 0 without a usable source.
  BOOL BitBlt(int x, int y, int w, int h, CDC* src, int xs, int ys, DWORD rop);
  BOOL PatBlt(int x, int y, int w, int h, DWORD rop);
  // Fills with color and, as the framework does, leaves the background
  // colour set to color.
  void FillSolidRect(LPCRECT rect, COLORREF color);
  void FillSolidRect(int x, int y, int cx, int cy, COLORREF color);
  // Draws text at (x, y) in the text colour, on the background colour when
  // opaque. Tabs are blank cells.
  BOOL TextOut(int x, int y, const char* text, int count);
  BOOL TextOut(int x, int y, const std::string& text);
  // Draws text with its tabs expanded: with one tab stop every tabs[0]
  // pixels counted from origin (the next stop is the first origin + k *
  // tabs[0] after the pen), with several at origin + tabs[i], with none
  // every 8 character widths. Returns the extent drawn.
  CSize TabbedTextOut(int x, int y, const char* text, int count, int tab_count, const int* tabs,
                      int origin);
  // Text at (x, y); ETO_OPAQUE fills rect with the background colour first,
  // ETO_CLIPPED keeps the text inside rect.
  BOOL ExtTextOut(int x, int y, UINT options, LPCRECT rect, const char* text, UINT count);
  // Text formatted in rect (DT_* flags): one line per line break, aligned,
  // with "&" prefixes removed unless DT_NOPREFIX, tabs expanded with
  // DT_EXPANDTABS, clipped to rect unless DT_NOCLIP. DT_CALCRECT only
  // measures: rect gets the text's size. Returns the text's height.
  int DrawText(const char* text, int count, LPRECT rect, UINT format);
  // Inverts every other pixel of rect's outline; drawing it twice removes it.
  void DrawFocusRect(LPCRECT rect);

  CSize GetTabbedTextExtent(const char* text, int count, int tab_count, const int* tabs) const;

  // The pixel of the selected bitmap; kBlack outside it or without one.
  COLORREF GetPixel(int x, int y) const;
  COLORREF SetPixel(int x, int y, COLORREF color);

  // Narrows the clipping rectangle; returns 1.
  int IntersectClipRect(int left, int top, int right, int bottom);
  int IntersectClipRect(LPCRECT rect);

  // Recording: every drawing call appends its operation while on.
  void SetRecording(bool on) { recording_ = on; }
  bool recording() const { return recording_; }
  const std::vector<DrawOp>& recorded() const { return recorded_; }
  std::vector<DrawOp> TakeRecorded();

 private:
  void Apply(DrawOp op);
  DrawOp NewOp(DrawOp::Kind kind, const RECT& rect) const;
  const FontMetrics& Metrics() const;
  int NextTab(int x, int tab_count, const int* tabs, int origin) const;
  // Draws one line with tabs expanded from (x, y); returns the pen after it.
  int DrawTabbedLine(int x, int y, const std::string& line, int tab_count, const int* tabs,
                     int origin, const RECT* clip);

  bool created_ = false;
  bool memory_ = false;
  COLORREF text_ = kBlack;
  COLORREF back_ = kWhite;
  int bk_mode_ = 2;  // OPAQUE
  CFont* font_ = nullptr;
  CBitmap* bitmap_ = nullptr;
  CBitmap default_bitmap_;  // a memory context's 1 by 1 monochrome bitmap
  RECT clip_;
  bool recording_ = false;
  std::vector<DrawOp> recorded_;
};

// The context of a window's client area outside painting, or of the screen
// for nullptr: colour, drawing nowhere.
class CClientDC : public CDC {
 public:
  explicit CClientDC(CWnd* wnd);
};

}  // namespace tarvelle::platform

#endif  // TARVELLE_UI_DEVICE_CONTEXT_H_
