// The library's application object: made once per library context when the
// library starts, it greys every dialog, names the help file beside the
// library's module and keeps the software dictionary, which it writes back
// when it goes away if the dictionary was changed.
//
//   LibraryContext::Current().Get<CLibraryApp>();
#ifndef TARVELLE_DIALOGS_LIBRARY_APP_H_
#define TARVELLE_DIALOGS_LIBRARY_APP_H_

#include <memory>
#include <string>

#include "dialogs/software_dictionary.h"
#include "framework/framework.h"

namespace tarvelle::dialogs {

class CLibraryApp : public platform::CWinApp {
 public:
  // Becomes the context's current application: light grey dialogs with
  // black text, and the help file in the module directory of the machine
  // profile.
  explicit CLibraryApp(platform::LibraryContext& context);
  // Saves the dictionary when it was modified, then frees it.
  ~CLibraryApp() override;

  // The library's one dictionary store, in the help file's directory.
  CSoftwareDictionary& dictionary() { return *dictionary_; }

 private:
  std::unique_ptr<CSoftwareDictionary> dictionary_;
};

// The help file path for a module directory (a DOS path, with or without
// its final backslash): the directory, a backslash, string 202.
std::string HelpFilePath(const std::string& module_directory);

}  // namespace tarvelle::dialogs

#endif  // TARVELLE_DIALOGS_LIBRARY_APP_H_
