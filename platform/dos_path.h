// DOS paths: parsing, normalising and wildcard matching.
//
// The file systems of the platform take DOS paths in every form DOS accepts
// and reduce them to one absolute form before they look anything up:
//
//   DosPath p;
//   Status s = ParseDosPath("..\\DATA\\.\\FILE.TXT", "C:\\TARVELLE\\BIN", &p);
//   // p.ToString() == "C:\\TARVELLE\\DATA\\FILE.TXT"
//   DosMatch("*.TXT", "file.txt");  // true
//
// Names compare without regard to the case of the letters A to Z; other bytes
// compare exactly.
#ifndef TARVELLE_PLATFORM_DOS_PATH_H_
#define TARVELLE_PLATFORM_DOS_PATH_H_

#include <string>
#include <string_view>
#include <vector>

#include "platform/status.h"

namespace tarvelle::platform {

// An absolute, normalised DOS path: a root (a drive or a network share) and
// the components below it, none of them empty, "." or "..".
struct DosPath {
  char drive = 0;                       // 'A' to 'Z'; 0 for a network path
  std::string share;                    // "\\SERVER\SHARE" in upper case; empty for a drive
  std::vector<std::string> components;  // names below the root, case as given

  bool is_unc() const { return drive == 0; }
  bool is_root() const { return components.empty(); }
  // The root alone: "C:\" or "\\SERVER\SHARE".
  std::string RootString() const;
  // "C:\DIR\FILE.EXT", "C:\" for the root of a drive, "\\SERVER\SHARE\DIR".
  std::string ToString() const;
  // The directory holding the last component; the root is its own parent.
  DosPath Parent() const;
  // The last component; empty for the root.
  const std::string& Name() const;
  // This path with name appended.
  DosPath Child(const std::string& name) const;
};

// Parses path into its absolute, normalised form. Accepted forms: "C:\A\B"
// (drive), "C:A" (drive-relative: against current when current is on that
// drive, else against the drive's root), "\A" (against the root of current),
// "A\B" and "..\A" (against current), "\\SERVER\SHARE\A" (network). "/" is a
// separator too; repeated and trailing separators are ignored; "." is
// dropped and ".." removes the component before it (at the root it stays at
// the root); trailing dots of a name are dropped ("README." is "README").
// current must be an absolute path when path is not. Returns
// kInvalidArgument for an empty path, a drive that is not a letter, a network
// path without server or share, a component of three or more dots, or a
// control character or one of < > | " : in a component (":" may appear in a
// share name, as NetWare volumes have). The wildcards * and ? are accepted;
// the callers decide where they may appear.
Status ParseDosPath(std::string_view path, std::string_view current, DosPath* out);

// True when name holds * or ?.
bool HasWildcards(std::string_view name);

// Matches one name against a DOS wildcard pattern, as DOS directory searches
// do: the name and the extension (the text after the last ".") are matched
// separately; "*" matches the rest of its part (characters after it in the
// same part are ignored); "?" matches any one character or the end of the
// part; other characters match without regard to case. So "*.*" matches
// every name, with or without an extension, "*" and "*." only names without
// one, and "FILE?.TXT" matches "FILE.TXT" and "FILE1.TXT".
bool DosMatch(std::string_view pattern, std::string_view name);

// The letters a to z made upper case; other bytes unchanged.
std::string DosUpper(std::string_view s);
// True when a and b are equal without regard to the case of a to z.
bool DosNamesEqual(std::string_view a, std::string_view b);

}  // namespace tarvelle::platform

#endif  // TARVELLE_PLATFORM_DOS_PATH_H_
