// Dialog data exchange and validation: DoDataExchange moves each member into
// its control (loading) or back, checking it (saving), in the order of its
// calls. A check that fails shows the framework's message, focuses the
// control (an edit with its whole text selected) and ends the exchange:
// UpdateData returns 0 and the dialog stays open.
//
//   void DoDataExchange(CDataExchange* dx) override {
//     DDX_Control(dx, 1047, not_used_box_);
//     DDX_Check(dx, 1047, box_state_);
//     DDX_Text(dx, 1037, days_);                // "Please enter an integer."
//     DDV_MinMaxUInt(dx, days_, 1, 65535);      // "... between 1 and 65535."
//     DDX_Text(dx, 1043, first_date_);
//     DDV_MaxChars(dx, first_date_, 10);        // "... no more than 10 characters."
//   }
//
// The messages are strings 61712 (an integer that does not read), 61714
// (out of range) and 61716 (too long) of the string table. Loading with
// DDV_MaxChars also limits what the user can type into the control.
#ifndef TARVELLE_FRAMEWORK_FRAMEWORK_DDX_H_
#define TARVELLE_FRAMEWORK_FRAMEWORK_DDX_H_

#include <string>

#include <tarvelle/exceptions.h>
#include <tarvelle/string_dll.h>

#include "framework/framework_window.h"

namespace tarvelle::platform {

// Ends a data exchange that failed; the user has been told why.
class CUserException : public CException {
 public:
  const char* what() const noexcept override { return "data exchange failed"; }
};

class CDataExchange {
 public:
  CDataExchange(CWnd* dialog, BOOL save) : m_bSaveAndValidate(save), m_pDlgWnd(dialog) {}

  BOOL m_bSaveAndValidate;           // 1: controls to members, with checks
  CWnd* m_pDlgWnd;                   // the dialog
  HWND m_hWndLastControl = nullptr;  // the control exchanged last
  BOOL m_bEditLastControl = FALSE;   // it is an edit

  // The dialog's control id, remembered as the last one. Throws
  // std::invalid_argument when the dialog has no such control.
  HWND PrepareCtrl(int id);
  HWND PrepareEditCtrl(int id);
  // Focuses the last control (selecting an edit's text) and throws
  // CUserException.
  [[noreturn]] void Fail();
};

// Subclasses the control id with control, once.
void DDX_Control(CDataExchange* dx, int id, CWnd& control);

// Text of a control; a number reads as decimal with optional spaces around
// and, for signed types, a minus sign. Anything else, or a number outside
// the type's range, is refused with string 61712.
void DDX_Text(CDataExchange* dx, int id, std::string& value);
void DDX_Text(CDataExchange* dx, int id, CStringDll& value);
void DDX_Text(CDataExchange* dx, int id, int& value);
void DDX_Text(CDataExchange* dx, int id, long& value);
void DDX_Text(CDataExchange* dx, int id, short& value);
void DDX_Text(CDataExchange* dx, int id, UINT& value);  // also DWORD
void DDX_Text(CDataExchange* dx, int id, WORD& value);
void DDX_Text(CDataExchange* dx, int id, BYTE& value);

// A check box's state (0, 1, 2).
void DDX_Check(CDataExchange* dx, int id, int& value);
// The index of the checked button in the group that starts at id; -1 none.
void DDX_Radio(CDataExchange* dx, int id, int& value);

// List and combo boxes: the selection as text. Loading a text selects the
// first entry that begins with it; a drop-down combo box without such an
// entry shows the text in its field.
// An empty text selects nothing and empties the field.
void DDX_LBString(CDataExchange* dx, int id, std::string& value);
void DDX_CBString(CDataExchange* dx, int id, std::string& value);
void DDX_CBString(CDataExchange* dx, int id, CStringDll& value);

// Checks of the value just exchanged (saving only).
void DDV_MaxChars(CDataExchange* dx, const std::string& value, int count);
void DDV_MaxChars(CDataExchange* dx, const CStringDll& value, int count);
void DDV_MinMaxInt(CDataExchange* dx, int value, int min, int max);
void DDV_MinMaxUInt(CDataExchange* dx, UINT value, UINT min, UINT max);

}  // namespace tarvelle::platform

#endif  // TARVELLE_FRAMEWORK_FRAMEWORK_DDX_H_
