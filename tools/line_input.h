// Lines of text from a host file or from the standard input, for a command
// that takes one request a line and may be typed at.
//
//   std::unique_ptr<LineInput> in;
//   Status s = LineInput::Open(path, &in);   // "" or "-": the standard input
//   std::string line;
//   while (in->ReadLine(&line)) Handle(line);
//   if (!in->status().ok()) Report(in->status());
#ifndef TARVELLE_TOOLS_LINE_INPUT_H_
#define TARVELLE_TOOLS_LINE_INPUT_H_

#include <cstdio>
#include <memory>
#include <string>

#include "platform/status.h"

namespace tarvelle::platform {

class LineInput {
 public:
  // On success stores a reader of the host file at host_path (empty or "-":
  // the standard input) in *out and returns OK; otherwise stores nullptr and
  // returns the reason, naming the file.
  static Status Open(const std::string& host_path, std::unique_ptr<LineInput>* out);

  LineInput(const LineInput&) = delete;
  LineInput& operator=(const LineInput&) = delete;
  // Closes a file it opened; the standard input stays open.
  ~LineInput();

  // True when the input is a terminal that someone types at.
  bool interactive() const { return interactive_; }
  // Stores the next line in *line without its line end (LF or CR LF; a
  // last line without one counts too). Returns false at the end of the
  // input or on a read error, which status() then holds.
  bool ReadLine(std::string* line);
  // OK, or the read error that ended the input.
  const Status& status() const { return status_; }

 private:
  LineInput(std::FILE* file, bool owned, bool interactive, std::string name);

  std::FILE* file_;
  bool owned_;
  bool interactive_;
  std::string name_;  // for messages
  Status status_;
};

}  // namespace tarvelle::platform

#endif  // TARVELLE_TOOLS_LINE_INPUT_H_
