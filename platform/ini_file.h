// Private profile (INI) files, read the way the classic profile functions
// read them.
//
//   IniFile ini;
//   if (IniFile::Load(fs, "C:\\WINDOWS\\TARVELL.INI", &ini).ok())
//     dir = ini.GetString("Tarvelle", "ProductDir", "");
//
// A "[Name]" line opens a section; "key=value" lines inside it give values.
// Section and key names match without regard to the case of a to z; the
// first section of a name and the first key of a name in it count, later
// ones are ignored. Names and values are trimmed of spaces and tabs, and a
// value enclosed in a pair of quotes ('...' or "...") loses them. Lines
// whose first non-blank is ";" are comments; lines before the first section,
// lines without "=" and a "[" line without "]" are ignored; Ctrl-Z ends the
// text. Reading only: nothing is ever written back.
#ifndef TARVELLE_PLATFORM_INI_FILE_H_
#define TARVELLE_PLATFORM_INI_FILE_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/file_system.h"
#include "platform/status.h"

namespace tarvelle::platform {

// The largest profile file read: far more than any profile of the system
// holds, and little enough to hold in memory.
inline constexpr uint64_t kMaxIniBytes = uint64_t{1} << 20;

class IniFile {
 public:
  // An empty profile: every lookup gives its default.
  IniFile() = default;

  // Parses the text of a profile (lines end with LF, CR LF or CR).
  static IniFile Parse(std::string_view text);
  // Reads the file at the DOS path from fs and parses it. On failure (the
  // status of the open or the read; kNotFound when the file does not exist,
  // kAccessDenied for what is not a regular file, kInvalidArgument naming
  // the file when it is larger than kMaxIniBytes) leaves *out empty.
  static Status Load(FileSystem* fs, const std::string& path, IniFile* out);

  // The value of key in section; default_value when either is missing.
  std::string GetString(std::string_view section, std::string_view key,
                        std::string_view default_value) const;
  // The value read as a number: an optional sign and the leading decimal
  // digits (0 when there are none; clamped to the range of int);
  // default_value when the key is missing or its value is empty.
  int GetInt(std::string_view section, std::string_view key, int default_value) const;
  bool HasSection(std::string_view section) const;
  // The section names, as first written, in file order.
  std::vector<std::string> Sections() const;
  // The key names of section, as first written, in file order; empty when
  // the section is missing.
  std::vector<std::string> Keys(std::string_view section) const;

 private:
  struct Section {
    std::string name;
    std::vector<std::pair<std::string, std::string>> entries;  // key, value
  };
  const Section* FindSection(std::string_view section) const;
  const std::string* FindValue(std::string_view section, std::string_view key) const;

  std::vector<Section> sections_;  // one per distinct name, in file order
};

}  // namespace tarvelle::platform

#endif  // TARVELLE_PLATFORM_INI_FILE_H_
