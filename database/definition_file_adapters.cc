#include "database/definition_file_adapters.h"

namespace tarvelle::database {

int CauseOf(const Status& s) {
  return s.IsDiskFull() ? CFileException::diskFull : CFileException::hardIO;
}

std::string Shown(platform::FileSystem* fs, const char* path) {
  std::string absolute;
  if (fs != nullptr && fs->Absolute(path, &absolute).ok()) return absolute;
  return path;
}

}  // namespace tarvelle::database
