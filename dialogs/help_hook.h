// The hook that serves the Help button of the common Open dialog, and the
// help context of that dialog.
#ifndef TARVELLE_DIALOGS_HELP_HOOK_H_
#define TARVELLE_DIALOGS_HELP_HOOK_H_

#include "dialogs/open_file_dialog.h"
#include "framework/framework.h"

namespace tarvelle::dialogs {

inline constexpr DWORD kOpenDialogHelp =
    platform::kHidBaseResource + static_cast<DWORD>(kOpenDialogTemplate);

}  // namespace tarvelle::dialogs

// Hook procedure of the common Open dialog: its Help button (kOpenHelp)
// calls the application's help on the Open dialog's topic. Returns 0
// always, so that the dialog's own processing goes on.
TARVELLE_EXPORT UINT OpenDlgHelpButtonHookProc(HWND hwnd, UINT msg, WORD wparam, LONG lparam);

#endif  // TARVELLE_DIALOGS_HELP_HOOK_H_
