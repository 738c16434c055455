#include "platform/dos_path.h"

#include <utility>

namespace tarvelle::platform {
namespace {

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Checks one component for characters DOS refuses in names.
bool ValidComponent(std::string_view c, bool allow_colon) {
  for (char ch : c) {
    auto u = static_cast<unsigned char>(ch);
    if (u < 0x20 || ch == '<' || ch == '>' || ch == '|' || ch == '"') return false;
    if (ch == ':' && !allow_colon) return false;
  }
  return true;
}

// Splits text at separators, skipping empty pieces.
std::vector<std::string_view> Split(std::string_view text) {
  std::vector<std::string_view> parts;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && IsSeparator(text[i])) ++i;
    size_t start = i;
    while (i < text.size() && !IsSeparator(text[i])) ++i;
    if (i > start) parts.push_back(text.substr(start, i - start));
  }
  return parts;
}

// Applies the components of relative to base, resolving "." and "..".
Status Apply(std::string_view path, std::string_view relative, DosPath* base) {
  for (std::string_view c : Split(relative)) {
    if (c == ".") continue;
    if (c == "..") {
      if (!base->components.empty()) base->components.pop_back();
      continue;
    }
    if (c.find_first_not_of('.') == std::string_view::npos) {
      return Status::InvalidArgument("bad path component in " + std::string(path));
    }
    c = c.substr(0, c.find_last_not_of('.') + 1);  // "FILE." is "FILE
    if (!ValidComponent(c, false)) {
      return Status::InvalidArgument("bad character in path " + std::string(path));
    }
    base->components.emplace_back(c);
  }
  return Status::OK();
}

// Matches one part (name or extension) of a name against a pattern part.
bool MatchPart(std::string_view pattern, std::string_view part) {
  for (size_t i = 0; i < pattern.size(); ++i) {
    char p = pattern[i];
    if (p == '*') return true;
    if (i >= part.size()) {
      if (p == '?') continue;  // "?" also matches the end of the part
      return false;
    }
    if (p != '?' && Upper(p) != Upper(part[i])) return false;
  }
  return part.size() <= pattern.size();
}

void SplitExtension(std::string_view name, std::string_view* base, std::string_view* ext) {
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) {
    *base = name;
    *ext = {};
  } else {
    *base = name.substr(0, dot);
    *ext = name.substr(dot + 1);
  }
}

}  // namespace

std::string DosPath::RootString() const {
  if (is_unc()) return share;
  return std::string(1, drive) + ":\\";
}

std::string DosPath::ToString() const {
  std::string s = RootString();
  for (size_t i = 0; i < components.size(); ++i) {
    if (i > 0 || is_unc()) s += '\\';
    s += components[i];
  }
  return s;
}

DosPath DosPath::Parent() const {
  DosPath p = *this;
  if (!p.components.empty()) p.components.pop_back();
  return p;
}

const std::string& DosPath::Name() const {
  static const std::string kEmpty;
  return components.empty() ? kEmpty : components.back();
}

DosPath DosPath::Child(const std::string& name) const {
  DosPath p = *this;
  p.components.push_back(name);
  return p;
}

Status ParseDosPath(std::string_view path, std::string_view current, DosPath* out) {
  if (path.empty()) return Status::InvalidArgument("empty path");
  DosPath result;
  std::string_view rest;
  // The current directory, parsed only when the path needs it.
  auto base = [&](DosPath* p) -> Status {
    if (current.empty()) {
      return Status::InvalidArgument("relative path without a current directory: " +
                                     std::string(path));
    }
    Status s = ParseDosPath(current, {}, p);
    if (!s.ok()) return Status::InvalidArgument("bad current directory " + std::string(current));
    return Status::OK();
  };

  if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
    std::vector<std::string_view> parts = Split(path.substr(2));
    if (parts.size() < 2 || (path.size() > 2 && IsSeparator(path[2]))) {
      return Status::InvalidArgument("network path needs a server and a share: " +
                                     std::string(path));
    }
    if (!ValidComponent(parts[0], false) || !ValidComponent(parts[1], true) ||
        HasWildcards(parts[0]) || HasWildcards(parts[1])) {
      return Status::InvalidArgument("bad server or share in " + std::string(path));
    }
    result.share = "\\\\" + DosUpper(parts[0]) + "\\" + DosUpper(parts[1]);
    size_t skip = 2;
    for (int i = 0; i < 2; ++i) {  // skip server and share
      while (skip < path.size() && IsSeparator(path[skip])) ++skip;
      while (skip < path.size() && !IsSeparator(path[skip])) ++skip;
    }
    rest = path.substr(skip);
  } else if (path.size() >= 2 && path[1] == ':') {
    char letter = Upper(path[0]);
    if (letter < 'A' || letter > 'Z') {
      return Status::InvalidArgument("bad drive in " + std::string(path));
    }
    rest = path.substr(2);
    if (rest.empty() || !IsSeparator(rest[0])) {
      // Drive-relative: against the current directory when it is on that drive.
      DosPath cur;
      if (!current.empty() && ParseDosPath(current, {}, &cur).ok() && cur.drive == letter) {
        result = std::move(cur);
      }
    }
    result.drive = letter;
  } else if (IsSeparator(path[0])) {
    Status s = base(&result);
    if (!s.ok()) return s;
    result.components.clear();
    rest = path;
  } else {
    Status s = base(&result);
    if (!s.ok()) return s;
    rest = path;
  }
  Status s = Apply(path, rest, &result);
  if (!s.ok()) return s;
  *out = std::move(result);
  return Status::OK();
}

bool HasWildcards(std::string_view name) {
  return name.find_first_of("*?") != std::string_view::npos;
}

bool DosMatch(std::string_view pattern, std::string_view name) {
  std::string_view pb, pe, nb, ne;
  SplitExtension(pattern, &pb, &pe);
  SplitExtension(name, &nb, &ne);
  return MatchPart(pb, nb) && MatchPart(pe, ne);
}

std::string DosUpper(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = Upper(c);
  return r;
}

bool DosNamesEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Upper(a[i]) != Upper(b[i])) return false;
  }
  return true;
}

}  // namespace tarvelle::platform
