#include "ui/help_file.h"

#include <memory>

namespace tarvelle::platform {

Status ReadHelpFile(FileSystem* fs, const std::string& path, HelpFile* out) {
  *out = HelpFile();
  std::unique_ptr<File> f;
  Status s = fs->Open(path, OpenOptions::Read(), &f);
  if (!s.ok()) return s;
  std::string text;
  char buf[4096];
  while (true) {
    size_t got = 0;
    s = f->Read(buf, sizeof buf, &got);
    if (!s.ok()) return s;
    if (got == 0) break;
    if (text.size() + got > kMaxHelpText) {
      return Status::InvalidArgument(path + ": help file too large");
    }
    text.append(buf, got);
  }
  f->Close();
  return ParseHelpFile(text, path, out);
}

}  // namespace tarvelle::platform
