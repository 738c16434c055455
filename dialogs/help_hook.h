// The hook that serves the Help button of the common Open dialog, and the
// help context of that dialog.
#ifndef TARVELLE_DIALOGS_HELP_HOOK_H_
#define TARVELLE_DIALOGS_HELP_HOOK_H_

#include "framework/framework.h"

namespace tarvelle::dialogs {

inline constexpr DWORD kHelpBase = 0x20000;        // + a dialog's template number
inline constexpr DWORD kOpenDialogHelp = 0x2139D;  // the Open dialog (5021)
inline constexpr UINT kOpenDialogHelpButton = 1038;

}  // namespace tarvelle::dialogs

// Hook procedure of the common Open dialog: its Help button (WM_COMMAND
// 1038) calls the application's help on the Open dialog's topic. Returns 0
// always, so that the dialog's own processing goes on.
TARVELLE_EXPORT UINT OpenDlgHelpButtonHookProc(HWND hwnd, UINT msg, WORD wparam, LONG lparam);

#endif  // TARVELLE_DIALOGS_HELP_HOOK_H_
