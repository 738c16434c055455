// The version information of a Windows executable: the version resource of
// a 32-bit (PE) or 16-bit (NE) executable, read from a file that anyone may
// have written, and looked up the way the version services look values up.
//
//   VersionInfo info;
//   std::string description;
//   if (ReadVersionInfo(fs, "F:\\APPS\\EDITOR.EXE", 1252, &info).ok() &&
//       info.QueryString("\\StringFileInfo\\040904e4\\FileDescription", &description)) ...
//
// Every offset and length of the file is checked against the file and the
// block that holds it; nothing is read past either, and at most
// kMaxVersionResource bytes of the resource are read.
#ifndef TARVELLE_UI_VERSION_INFO_H_
#define TARVELLE_UI_VERSION_INFO_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"
#include "platform/status.h"

namespace tarvelle::platform {

// The most bytes of a version resource that are read (its length is 16 bits).
inline constexpr size_t kMaxVersionResource = 0xFFFF;

// One value of a string table ("FileDescription" = "Editor").
struct VersionString {
  std::string key;    // as written in the file
  std::string value;  // 8-bit text, up to its first NUL
};

// The strings of one language and code page.
struct VersionStringTable {
  std::string key;                     // language and code page in hexadecimal, "040904E4"
  std::vector<VersionString> strings;  // in file order
};

struct VersionInfo {
  std::vector<VersionStringTable> tables;  // of every "StringFileInfo" block, in file order

  // The value at path, "\StringFileInfo\<table>\<key>" (names compared without
  // regard to case; the leading backslash may be left out). Returns false,
  // leaving *value, when there is none.
  bool QueryString(std::string_view path, std::string* value) const;
};

// Parses a version resource, the block "VS_VERSION_INFO" with its children,
// into *out (cleared first). wide: the 32-bit form, whose keys and values are
// UTF-16 and are converted to code_page (every character it lacks becomes
// "?", also those Unicode calls default-ignorable);
// else the 16-bit form with 8-bit texts. A child block that runs past its
// parent is cut at the parent's end and is the parent's last child. Returns InvalidArgument when
// the root block is malformed or not "VS_VERSION_INFO".
Status ParseVersionResource(std::string_view block, bool wide, int code_page, VersionInfo* out);

// Reads the version resource of the executable at path (a DOS path) through
// fs into *out (cleared first): in a PE image the resource of every language
// (the first 64), their tables in the directory's order, so that a table is
// found whichever language holds it; a language whose resource is damaged is
// left out. Returns the file system's status when the file cannot be opened
// or read, InvalidArgument when it is not a PE or NE executable or its
// headers or resource tables are malformed (in every language), NotFound
// when it has no version resource.
Status ReadVersionInfo(FileSystem* fs, const std::string& path, int code_page, VersionInfo* out);

}  // namespace tarvelle::platform

#endif  // TARVELLE_UI_VERSION_INFO_H_
