// The library's application object: made once per library context when the
// library starts, it greys every dialog and names the help file beside the
// library's module.
//
//   LibraryContext::Current().Get<CLibraryApp>();
#ifndef TARVELLE_DIALOGS_LIBRARY_APP_H_
#define TARVELLE_DIALOGS_LIBRARY_APP_H_

#include <string>

#include "platform/framework.h"

namespace tarvelle::dialogs {

inline constexpr UINT kHelpFileString = 202;  // "TARVELL.HLP"

class CLibraryApp : public platform::CWinApp {
 public:
  // Becomes the context's current application: light grey dialogs with
  // black text, and the help file in the module directory of the machine
  // profile.
  explicit CLibraryApp(platform::LibraryContext& context);
};

// The help file path for a module directory (a DOS path, with or without
// its final backslash): the directory, a backslash, string 202.
std::string HelpFilePath(const std::string& module_directory);

}  // namespace tarvelle::dialogs

#endif  // TARVELLE_DIALOGS_LIBRARY_APP_H_
