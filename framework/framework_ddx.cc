#include "framework/framework_ddx.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "framework/framework_app.h"
#include "framework/framework_controls.h"
#include "resources/resource_ids.h"
#include "ui/window_system.h"

namespace tarvelle::platform {
namespace {

WindowSystem& Ws() { return WindowSystem::Current(); }

std::string TextOf(HWND h) { return Ws().GetText(h); }

// Reads a decimal number: spaces, an optional minus (signed only), digits,
// spaces. Returns false for anything else or a value outside [lo, hi].
bool ParseNumber(const std::string& s, bool is_signed, long long lo, long long hi, long long* out) {
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) {
    if (s[i] == '-' && !is_signed) return false;
    negative = s[i] == '-';
    ++i;
  }
  long long v = 0;
  size_t digits = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
    v = v * 10 + (s[i++] - '0');
    if (v > 0xFFFFFFFFLL) return false;
    ++digits;
  }
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  if (digits == 0 || i != s.size()) return false;
  if (negative) v = -v;
  if (v < lo || v > hi) return false;
  *out = v;
  return true;
}

template <class T>
void NumberText(CDataExchange* dx, int id, T& value) {
  HWND h = dx->PrepareEditCtrl(id);
  constexpr bool kSigned = std::numeric_limits<T>::is_signed;
  if (dx->m_bSaveAndValidate) {
    long long v = 0;
    if (!ParseNumber(TextOf(h), kSigned, static_cast<long long>(std::numeric_limits<T>::min()),
                     static_cast<long long>(std::numeric_limits<T>::max()), &v)) {
      AfxMessageBox(resources::kParseInt, MB_ICONEXCLAMATION);
      dx->Fail();
    }
    value = static_cast<T>(v);
  } else {
    Ws().SetText(h, std::to_string(static_cast<long long>(value)));
  }
}

template <class T>
void Range(CDataExchange* dx, T value, T min, T max) {
  if (!dx->m_bSaveAndValidate || (value >= min && value <= max)) return;
  std::string prompt;
  AfxFormatString2(prompt, resources::kParseIntRange, std::to_string(min).c_str(),
                   std::to_string(max).c_str());
  AfxMessageBox(prompt.c_str(), MB_ICONEXCLAMATION, resources::kParseIntRange);
  dx->Fail();
}

void MaxChars(CDataExchange* dx, size_t length, int count) {
  if (dx->m_bSaveAndValidate) {
    if (length <= static_cast<size_t>(count < 0 ? 0 : count)) return;
    std::string prompt;
    AfxFormatString1(prompt, resources::kParseStringSize, std::to_string(count).c_str());
    AfxMessageBox(prompt.c_str(), MB_ICONEXCLAMATION, resources::kParseStringSize);
    dx->Fail();
  }
  HWND last = dx->m_hWndLastControl;
  Window* w = Ws().Find(last);
  if (w == nullptr) return;
  Ws().SendMessage(last, w->cls == WindowClass::kComboBox ? CB_LIMITTEXT : EM_LIMITTEXT,
                   static_cast<WPARAM>(count < 0 ? 0 : count));
}

// Loads text into a list or combo box: selects the entry found, else (a
// combo box with an edit field) shows the text.
void LoadListText(HWND h, UINT find, UINT set_sel, const std::string& value, bool combo) {
  LRESULT i = value.empty() ? -1
                            : Ws().SendMessage(h, find, static_cast<WPARAM>(-1),
                                               reinterpret_cast<LPARAM>(value.c_str()));
  Ws().SendMessage(h, set_sel, static_cast<WPARAM>(i < 0 ? -1 : i));
  if (i < 0 && combo) {
    Window* w = Ws().Find(h);
    if (w != nullptr && w->combo.edit != nullptr) Ws().SetText(h, value);
  }
}

}  // namespace

HWND CDataExchange::PrepareCtrl(int id) {
  HWND h = Ws().GetDlgItem(m_pDlgWnd->m_hWnd, id);
  if (h == nullptr) {
    Window* dlg = Ws().Find(m_pDlgWnd->m_hWnd);
    throw std::invalid_argument("data exchange: no control " + std::to_string(id) + " in dialog " +
                                std::to_string(dlg != nullptr ? dlg->dialog.template_id : 0));
  }
  m_hWndLastControl = h;
  m_bEditLastControl = FALSE;
  return h;
}

HWND CDataExchange::PrepareEditCtrl(int id) {
  HWND h = PrepareCtrl(id);
  m_bEditLastControl = TRUE;
  return h;
}

void CDataExchange::Fail() {
  if (m_hWndLastControl != nullptr && Ws().IsWindow(m_hWndLastControl)) {
    Ws().SetFocus(m_hWndLastControl);
    if (m_bEditLastControl) Ws().SendMessage(Ws().GetFocus(), EM_SETSEL, 0, -1);
  }
  throw CUserException();
}

BOOL CWnd::UpdateData(BOOL save) {
  CDataExchange dx(this, save);
  try {
    DoDataExchange(&dx);
  } catch (const CUserException&) {
    return FALSE;
  }
  return TRUE;
}

void DDX_Control(CDataExchange* dx, int id, CWnd& control) {
  if (control.m_hWnd != nullptr) return;
  HWND h = dx->PrepareCtrl(id);
  control.SubclassWindow(h);
}

void DDX_Text(CDataExchange* dx, int id, std::string& value) {
  HWND h = dx->PrepareEditCtrl(id);
  if (dx->m_bSaveAndValidate)
    value = TextOf(h);
  else
    Ws().SetText(h, value);
}

void DDX_Text(CDataExchange* dx, int id, CStringDll& value) {
  std::string s(static_cast<LPCSTR>(value));
  DDX_Text(dx, id, s);
  if (dx->m_bSaveAndValidate) value = s;
}

void DDX_Text(CDataExchange* dx, int id, int& value) { NumberText(dx, id, value); }
void DDX_Text(CDataExchange* dx, int id, long& value) { NumberText(dx, id, value); }
void DDX_Text(CDataExchange* dx, int id, short& value) { NumberText(dx, id, value); }
void DDX_Text(CDataExchange* dx, int id, UINT& value) { NumberText(dx, id, value); }
void DDX_Text(CDataExchange* dx, int id, WORD& value) { NumberText(dx, id, value); }
void DDX_Text(CDataExchange* dx, int id, BYTE& value) { NumberText(dx, id, value); }

void DDX_Check(CDataExchange* dx, int id, int& value) {
  HWND h = dx->PrepareCtrl(id);
  if (dx->m_bSaveAndValidate)
    value = static_cast<int>(Ws().SendMessage(h, BM_GETCHECK));
  else
    Ws().SendMessage(h, BM_SETCHECK, static_cast<WPARAM>(value < 0 || value > 2 ? 0 : value));
}

void DDX_Radio(CDataExchange* dx, int id, int& value) {
  HWND first = dx->PrepareCtrl(id);
  Window* w = Ws().Find(first);
  if (dx->m_bSaveAndValidate) value = -1;
  int index = 0;
  for (Window* s = w; s != nullptr && s->parent != nullptr;) {
    if (s->cls == WindowClass::kButton && ((s->style & BS_TYPEMASK) == BS_RADIOBUTTON ||
                                           (s->style & BS_TYPEMASK) == BS_AUTORADIOBUTTON)) {
      if (dx->m_bSaveAndValidate) {
        if (s->button.check && value < 0) value = index;
      } else {
        Ws().SendMessage(s->handle, BM_SETCHECK, index == value ? 1 : 0);
      }
      ++index;
    }
    const auto& sib = s->parent->children;
    auto it = std::find(sib.begin(), sib.end(), s);
    if (it == sib.end() || ++it == sib.end() || ((*it)->style & WS_GROUP)) break;
    s = *it;
  }
}

void DDX_LBString(CDataExchange* dx, int id, std::string& value) {
  HWND h = dx->PrepareCtrl(id);
  if (dx->m_bSaveAndValidate) {
    LRESULT i = Ws().SendMessage(h, LB_GETCURSEL);
    std::string text;
    if (i >= 0) {
      CListBox* list = dynamic_cast<CListBox*>(CWnd::FromHandle(h));
      if (list != nullptr) list->GetText(static_cast<int>(i), text);
    }
    value = text;
  } else {
    LoadListText(h, LB_FINDSTRING, LB_SETCURSEL, value, false);
  }
}

void DDX_CBString(CDataExchange* dx, int id, std::string& value) {
  HWND h = dx->PrepareCtrl(id);
  if (dx->m_bSaveAndValidate) {
    value = TextOf(h);
  } else {
    LoadListText(h, CB_FINDSTRING, CB_SETCURSEL, value, true);
  }
}

void DDX_CBString(CDataExchange* dx, int id, CStringDll& value) {
  std::string s(static_cast<LPCSTR>(value));
  DDX_CBString(dx, id, s);
  if (dx->m_bSaveAndValidate) value = s;
}

void DDV_MaxChars(CDataExchange* dx, const std::string& value, int count) {
  MaxChars(dx, value.size(), count);
}
void DDV_MaxChars(CDataExchange* dx, const CStringDll& value, int count) {
  MaxChars(dx, static_cast<size_t>(value.GetLength()), count);
}
void DDV_MinMaxInt(CDataExchange* dx, int value, int min, int max) { Range(dx, value, min, max); }
void DDV_MinMaxUInt(CDataExchange* dx, UINT value, UINT min, UINT max) {
  Range(dx, value, min, max);
}

}  // namespace tarvelle::platform
