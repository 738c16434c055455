#include "dialogs/help_hook.h"

UINT OpenDlgHelpButtonHookProc(HWND, UINT msg, WORD wparam, LONG) {
  using namespace tarvelle;
  if (msg == platform::WM_COMMAND && wparam == dialogs::kOpenHelp) {
    platform::AfxGetApp()->WinHelp(dialogs::kOpenDialogHelp, platform::HELP_CONTEXT);
  }
  return 0;
}
