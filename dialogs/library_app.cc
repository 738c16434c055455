#include "dialogs/library_app.h"

#include "platform/platform.h"
#include "resources/resource_ids.h"

namespace tarvelle::dialogs {

using namespace platform;

std::string HelpFilePath(const std::string& module_directory) {
  std::string path = module_directory;
  if (path.empty() || path.back() != '\\') path += '\\';
  std::string name;
  AfxLoadString(resources::kHelpFileName, name);
  return path + name;
}

CLibraryApp::CLibraryApp(LibraryContext& context) : CWinApp("Tarvelle") {
  SetDialogBkColor(RGB(192, 192, 192), RGB(0, 0, 0));
  const MachineProfile* profile = context.platform().profile;
  SetHelpFilePath(HelpFilePath(profile != nullptr ? profile->module_directory
                                                  : MachineProfile().module_directory));
  dictionary_ = std::make_unique<CSoftwareDictionary>(&context.platform(), m_pszHelpFilePath);
}

CLibraryApp::~CLibraryApp() {
  if (dictionary_->m_bModified) dictionary_->SaveDictionary();
}

}  // namespace tarvelle::dialogs
