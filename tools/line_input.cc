#include "tools/line_input.h"

#include <cerrno>

#include <unistd.h>

namespace tarvelle::platform {

Status LineInput::Open(const std::string& host_path, std::unique_ptr<LineInput>* out) {
  out->reset();
  if (host_path.empty() || host_path == "-") {
    out->reset(new LineInput(stdin, false, ::isatty(STDIN_FILENO) == 1, "standard input"));
    return Status::OK();
  }
  std::FILE* f = std::fopen(host_path.c_str(), "rb");
  if (f == nullptr) return Status::FromErrno("open " + host_path, errno);
  out->reset(new LineInput(f, true, false, host_path));
  return Status::OK();
}

LineInput::LineInput(std::FILE* file, bool owned, bool interactive, std::string name)
    : file_(file), owned_(owned), interactive_(interactive), name_(std::move(name)) {}

LineInput::~LineInput() {
  if (owned_) std::fclose(file_);
}

bool LineInput::ReadLine(std::string* line) {
  line->clear();
  if (!status_.ok()) return false;
  bool any = false;
  for (int c; (c = std::getc(file_)) != EOF;) {
    any = true;
    if (c == '\n') break;
    line->push_back(static_cast<char>(c));
  }
  if (std::ferror(file_)) {
    status_ = Status::FromErrno("read " + name_, errno);
    return false;
  }
  if (!any) return false;
  if (!line->empty() && line->back() == '\r') line->pop_back();
  return true;
}

}  // namespace tarvelle::platform
