#include "platform/ini_file.h"

#include <climits>
#include <memory>

#include "platform/bounded_file.h"
#include "platform/dos_path.h"

namespace tarvelle::platform {
namespace {

std::string_view Trim(std::string_view s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string_view::npos) return {};
  size_t e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

std::string_view Unquote(std::string_view s) {
  if (s.size() >= 2 && (s.front() == '"' || s.front() == '\'') && s.back() == s.front()) {
    return s.substr(1, s.size() - 2);
  }
  return s;
}

}  // namespace

IniFile IniFile::Parse(std::string_view text) {
  IniFile ini;
  size_t eof = text.find('\x1a');
  if (eof != std::string_view::npos) text = text.substr(0, eof);
  Section* current = nullptr;  // null before the first section and in a repeated one
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = Trim(text.substr(pos, end - pos));
    pos = end;
    if (pos < text.size() && text[pos] == '\r') ++pos;
    if (pos < text.size() && text[pos] == '\n') ++pos;

    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      size_t close = line.rfind(']');
      if (close == std::string_view::npos) continue;
      std::string_view name = Trim(line.substr(1, close - 1));
      if (ini.FindSection(name) != nullptr) {
        current = nullptr;
      } else {
        ini.sections_.push_back({std::string(name), {}});
        current = &ini.sections_.back();
      }
      continue;
    }
    size_t eq = line.find('=');
    if (current == nullptr || eq == std::string_view::npos) continue;
    std::string_view key = Trim(line.substr(0, eq));
    if (key.empty()) continue;
    bool seen = false;
    for (const auto& [k, v] : current->entries) seen = seen || DosNamesEqual(k, key);
    if (!seen) {
      current->entries.emplace_back(std::string(key),
                                    std::string(Unquote(Trim(line.substr(eq + 1)))));
    }
  }
  return ini;
}

Status IniFile::Load(FileSystem* fs, const std::string& path, IniFile* out) {
  *out = IniFile();
  std::string text;
  Status s = ReadBounded(fs, path, OpenOptions::Read(), kMaxIniBytes, &text);
  if (!s.ok()) return s;
  *out = Parse(text);
  return Status::OK();
}

const IniFile::Section* IniFile::FindSection(std::string_view section) const {
  section = Trim(section);
  for (const Section& s : sections_) {
    if (DosNamesEqual(s.name, section)) return &s;
  }
  return nullptr;
}

const std::string* IniFile::FindValue(std::string_view section, std::string_view key) const {
  const Section* s = FindSection(section);
  if (s == nullptr) return nullptr;
  key = Trim(key);
  for (const auto& [k, v] : s->entries) {
    if (DosNamesEqual(k, key)) return &v;
  }
  return nullptr;
}

std::string IniFile::GetString(std::string_view section, std::string_view key,
                               std::string_view default_value) const {
  const std::string* v = FindValue(section, key);
  return v ? *v : std::string(default_value);
}

int IniFile::GetInt(std::string_view section, std::string_view key, int default_value) const {
  const std::string* v = FindValue(section, key);
  if (v == nullptr || v->empty()) return default_value;
  size_t i = 0;
  bool negative = false;
  if ((*v)[0] == '-' || (*v)[0] == '+') {
    negative = (*v)[0] == '-';
    ++i;
  }
  long long n = 0;
  for (; i < v->size() && (*v)[i] >= '0' && (*v)[i] <= '9'; ++i) {
    n = n * 10 + ((*v)[i] - '0');
    if (n > static_cast<long long>(INT_MAX) + 1) n = static_cast<long long>(INT_MAX) + 1;
  }
  if (negative) n = -n;
  if (n > INT_MAX) n = INT_MAX;
  return static_cast<int>(n);
}

bool IniFile::HasSection(std::string_view section) const { return FindSection(section) != nullptr; }

std::vector<std::string> IniFile::Sections() const {
  std::vector<std::string> names;
  for (const Section& s : sections_) names.push_back(s.name);
  return names;
}

std::vector<std::string> IniFile::Keys(std::string_view section) const {
  std::vector<std::string> keys;
  if (const Section* s = FindSection(section)) {
    for (const auto& [k, v] : s->entries) keys.push_back(k);
  }
  return keys;
}

}  // namespace tarvelle::platform
