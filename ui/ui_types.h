// The value types of the dialog model: points, rectangles, colours, the
// queued message and the records that list and combo boxes exchange with
// their owners when they are owner-drawn.
//
// Geometry is in pixels; a window's rectangle is in its parent's client
// coordinates (screen coordinates for a top-level window). Colours use the
// byte order 0x00BBGGRR.
//
//   CRect r(0, 0, 16, 15);
//   r.OffsetRect(1, 0);
//   COLORREF blue = RGB(0, 0, 255);   // 0x00FF0000
#ifndef TARVELLE_UI_UI_TYPES_H_
#define TARVELLE_UI_UI_TYPES_H_

#include <algorithm>
#include <cstdint>

#include <tarvelle/types.h>

#include "platform/window_messages.h"

namespace tarvelle::platform {

typedef DWORD COLORREF;  // 0x00BBGGRR
// Item data of list and combo box entries: wide enough for a pointer.
typedef uintptr_t DWORD_PTR;

constexpr COLORREF RGB(int r, int g, int b) {
  return static_cast<COLORREF>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}
constexpr int GetRValue(COLORREF c) { return static_cast<int>(c & 0xFF); }
constexpr int GetGValue(COLORREF c) { return static_cast<int>((c >> 8) & 0xFF); }
constexpr int GetBValue(COLORREF c) { return static_cast<int>((c >> 16) & 0xFF); }

struct POINT {
  int x = 0;
  int y = 0;
};

struct SIZE {
  int cx = 0;
  int cy = 0;
};

struct RECT {
  int left = 0;
  int top = 0;
  int right = 0;   // exclusive
  int bottom = 0;  // exclusive
};

typedef RECT* LPRECT;
typedef const RECT* LPCRECT;
typedef POINT* LPPOINT;

inline bool operator==(const POINT& a, const POINT& b) { return a.x == b.x && a.y == b.y; }
inline bool operator==(const SIZE& a, const SIZE& b) { return a.cx == b.cx && a.cy == b.cy; }
inline bool operator==(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

class CPoint : public POINT {
 public:
  CPoint() = default;
  CPoint(int x0, int y0) {
    x = x0;
    y = y0;
  }
  CPoint(const POINT& p) : POINT(p) {}  // NOLINT: implicit as in the framework
  void Offset(int dx, int dy) {
    x += dx;
    y += dy;
  }
};

class CSize : public SIZE {
 public:
  CSize() = default;
  CSize(int w, int h) {
    cx = w;
    cy = h;
  }
  CSize(const SIZE& s) : SIZE(s) {}  // NOLINT
};

class CRect : public RECT {
 public:
  CRect() = default;
  CRect(int l, int t, int r, int b) {
    left = l;
    top = t;
    right = r;
    bottom = b;
  }
  CRect(const RECT& r) : RECT(r) {}  // NOLINT
  CRect(POINT p, SIZE s) {
    left = p.x;
    top = p.y;
    right = p.x + s.cx;
    bottom = p.y + s.cy;
  }

  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  CSize Size() const { return CSize(Width(), Height()); }
  CPoint TopLeft() const { return CPoint(left, top); }
  CPoint BottomRight() const { return CPoint(right, bottom); }
  bool IsRectEmpty() const { return right <= left || bottom <= top; }
  bool PtInRect(POINT p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
  void SetRect(int l, int t, int r, int b) {
    left = l;
    top = t;
    right = r;
    bottom = b;
  }
  void SetRectEmpty() { left = top = right = bottom = 0; }
  void OffsetRect(int dx, int dy) {
    left += dx;
    right += dx;
    top += dy;
    bottom += dy;
  }
  void InflateRect(int dx, int dy) {
    left -= dx;
    right += dx;
    top -= dy;
    bottom += dy;
  }
  void DeflateRect(int dx, int dy) { InflateRect(-dx, -dy); }
  // Stores the intersection of a and b; returns false (and an empty
  // rectangle) when they do not overlap.
  bool IntersectRect(const RECT& a, const RECT& b) {
    SetRect(std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
            std::min(a.bottom, b.bottom));
    if (IsRectEmpty()) {
      SetRectEmpty();
      return false;
    }
    return true;
  }
  operator LPRECT() { return this; }
  operator LPCRECT() const { return this; }
};

// A message as the queue holds it.
struct MSG {
  HWND hwnd = nullptr;  // target window
  UINT message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  POINT pt;  // pointer position (screen) for mouse input
};

// What a window is created with; passed by WM_CREATE.
struct CREATESTRUCT {
  void* lpCreateParams = nullptr;    // as given to the creation
  HWND hwndParent = nullptr;         // parent (child) or owner (popup)
  int id = 0;                        // control number of a child
  int x = 0, y = 0, cx = 0, cy = 0;  // window rectangle
  DWORD style = 0;
  const char* lpszName = nullptr;   // window text
  const char* lpszClass = nullptr;  // class name
};
typedef CREATESTRUCT* LPCREATESTRUCT;

// Header of a WM_NOTIFY message.
struct NMHDR {
  HWND hwndFrom = nullptr;  // control that notifies
  UINT idFrom = 0;          // its number
  int code = 0;             // notification code
};

// WM_MEASUREITEM: the owner fills itemHeight (and itemWidth).
struct MEASUREITEMSTRUCT {
  UINT CtlType = 0;  // ODT_LISTBOX, ODT_COMBOBOX
  UINT CtlID = 0;    // control number
  UINT itemID = 0;   // entry index; (UINT)-1 for a combo box's selection field
  UINT itemWidth = 0;
  UINT itemHeight = 0;     // in: the default height; out: the entry's height
  DWORD_PTR itemData = 0;  // the entry's data
};
typedef MEASUREITEMSTRUCT* LPMEASUREITEMSTRUCT;

class CDC;

// WM_DRAWITEM: what to draw and where.
struct DRAWITEMSTRUCT {
  UINT CtlType = 0;         // ODT_LISTBOX, ODT_COMBOBOX, ODT_BUTTON
  UINT CtlID = 0;           // control number
  UINT itemID = 0;          // entry index; (UINT)-1 for an empty list
  UINT itemAction = 0;      // ODA_DRAWENTIRE, ODA_SELECT, ODA_FOCUS
  UINT itemState = 0;       // ODS_SELECTED, ODS_FOCUS, ODS_DISABLED, ODS_COMBOBOXEDIT
  HWND hwndItem = nullptr;  // the control
  CDC* hDC = nullptr;       // device context to draw into, owned by the control
  RECT rcItem;              // the entry's rectangle in the control's client area
  DWORD_PTR itemData = 0;   // the entry's data
};
typedef DRAWITEMSTRUCT* LPDRAWITEMSTRUCT;

// WM_COMPAREITEM: the owner answers -1, 0 or 1 for item 1 against item 2.
struct COMPAREITEMSTRUCT {
  UINT CtlType = 0;
  UINT CtlID = 0;
  HWND hwndItem = nullptr;
  UINT itemID1 = 0;  // index of the first entry; (UINT)-1 for the new one
  DWORD_PTR itemData1 = 0;
  UINT itemID2 = 0;
  DWORD_PTR itemData2 = 0;
};
typedef COMPAREITEMSTRUCT* LPCOMPAREITEMSTRUCT;

// WM_DELETEITEM: an entry of an owner-drawn control is going away.
struct DELETEITEMSTRUCT {
  UINT CtlType = 0;
  UINT CtlID = 0;
  UINT itemID = 0;
  HWND hwndItem = nullptr;
  DWORD_PTR itemData = 0;
};
typedef DELETEITEMSTRUCT* LPDELETEITEMSTRUCT;

// The pair of 16-bit words in a long or word parameter.
constexpr LPARAM MAKELPARAM(WORD low, WORD high) {
  return static_cast<LPARAM>(static_cast<DWORD>(low) | (static_cast<DWORD>(high) << 16));
}
constexpr WPARAM MAKEWPARAM(WORD low, WORD high) {
  return static_cast<WPARAM>(static_cast<DWORD>(low) | (static_cast<DWORD>(high) << 16));
}

}  // namespace tarvelle::platform

#endif  // TARVELLE_UI_UI_TYPES_H_
