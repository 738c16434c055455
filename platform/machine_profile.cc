#include "platform/machine_profile.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/dos_path.h"
#include "platform/host_regular_file.h"
#include "platform/ini_file.h"

namespace tarvelle::platform {
namespace {

// The drive letter a key names ("C" or "c"); 0 when it is not one letter.
char DriveKey(const std::string& key) {
  if (key.size() != 1) return 0;
  char c = DosUpper(key)[0];
  return (c >= 'A' && c <= 'Z') ? c : 0;
}

// A host directory of the profile; a relative one is taken from the
// directory of the profile file.
std::string HostDirectory(const std::string& value, const std::string& source) {
  if (value.empty() || value[0] == '/' || source.empty()) return value;
  size_t slash = source.rfind('/');
  if (slash == std::string::npos) return value;
  return source.substr(0, slash + 1) + value;
}

// What every profile starts from: the defaults of the fields, and COMSPEC.
MachineProfile Base() {
  MachineProfile p;
  p.environment["COMSPEC"] = "C:\\COMMAND.COM";
  return p;
}

Status Invalid(const std::string& source, const std::string& what) {
  return Status::InvalidArgument((source.empty() ? "machine profile" : source) + ": " + what);
}

// Reads one absolute DOS path of [Directories], normalised.
Status DirectoryValue(const IniFile& ini, const char* key, const std::string& source,
                      std::string* out) {
  std::string value = ini.GetString("Directories", key, "");
  if (value.empty()) return Status::OK();
  DosPath p;
  if (!ParseDosPath(value, {}, &p).ok() || HasWildcards(p.ToString())) {
    return Invalid(source,
                   std::string("Directories ") + key + " is not an absolute DOS path: " + value);
  }
  *out = p.ToString();
  return Status::OK();
}

// The share root that value names ("\\SERVER\SHARE"), upper-case.
bool ShareRoot(const std::string& value, std::string* out) {
  DosPath p;
  if (!ParseDosPath(value, {}, &p).ok() || !p.is_unc() || !p.is_root()) return false;
  *out = p.share;
  return true;
}

}  // namespace

Status MachineProfile::Parse(const std::string& text, const std::string& source,
                             MachineProfile* out) {
  IniFile ini = IniFile::Parse(text);
  MachineProfile p = Base();
  p.source = source;
  for (const std::string& key : ini.Keys("Drives")) {
    char letter = DriveKey(key);
    std::string dir = ini.GetString("Drives", key, "");
    if (letter != 0 && !dir.empty()) p.drives[letter] = HostDirectory(dir, source);
  }
  Status s = DirectoryValue(ini, "Windows", source, &p.windows_directory);
  if (s.ok()) s = DirectoryValue(ini, "Current", source, &p.current_directory);
  if (s.ok()) s = DirectoryValue(ini, "Module", source, &p.module_directory);
  if (!s.ok()) return s;
  for (const std::string& key : ini.Keys("Environment")) {
    p.environment[DosUpper(key)] = ini.GetString("Environment", key, "");
  }
  for (const std::string& key : ini.Keys("Shares")) {
    std::string root;
    if (!ShareRoot(key, &root)) return Invalid(source, "not a share: " + key);
    std::string dir = ini.GetString("Shares", key, "");
    if (!dir.empty()) p.shares[root] = HostDirectory(dir, source);
  }
  for (const std::string& key : ini.Keys("Redirected")) {
    char letter = DriveKey(key);
    if (letter == 0) continue;
    std::string value = ini.GetString("Redirected", key, "");
    DosPath target;
    if (!ParseDosPath(value, {}, &target).ok() || !target.is_unc()) {
      return Invalid(source, "Redirected " + key + " is not a network path: " + value);
    }
    p.redirected[letter] = target.ToString();
  }
  std::string code_page = ini.GetString("Text", "CodePage", "");
  if (!code_page.empty()) {
    if (code_page.find_first_not_of("0123456789") != std::string::npos || code_page.size() > 5) {
      return Invalid(source, "CodePage is not a number: " + code_page);
    }
    p.code_page = ini.GetInt("Text", "CodePage", p.code_page);
  }
  p.locale = ini.GetString("Text", "Locale", p.locale);
  p.class_registry = HostDirectory(ini.GetString("Objects", "Registry", ""), source);
  p.event_log = HostDirectory(ini.GetString("Objects", "EventLog", ""), source);
  *out = std::move(p);
  return Status::OK();
}

Status MachineProfile::LoadFile(const std::string& host_path, MachineProfile* out) {
  std::string text;
  Status s = ReadRegularHostFile(host_path, kMaxIniBytes, &text);
  if (!s.ok()) return s;
  return Parse(text, host_path, out);
}

MachineProfile MachineProfile::Default() {
  std::string data;
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg != nullptr && xdg[0] == '/') {
    data = xdg;
  } else {
    const char* home = std::getenv("HOME");
    std::string h = home ? home : "";
    if (h.empty()) {
      if (const struct passwd* pw = getpwuid(getuid())) h = pw->pw_dir ? pw->pw_dir : "";
    }
    if (h.empty()) h = "/tmp";
    data = h + "/.local/share";
  }
  if (data.size() > 1 && data.back() == '/') data.pop_back();
  MachineProfile p = Base();
  p.drives['C'] = data + "/tarvelle/C";
  p.class_registry = data + "/tarvelle/classes.ini";
  p.event_log = data + "/tarvelle/events.log";
  return p;
}

Status MachineProfile::FromEnvironment(MachineProfile* out) {
  const char* path = std::getenv("TARVELLE_MACHINE");
  if (path == nullptr || path[0] == '\0') {
    *out = Default();
    return Status::OK();
  }
  return LoadFile(path, out);
}

}  // namespace tarvelle::platform
