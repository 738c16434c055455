// Host paths in the DOS form of the machine profile: the reverse of the
// host file system's drive letters, for paths the host reports (the
// executables of the process table).
//
//   HostPathMapper mapper(profile);            // U=/usr
//   std::string dos;
//   if (mapper.ToDos("/usr/bin/sleep", &dos)) ...  // "U:\bin\sleep"
#ifndef TARVELLE_PLATFORM_HOST_DOS_PATH_H_
#define TARVELLE_PLATFORM_HOST_DOS_PATH_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/machine_profile.h"

namespace tarvelle::platform {

// The longest DOS path the mapper gives, in bytes: it fits the system's
// 260-byte buffers with its NUL.
inline constexpr size_t kMaxMappedDosPath = 259;

class HostPathMapper {
 public:
  // Takes the drives and shares of profile, each host directory both as
  // written and as the host resolves it (symbolic links followed), since
  // the host reports resolved paths.
  explicit HostPathMapper(const MachineProfile& profile);

  // Stores in *dos the DOS form of an absolute host path: the root whose
  // host directory is the longest that holds the path (a drive before a
  // share of the same length, the lower letter first), then the remaining
  // components, their case kept, joined by backslashes. Returns false, with
  // *dos unchanged, when no root holds the path, when a component is "." or
  // "..", ends with a dot, or holds a byte outside 0x20 to 0x7E or one of
  // \ < > | " : * ?, and when the result would be longer than
  // kMaxMappedDosPath.
  bool ToDos(std::string_view host_path, std::string* dos) const;

 private:
  struct Root {
    std::string host;  // the host directory, without a trailing "/" ("" for "/")
    std::string dos;   // "C:" or "\\SERVER\SHARE"
    int rank;          // drives before shares, in letter order
  };
  std::vector<Root> roots_;  // longest host directory first
};

}  // namespace tarvelle::platform

#endif  // TARVELLE_PLATFORM_HOST_DOS_PATH_H_
