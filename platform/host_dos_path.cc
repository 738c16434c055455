#include "platform/host_dos_path.h"

#include <limits.h>
#include <stdlib.h>

#include <algorithm>

namespace tarvelle::platform {
namespace {

std::string WithoutTrailingSlashes(std::string dir) {
  while (!dir.empty() && dir.back() == '/') dir.pop_back();
  return dir;
}

// The directory as the host resolves it, or empty when it cannot.
std::string Resolved(const std::string& dir) {
  char buf[PATH_MAX];
  if (realpath(dir.c_str(), buf) == nullptr) return {};
  return buf;
}

bool ValidName(std::string_view name) {
  if (name.empty() || name == "." || name == ".." || name.back() == '.') return false;
  for (char c : name) {
    auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u > 0x7E) return false;
    switch (c) {
      case '\\':
      case '<':
      case '>':
      case '|':
      case '"':
      case ':':
      case '*':
      case '?':
        return false;
      default:
        break;
    }
  }
  return true;
}

}  // namespace

HostPathMapper::HostPathMapper(const MachineProfile& profile) {
  int rank = 0;
  auto add = [this, &rank](const std::string& dir, const std::string& dos) {
    if (dir.empty() || dir[0] != '/') return;
    std::string written = WithoutTrailingSlashes(dir);
    roots_.push_back({written, dos, rank});
    std::string resolved = Resolved(dir);
    if (!resolved.empty()) {
      resolved = WithoutTrailingSlashes(resolved);
      if (resolved != written) roots_.push_back({resolved, dos, rank});
    }
    ++rank;
  };
  for (const auto& [letter, dir] : profile.drives) add(dir, std::string(1, letter) + ":");
  for (const auto& [share, dir] : profile.shares) add(dir, share);
  std::stable_sort(roots_.begin(), roots_.end(), [](const Root& a, const Root& b) {
    if (a.host.size() != b.host.size()) return a.host.size() > b.host.size();
    return a.rank < b.rank;
  });
}

bool HostPathMapper::ToDos(std::string_view host_path, std::string* dos) const {
  if (host_path.empty() || host_path[0] != '/') return false;
  for (const Root& root : roots_) {
    if (host_path.size() < root.host.size() || host_path.substr(0, root.host.size()) != root.host) {
      continue;
    }
    std::string_view rest = host_path.substr(root.host.size());
    if (!rest.empty() && rest[0] != '/') continue;  // "/usr2" is not below "/usr"
    std::string out = root.dos;
    size_t components = 0;
    while (!rest.empty()) {
      rest.remove_prefix(1);  // the "/"
      size_t slash = rest.find('/');
      std::string_view name = rest.substr(0, slash);
      rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
      if (name.empty() && rest.empty()) break;  // a trailing "/"
      if (!ValidName(name)) return false;
      out += '\\';
      out += name;
      ++components;
      if (out.size() > kMaxMappedDosPath) return false;
    }
    if (components == 0) out += '\\';
    if (out.size() > kMaxMappedDosPath) return false;
    *dos = std::move(out);
    return true;
  }
  return false;
}

}  // namespace tarvelle::platform
