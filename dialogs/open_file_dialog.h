// The common Open dialog over the DOS paths of the machine profile: a model
// dialog (template 5021) with the file name field, the files of the current
// directory that match the chosen filter, the directories, and OK, Cancel
// and Help. Single or multiple selection, files that must exist, a hook for
// the dialog's messages, and the report of a result that does not fit.
//
//   char file[256] = "";
//   OPENFILENAME ofn;
//   ofn.lpstrFilter = "Executables (*.EXE)\0*.EXE\0";
//   ofn.lpstrFile = file;
//   ofn.nMaxFile = sizeof file;
//   ofn.Flags = OFN_FILEMUSTEXIST | OFN_HIDEREADONLY | OFN_ENABLEHOOK;
//   ofn.lpfnHook = OpenDlgHelpButtonHookProc;
//   if (GetOpenFileName(&ofn)) ... file ...
#ifndef TARVELLE_DIALOGS_OPEN_FILE_DIALOG_H_
#define TARVELLE_DIALOGS_OPEN_FILE_DIALOG_H_

#include "framework/framework.h"

namespace tarvelle::dialogs {

inline constexpr int kOpenDialogTemplate = 5021;
// Control numbers of the Open dialog.
inline constexpr int kOpenFileName = 1152;     // edit: the file name(s)
inline constexpr int kOpenFiles = 1120;        // list: files of the directory
inline constexpr int kOpenDirectories = 1121;  // list: "[..]" and subdirectories
inline constexpr int kOpenDirectory = 1088;    // static: the current directory
inline constexpr int kOpenTypes = 1136;        // drop-down list: the filters
inline constexpr int kOpenReadOnly = 1040;     // check box: open read-only
inline constexpr int kOpenHelp = 1038;         // push button: Help

inline constexpr DWORD OFN_READONLY = 0x00000001;
inline constexpr DWORD OFN_HIDEREADONLY = 0x00000004;
inline constexpr DWORD OFN_SHOWHELP = 0x00000010;
inline constexpr DWORD OFN_ENABLEHOOK = 0x00000020;
inline constexpr DWORD OFN_ALLOWMULTISELECT = 0x00000200;
inline constexpr DWORD OFN_PATHMUSTEXIST = 0x00000800;
inline constexpr DWORD OFN_FILEMUSTEXIST = 0x00001000;

inline constexpr DWORD FNERR_BUFFERTOOSMALL = 0x3003;  // CommDlgExtendedError

// A hook gets the dialog's messages first; nonzero keeps them from the
// dialog.
using OpenHookProc = UINT (*)(HWND hwnd, UINT msg, WORD wparam, LONG lparam);

struct OPENFILENAME {
  HWND hwndOwner = nullptr;               // owner; null: the application's main window
  const char* lpstrFilter = nullptr;      // pairs "text\0pattern\0", ended by an empty text
  DWORD nFilterIndex = 1;                 // the filter shown first, from 1; set to the one used
  char* lpstrFile = nullptr;              // in: the initial name; out: the result
  DWORD nMaxFile = 0;                     // size of lpstrFile in bytes
  const char* lpstrInitialDir = nullptr;  // null: the profile's current directory
  const char* lpstrTitle = nullptr;       // null: "Open"
  DWORD Flags = 0;                        // OFN_* bits
  OpenHookProc lpfnHook = nullptr;        // with OFN_ENABLEHOOK
};

// Runs the Open dialog modally. On OK stores in lpstrFile one full path, or,
// with OFN_ALLOWMULTISELECT and several names, the directory followed by the
// names, each after one space, and returns 1. Returns 0 on Cancel
// (CommDlgExtendedError 0) and when the result does not fit in nMaxFile
// (FNERR_BUFFERTOOSMALL; the first two bytes of lpstrFile then hold the size
// needed, when it has two).
BOOL GetOpenFileName(OPENFILENAME* ofn);
// The reason the last GetOpenFileName of this thread returned 0; 0 for
// Cancel.
DWORD CommDlgExtendedError();

}  // namespace tarvelle::dialogs

#endif  // TARVELLE_DIALOGS_OPEN_FILE_DIALOG_H_
