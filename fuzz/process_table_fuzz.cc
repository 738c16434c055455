// Feeds what the host reports about a process to the agent's readers of it.
// Bit 0 of the first byte picks the reader: a /proc/PID/stat text to
// ParseProcessStat, or an executable's host path to HostPathMapper::ToDos
// over a profile whose drive C is "/", D "/usr" and E "/usr/lib" and whose
// share \\SERVER\SYS is "/srv/sys". Checks: a command stays within its bound
// and is the text between the first "(" and the last ")"; a DOS path stays
// within 259 bytes, has a root of the profile, holds only bytes 0x20 to 0x7E
// and none of < > | " : * ? but the drive's colon, no empty, "." or ".."
// component and none ending in a dot, parses as a DOS path to itself, and
// comes from the longest host directory that holds the path.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "platform/dos_path.h"
#include "platform/host_dos_path.h"
#include "platform/process_table.h"

namespace {

using tarvelle::platform::HostPathMapper;
using tarvelle::platform::kMaxCommand;
using tarvelle::platform::kMaxMappedDosPath;

using tarvelle::fuzzing::Check;

const HostPathMapper& Mapper() {
  static const HostPathMapper* mapper = [] {
    tarvelle::platform::MachineProfile profile;
    profile.drives['C'] = "/";
    profile.drives['D'] = "/usr";
    profile.drives['E'] = "/usr/lib";
    profile.shares["\\\\SERVER\\SYS"] = "/srv/sys";
    return new HostPathMapper(profile);
  }();
  return *mapper;
}

void CheckStat(std::string_view text) {
  std::string command;
  uint32_t flags = 0;
  uint64_t start = 0;
  if (!tarvelle::platform::ParseProcessStat(text, &command, &flags, &start)) return;
  Check(command.size() <= kMaxCommand);
  const size_t open = text.find('(');
  const size_t close = text.rfind(')');
  Check(open != std::string_view::npos && close != std::string_view::npos && open < close);
  Check(text.substr(open + 1, close - open - 1).substr(0, kMaxCommand) == command);
}

// The root of the profile whose host directory is the longest that holds path.
std::string ExpectedRoot(std::string_view path) {
  auto below = [path](std::string_view dir) {
    return path.substr(0, dir.size()) == dir &&
           (path.size() == dir.size() || path[dir.size()] == '/');
  };
  if (below("/usr/lib")) return "E:";
  if (below("/usr")) return "D:";
  if (below("/srv/sys")) return "\\\\SERVER\\SYS";
  return "C:";
}

void CheckPath(std::string_view path) {
  std::string dos;
  if (!Mapper().ToDos(path, &dos)) return;
  Check(!path.empty() && path[0] == '/');
  Check(dos.size() <= kMaxMappedDosPath);
  const std::string root = ExpectedRoot(path);
  Check(dos.compare(0, root.size(), root) == 0);
  Check(dos.size() > root.size() && dos[root.size()] == '\\');
  std::string_view rest = std::string_view(dos).substr(root.size() + 1);
  for (char c : rest) {
    auto u = static_cast<unsigned char>(c);
    Check(u >= 0x20 && u <= 0x7E);
    Check(std::string_view("<>|\":*?").find(c) == std::string_view::npos);
  }
  if (rest.empty()) return;  // the root itself
  for (size_t pos = 0; pos <= rest.size();) {
    size_t end = std::min(rest.find('\\', pos), rest.size());
    std::string_view name = rest.substr(pos, end - pos);
    Check(!name.empty() && name != "." && name != ".." && name.back() != '.');
    pos = end + 1;
  }
  tarvelle::platform::DosPath parsed;
  Check(tarvelle::platform::ParseDosPath(dos, "", &parsed).ok());
  Check(parsed.ToString() == dos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  if ((data[0] & 1) == 0) {
    CheckStat(text);
  } else {
    CheckPath(text);
  }
  return 0;
}
