#include "dialogs/entry_combo_box.h"

#include <string>

namespace tarvelle::dialogs {

using namespace platform;

int FindEntryExactly(const CComboBox& box, const std::string& text) {
  const int count = box.GetCount();
  for (int i = 0; i < count; ++i) {
    std::string entry;
    box.GetLBText(i, entry);
    if (entry == text) return i;
  }
  return CB_ERR;
}

BOOL CEntryComboBox::PreTranslateMessage(MSG* msg) {
  if (msg->message != WM_KEYDOWN || msg->wParam != VK_RETURN)
    return CComboBox::PreTranslateMessage(msg);
  CWnd* focus = CWnd::GetFocus();
  if (focus == nullptr || (focus->m_hWnd != m_hWnd && focus->GetParent() != this)) {
    return CComboBox::PreTranslateMessage(msg);
  }
  const bool repeated = (static_cast<DWORD>(msg->lParam) & (1u << 30)) != 0;
  if (!repeated) {
    std::string text;
    GetWindowText(text);
    if (FindEntryExactly(*this, text) == CB_ERR) {
      int at = AddString(text.c_str());
      SetCurSel(at);
    }
  }
  return TRUE;
}

}  // namespace tarvelle::dialogs
