#include "dialogs/entry_combo_box.h"

#include <string>

namespace tarvelle::dialogs {

using namespace platform;

BOOL CEntryComboBox::PreTranslateMessage(MSG* msg) {
  if (msg->message != WM_KEYDOWN || msg->wParam != VK_RETURN) return CComboBox::PreTranslateMessage(msg);
  CWnd* focus = CWnd::GetFocus();
  if (focus == nullptr || (focus->m_hWnd != m_hWnd && focus->GetParent() != this)) {
    return CComboBox::PreTranslateMessage(msg);
  }
  const bool repeated = (static_cast<DWORD>(msg->lParam) & (1u << 30)) != 0;
  if (!repeated) {
    std::string text;
    GetWindowText(text);
    if (FindStringExact(-1, text.c_str()) == CB_ERR) {
      int at = AddString(text.c_str());
      SetCurSel(at);
    }
  }
  return TRUE;
}

}  // namespace tarvelle::dialogs
