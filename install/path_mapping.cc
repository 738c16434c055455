#include "install/path_mapping.h"

#include <climits>
#include <cstring>

#include "platform/dos_path.h"
#include "platform/ini_file.h"

namespace tarvelle::install {
namespace {

using platform::FileStatus;
using platform::FileSystem;
using platform::IniFile;
using platform::LibraryContext;
using platform::Redirection;
using platform::Redirector;

char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool HasName(const char* name) { return name != nullptr && *name != '\0'; }

// The leading decimal number of a profile value, as the C library's atoi
// reads it (clamped to the range of int).
long ParseDecimal(const std::string& s) {
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  long value = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    if (value < INT_MAX) value = value * 10 + (s[i] - '0');
  }
  return negative ? -value : value;
}

bool IsFile(FileSystem* fs, const std::string& path) {
  FileStatus st;
  return fs->GetStatus(path, &st).ok() && (st.attributes & platform::kAttrDirectory) == 0;
}

std::string SwitchValue(FileSystem* fs, const std::string& path, const char* section) {
  IniFile ini;
  if (path.empty() || !IniFile::Load(fs, path, &ini).ok()) return "1";
  return ini.GetString(section, "EnableMapping", "1");
}

// Reads the switch from the installation file and "TARVELL.INI".
bool ReadSwitch(const platform::Platform& p) {
  FileSystem* fs = p.file_system;
  std::string windows = p.profile ? p.profile->windows_directory : "C:\\WINDOWS";
  if (!windows.empty() && windows.back() == '\\') windows.pop_back();

  std::string candidates[4] = {"INSTALL.INI", "WSAGENT.INI", windows + "\\WSAGENT\\WSAGENT.INI",
                               ""};
  if (p.profile) {
    auto it = p.profile->environment.find("COMSPEC");
    if (it != p.profile->environment.end()) {
      const std::string& comspec = it->second;
      size_t cut = comspec.find('\\');
      if (cut == std::string::npos) cut = comspec.find(':');
      candidates[3] = comspec.substr(0, cut) + "\\WSAGENT\\WSAGENT.INI";
    }
  }
  std::string install_file;
  for (const std::string& c : candidates) {
    if (c.empty()) continue;
    std::string upper = platform::DosUpper(c);
    if (IsFile(fs, upper) && fs->Absolute(upper, &install_file).ok()) break;
    install_file.clear();
  }
  long install = ParseDecimal(SwitchValue(fs, install_file, "Variables"));
  long tarvell = ParseDecimal(SwitchValue(fs, windows + "\\TARVELL.INI", "Tarvelle"));
  return install != 0 && tarvell != 0;
}

MappingState& State() { return LibraryContext::Current().Get<MappingState>(); }

// Queries the index-th redirection again with its drive's current directory
// at the root, as some redirectors report the current directory with the
// network name, and restores the directory. Keeps *entry when the second
// query fails.
void RequeryAtRoot(Redirector* r, int index, Redirection* entry) {
  char letter = AsciiUpper(entry->device.empty() ? '\0' : entry->device[0]);
  if (letter < 'A' || letter > 'Z') return;
  int drive = letter - 'A' + 1;
  std::string saved;
  bool have_saved = r->GetCurrentDirectory(drive, &saved).ok();
  r->ChangeDirectory(std::string(1, letter) + ":\\");
  Redirection again;
  if (r->GetRedirection(index, &again).ok()) *entry = again;
  if (have_saved) r->ChangeDirectory(saved);
}

std::string WithoutTrailingBackslash(std::string name) {
  if (!name.empty() && name.back() == '\\') name.pop_back();
  return name;
}

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (AsciiUpper(s[i]) != AsciiUpper(prefix[i])) return false;
  }
  return true;
}

// Equality of two network names in the system's upper case.
bool NamesEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  const platform::Text* text = LibraryContext::Current().platform().text;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = text ? text->ToUpper(a[i]) : AsciiUpper(a[i]);
    char y = text ? text->ToUpper(b[i]) : AsciiUpper(b[i]);
    if (x != y) return false;
  }
  return true;
}

bool CopyBack(const std::string& s, char* path, size_t capacity) {
  if (s.size() + 1 > capacity) return false;
  std::memcpy(path, s.data(), s.size());
  path[s.size()] = '\0';
  return true;
}

}  // namespace

MappingState::MappingState(LibraryContext& /*context*/) {
  drives.fill(kDriveFree);
  drives[0] = drives[1] = drives[2] = kDriveInUse;
}

bool MappingEnabled() {
  MappingState& st = State();
  if (!st.option_read) {
    st.mapping_enabled = ReadSwitch(LibraryContext::Current().platform());
    st.option_read = true;
  }
  return st.mapping_enabled;
}

bool SplitNetworkQualified(std::string_view path, std::string_view* name, std::string_view* rest) {
  if (path.size() < 2 || path[0] != '\\' || path[1] != '\\') return false;
  size_t second = path.find("\\\\", 2);
  if (second == std::string_view::npos) return false;
  *name = path.substr(2, second - 2);
  *rest = path.substr(second + 2);
  return true;
}

bool ToNetworkForm(std::string* path, const char* client_network_name, size_t max_length) {
  if (!MappingEnabled()) return true;
  if (path->find(':') != 1) return true;
  char letter = AsciiUpper((*path)[0]);
  int drive = static_cast<unsigned char>(letter) - 64;
  if (drive < 1 || drive > 26) return false;

  Redirector* r = LibraryContext::Current().platform().redirector;
  bool remote = false;
  if (r == nullptr || !r->IsRemote(drive, &remote).ok()) remote = false;
  if (!remote) {
    if (!HasName(client_network_name)) return true;
    std::string result = "\\\\" + std::string(client_network_name) + "\\\\" + *path;
    if (result.size() > max_length) return false;
    *path = std::move(result);
    return true;
  }

  Redirection entry;
  int index = 0;
  for (;; ++index) {
    if (!r->GetRedirection(index, &entry).ok()) return true;  // no redirection: unchanged
    if (entry.type == platform::kDeviceDisk && !entry.device.empty() &&
        AsciiUpper(entry.device[0]) == letter) {
      break;
    }
  }
  RequeryAtRoot(r, index, &entry);
  std::string name = WithoutTrailingBackslash(entry.network_name);
  const char* prefix = "\\\\\\";
  if (!name.empty() && name[0] == '\\') prefix = (name.size() > 1 && name[1] == '\\') ? "" : "\\";
  std::string result = prefix + name + path->substr(1);
  if (result.size() > max_length) return false;
  *path = std::move(result);
  return true;
}

bool ToLocalForm(std::string* path, const char* client_network_name, bool connect,
                 size_t max_length) {
  std::string_view qualifier, rest;
  if (SplitNetworkQualified(*path, &qualifier, &rest)) {
    if (HasName(client_network_name) && !NamesEqual(qualifier, client_network_name)) {
      return false;
    }
    *path = std::string(rest);
  }
  if (!MappingEnabled() || path->compare(0, 2, "\\\\") != 0) return true;
  if (path->compare(0, 3, "\\\\\\") == 0) path->erase(0, 3);

  size_t colon = path->find(':');
  if (colon == std::string::npos) return false;
  std::string server = path->substr(0, colon);
  std::string tail = path->substr(colon + 1);

  MappingState& st = State();
  Redirector* r = LibraryContext::Current().platform().redirector;
  if (r == nullptr) return false;
  std::string local, remainder;
  bool matched = false;
  Redirection entry;
  for (int index = 0; !matched && r->GetRedirection(index, &entry).ok(); ++index) {
    if (entry.type != platform::kDeviceDisk || entry.device.empty()) continue;
    char letter = AsciiUpper(entry.device[0]);
    if (letter >= 'A' && letter <= 'Z' && st.drives[letter - 'A'] == kDriveFree) {
      st.drives[letter - 'A'] = kDriveInUse;
    }
    RequeryAtRoot(r, index, &entry);
    std::string name = WithoutTrailingBackslash(entry.network_name);
    if (name.empty() || !StartsWithNoCase(server, name)) continue;
    if (server.size() != name.size() && server[name.size()] != '\\') continue;
    local = std::string(1, letter) + ":\\";
    remainder = server.substr(name.size());
    matched = true;
  }

  if (!matched) {
    if (!connect) return false;
    int free_letter = -1;
    for (int i = 25; i >= 0 && free_letter < 0; --i) {
      if (st.drives[i] == kDriveFree) free_letter = i;
    }
    if (free_letter < 0) return false;
    std::string device = std::string(1, static_cast<char>('A' + free_letter)) + ":";
    // Candidates: each backslash after the first character that follows the
    // leading backslashes ends one; the whole server part is the last.
    size_t start = server.find_first_not_of('\\');
    size_t end = start == std::string::npos ? server.size() : start + 1;
    for (;;) {
      end = server.find('\\', end);
      if (end == std::string::npos) end = server.size();
      std::string candidate = server.substr(0, end);
      if (candidate.size() > kMaxRedirectName) return false;
      if (r->Redirect(device, candidate, "", platform::kDeviceDisk, 0).ok()) {
        st.drives[free_letter] = kDriveConnected;
        local = device;
        remainder = server.substr(end);
        matched = true;
        break;
      }
      if (end == server.size()) return false;
      ++end;
    }
  }

  std::string result = local + remainder + tail;
  if (result.size() > max_length) return false;
  *path = std::move(result);
  return true;
}

bool ToNetworkForm(char* path, size_t capacity, const char* client_network_name) {
  if (path == nullptr || capacity == 0) return false;
  std::string s(path, strnlen(path, capacity - 1));
  bool ok = ToNetworkForm(&s, client_network_name, capacity - 1);
  return CopyBack(s, path, capacity) && ok;
}

bool ToLocalForm(char* path, size_t capacity, const char* client_network_name, bool connect) {
  if (path == nullptr || capacity == 0) return false;
  std::string s(path, strnlen(path, capacity - 1));
  bool ok = ToLocalForm(&s, client_network_name, connect, capacity - 1);
  return CopyBack(s, path, capacity) && ok;
}

}  // namespace tarvelle::install
