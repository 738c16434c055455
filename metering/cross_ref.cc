// CName::CrossRef: the other name of an agent from its cross-reference file
// AgentDir\WSAGENT.CRF, lines of "time in hex|name|" that the agent appends.
#include <tarvelle/license_data.h>

#include <cstdint>
#include <memory>
#include <string>

#include "metering/cross_ref.h"
#include "platform/bounded_file.h"
#include "platform/library_context.h"

namespace tarvelle::metering {
namespace {

using platform::File;
using platform::OpenOptions;

constexpr size_t kChunk = 4096;  // bytes read from the file at a time

bool IsSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

int HexDigit(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

CrossRefReader::CrossRefReader(File* file) : file_(file), buffer_(new char[kChunk]) {}

CrossRefReader::~CrossRefReader() = default;

bool CrossRefReader::Fill() {
  if (file_ == nullptr) return false;
  size_t got = 0;
  if (!file_->Read(buffer_.get(), kChunk, &got).ok() || got == 0) {
    file_ = nullptr;  // the end, or a read error that ends the file here
    return false;
  }
  size_ = got;
  next_ = 0;
  return true;
}

int CrossRefReader::Get() {
  if (next_ == size_ && !Fill()) return -1;
  return static_cast<unsigned char>(buffer_[next_++]);
}

// As DOS text mode reads: a CR before an LF is dropped.
int CrossRefReader::GetText() {
  int c = Get();
  if (c != '\r') return c;
  if (next_ == size_ && !Fill()) return c;
  if (buffer_[next_] != '\n') return c;
  ++next_;
  return '\n';
}

bool CrossRefReader::NextLine(std::string* line) {
  line->clear();
  // Up to kMaxLine characters, the line feed among them, as fgets with a
  // buffer of kMaxLine + 1 takes them.
  while (line->size() < kMaxLine) {
    int c = GetText();
    if (c < 0) break;
    line->push_back(static_cast<char>(c));
    if (c == '\n') break;
  }
  if (line->empty()) return false;
  // The line is a C string: a NUL ends it. No line keeps its end of line.
  size_t nul = line->find('\0');
  if (nul != std::string::npos) line->resize(nul);
  while (!line->empty() && (line->back() == '\n' || line->back() == '\r')) line->pop_back();
  return true;
}

int32_t LeadingHexTime(const std::string& line) {
  // strtoul(line, nullptr, 16) of a 32-bit unsigned long: blanks, a sign and
  // "0x" are taken; a value past 32 bits gives FFFFFFFF.
  size_t i = 0;
  while (i < line.size() && IsSpace(static_cast<unsigned char>(line[i]))) ++i;
  bool negative = false;
  if (i < line.size() && (line[i] == '+' || line[i] == '-')) negative = line[i++] == '-';
  if (i + 2 < line.size() && line[i] == '0' && (line[i + 1] == 'x' || line[i + 1] == 'X') &&
      HexDigit(static_cast<unsigned char>(line[i + 2])) >= 0) {
    i += 2;
  }
  uint64_t value = 0;
  bool overflow = false;
  for (; i < line.size(); ++i) {
    int d = HexDigit(static_cast<unsigned char>(line[i]));
    if (d < 0) break;
    value = value * 16 + static_cast<uint64_t>(d);
    if (value > UINT32_MAX) {
      overflow = true;
      value = UINT32_MAX;
    }
  }
  uint32_t result = static_cast<uint32_t>(value);
  if (overflow) {
    result = UINT32_MAX;
  } else if (negative) {
    result = 0u - result;
  }
  return static_cast<int32_t>(result);
}

std::string CrossRefName(const std::string& line) {
  size_t bar = line.find('|');
  if (bar == std::string::npos) return line;
  size_t end = line.find('|', bar + 1);
  return line.substr(bar + 1, end == std::string::npos ? std::string::npos : end - bar - 1);
}

}  // namespace tarvelle::metering

BOOL CName::CrossRef(LONG t, CStringDll& name) {
  using tarvelle::metering::CrossRefName;
  using tarvelle::metering::CrossRefReader;
  using tarvelle::metering::LeadingHexTime;
  namespace platform = tarvelle::platform;
  name.Empty();
  // Without a directory there is no file to read; the root of the current
  // drive is not the agent's.
  if (AgentDir.IsEmpty()) return 0;
  platform::FileSystem* fs = platform::LibraryContext::Current().platform().file_system;
  if (fs == nullptr) return 0;
  std::string path = static_cast<LPCSTR>(AgentDir);
  path += "\\WSAGENT.CRF";
  try {
    std::unique_ptr<platform::File> file;
    if (!platform::OpenBounded(fs, path, platform::NoFollowRead(),
                               tarvelle::metering::kMaxCrossRefBytes, &file)
             .ok()) {
      return 0;
    }
    CrossRefReader reader(file.get());
    std::string line;
    LONG last = 0;
    while (last < t && reader.NextLine(&line)) {
      LONG when = LeadingHexTime(line);
      if (when == 0) continue;
      last = when;
      name = CrossRefName(line);
    }
  } catch (const std::exception&) {  // out of memory: no name
    name.Empty();
    return 0;
  }
  return name.IsEmpty() ? 0 : 1;
}
