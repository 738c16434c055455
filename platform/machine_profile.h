// The machine profile: how the DOS world of the system maps onto this host.
//
// One INI file, named by the environment variable TARVELLE_MACHINE, or the
// embedded default when it is unset:
//
//   [Drives]
//   C=/home/ann/.local/share/tarvelle/C      ; drive letter = host directory
//   F=/srv/tarvelle
//   [Directories]
//   Windows=C:\WINDOWS                       ; holds TARVELL.INI and WIN.INI
//   Current=C:\                              ; base of relative paths
//   Module=C:\TARVELLE                       ; the library's own directory
//   [Environment]
//   COMSPEC=C:\COMMAND.COM
//   [Shares]
//   \\SERVER\SYS=/srv/sys                    ; shares a redirection can reach
//   [Redirected]
//   G=\\SERVER\SYS                           ; drives redirected at start
//   [Text]
//   CodePage=1252
//   Locale=en_US
//   [Objects]
//   Registry=/etc/tarvelle/classes.ini       ; class registry (objects/class_registry.h)
//   EventLog=/var/log/tarvelle/events.log    ; where the batch object logs events
#ifndef TARVELLE_PLATFORM_MACHINE_PROFILE_H_
#define TARVELLE_PLATFORM_MACHINE_PROFILE_H_

#include <map>
#include <string>

#include "platform/status.h"

namespace tarvelle::platform {

struct MachineProfile {
  std::string source;                              // the file it came from; empty for the default
  std::map<char, std::string> drives;              // upper-case letter -> host directory
  std::string windows_directory = "C:\\WINDOWS";   // DOS path
  std::string current_directory = "C:\\";          // DOS path
  std::string module_directory = "C:\\TARVELLE";   // DOS path
  std::map<std::string, std::string> environment;  // upper-case name -> value
  std::map<std::string, std::string> shares;       // upper-case "\\SERVER\SHARE" -> host directory
  std::map<char, std::string> redirected;          // letter -> "\\SERVER\SHARE"
  int code_page = 1252;
  std::string locale = "en_US";
  std::string class_registry;  // host path of the class registry file; empty: no classes
  std::string event_log;       // host path of the event log; empty: none

  // Parses the text of a profile; host directories of the default that the
  // text does not name stay unset. Unknown sections and keys are ignored. A
  // relative host directory is taken from the directory of source (a host
  // path). kInvalidArgument, naming source, for a directory that is not an
  // absolute DOS path, a share or redirection that is not a network path, or
  // a code page that is not a number.
  static Status Parse(const std::string& text, const std::string& source, MachineProfile* out);
  // Reads the file at host_path and parses it.
  static Status LoadFile(const std::string& host_path, MachineProfile* out);
  // The embedded default: drive C is "tarvelle/C" under the user's data
  // directory ($XDG_DATA_HOME, else $HOME/.local/share), the class registry
  // "tarvelle/classes.ini" and the event log "tarvelle/events.log" there.
  // Here and in Parse, COMSPEC is C:\COMMAND.COM unless the text names it.
  static MachineProfile Default();
  // The profile of this process: the file TARVELLE_MACHINE names, else the
  // default. A profile that cannot be read is an error.
  static Status FromEnvironment(MachineProfile* out);
};

}  // namespace tarvelle::platform

#endif  // TARVELLE_PLATFORM_MACHINE_PROFILE_H_
