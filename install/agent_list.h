// Agent lists: the installation records of the workstation agents, condensed
// from their "WSAGENT.INI" files into one list file per directory.
//
// A list file has one line per agent, "node,network,install name,directory"
// and CR LF. The local list "WSAGENT.LST" covers the agent directories of
// its own directory, the peer list "PEER.LST" those of the four agent
// directories below the product directory. A list that does not exist is
// built when it is opened:
//
//   AgentList list("F:\\TARVELLE\\WSAGENT\\WINUSER", "NET1", false, false);
//   GETNAMEHDR rec;
//   if (list.FindByNetworkName("_ANN", &rec)) ... rec.szInstallDir ...
//
// List files and agent INI files are written by other programs: the readers
// stop at the end of their data, cut every field to its width and take any
// byte sequence.
#ifndef TARVELLE_INSTALL_AGENT_LIST_H_
#define TARVELLE_INSTALL_AGENT_LIST_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <tarvelle/agent_list.h>
#include <tarvelle/huge_mem_file.h>

#include "platform/status.h"

namespace tarvelle::install {

// Widths of the record's texts, in bytes without the NUL.
inline constexpr size_t kNetworkNameWidth = sizeof(GETNAMEHDR::szNetworkName) - 1;  // 8
inline constexpr size_t kNodeNameWidth = sizeof(GETNAMEHDR::szNodeName) - 1;        // 31
inline constexpr size_t kInstallNameWidth = sizeof(GETNAMEHDR::szInstallName) - 1;  // 64
inline constexpr size_t kInstallDirWidth = sizeof(GETNAMEHDR::szInstallDir) - 1;    // 260

// The largest list file read: a line is at most 367 bytes (the four texts,
// three commas, CR LF); room for 65,536 agents at 512.
inline constexpr uint64_t kMaxAgentListBytes = uint64_t{65536} * 512;

// wAgentKind of the records the builder makes: agents found in a Windows
// agent directory (WINAGENT, WINUSER) are Windows agents; those of the DOS
// and other agent directories are not.
inline constexpr WORD kWindowsAgent = 1;
inline constexpr WORD kOtherAgent = 0;

// Reads one value of an agent's INI file (not the platform's profile
// reader: agents write these files their own way). Fills out (size bytes,
// size > 0) with default_value (null: empty), cut to fit. Finds the line
// that squeezed (only letters, digits and punctuation kept, letters in upper
// case) equals "[SECTION]", then, up to the next line whose squeezed form
// begins with "[", the first whose squeezed form begins with "KEY="; its
// value is the raw line after the first "=", up to a line feed or Ctrl-Z,
// spaces kept, cut to fit. Lines are read in pieces of at most 4,095 bytes,
// a CR before the line feed is dropped, a NUL ends a line's text. Returns
// false when the file cannot be opened (a symbolic link on the way, no
// regular file, larger than kMaxIniBytes among others) or has no such
// section, true otherwise (out then holds the value, or the default).
bool ReadAgentIniValue(const std::string& path, const char* section, const char* key,
                       const char* default_value, char* out, size_t size);

enum class RecordResult {
  kOk,      // the record was read
  kNoFile,  // the INI file does not exist: skipped without a message
  kFailed,  // a value could not be read: skipped after a message box
};

// Reads the section "Control" of ini_path into the four texts of *record
// (each cut to its width; the other fields are kept). A failing read or an
// empty node or network name shows a message box (resources 73 to 76, with
// ini_path) and returns kFailed.
RecordResult ReadInstallationRecord(const std::string& ini_path, GETNAMEHDR* record);

// Normalises a record of an agent found in agent_directory (the directory
// holding the agent's own directory, ending in "\") for a list of
// network_name: commas and the spaces after them become "_" in the node and
// installation names; a "|" or a control character in any text becomes "_";
// an installation directory that does not map to an acceptable local path
// (IsAcceptableAgentPath) is replaced by agent_directory in network form;
// empty directory or installation name give "Unknown" and "Undefined". A
// mapping test may leave a new redirection in place.
void NormalizeRecord(const std::string& agent_directory, const std::string& network_name,
                     GETNAMEHDR* record);

// True when local_path is one the library may use as an agent's directory:
// an absolute drive path ("F:\DIR\SUB", a trailing backslash allowed) of
// valid DOS names, without "." or ".." components, "/" or wildcards, on a
// drive whose root the platform's file system reaches. On a drive that the
// path mapping has redirected, "Z:DIR" counts as "Z:\DIR".
bool IsAcceptableAgentPath(const std::string& local_path);
// The drive roots that IsAcceptableAgentPath asked the file system about,
// kept over a run of checks of many paths so that each root is asked once:
// a root that comes or goes meanwhile is seen by the next run.
struct ReachedDrives {
  uint32_t asked = 0;    // bit n: the root of drive 'A' + n was asked about
  uint32_t reached = 0;  // bit n: and it is a directory
};
// IsAcceptableAgentPath with the answers about drive roots kept in *drives.
bool IsAcceptableAgentPath(const std::string& local_path, ReachedDrives* drives);

// Replaces "|" and control characters in s by "_".
void ReplaceUnsafeBytes(std::string* s);

// Searches a list image from *position for a line whose network name
// (second field) equals name without regard to the case of A to Z and which
// has four non-empty fields (everything after the third "," is the
// directory). Lines end at CR, LF or CR LF; a position inside a line counts
// as the start of the next one. Wraps around at the end of the image. On a match fills *record's
// texts (cut to their widths, unsafe bytes replaced), moves *position to the next line and returns
// true; otherwise clears the texts, leaves *position at its start and returns false.
bool FindInListImage(std::string_view image, size_t* position, std::string_view name,
                     GETNAMEHDR* record);

// Deletes a file, refusing (kAccessDenied) "IO.SYS", "MSDOS.SYS" and
// "COMMAND.COM" in the root of the start-up drive (COMSPEC up to its first
// backslash). A symbolic link is removed, never followed.
platform::Status DeleteAgentFile(const std::string& path);

// One agent list file and its image in memory.
class AgentList {
 public:
  // Prepares the list of directory ("\" appended when missing, upper case):
  // deletes a list file of size 0 or a symbolic link in its place, builds a
  // missing one, and reads it into memory, never through a symbolic link and
  // at most kMaxAgentListBytes.
  // The list is usable when that failed; its lookups then find nothing.
  // Throws CMemoryException when memory runs out.
  AgentList(const std::string& directory, const std::string& client_network_name, bool peer,
            bool rewrite_on_close);
  AgentList(const AgentList&) = delete;
  AgentList& operator=(const AgentList&) = delete;
  // With rewrite on close, writes the image back to the list file when it
  // was loaded; removes a list file of size 0.
  ~AgentList();

  // True and the filled record when a line has name as its network name
  // (see FindInListImage), searching on from the line after the last match;
  // false with the record's texts empty otherwise.
  bool FindByNetworkName(const char* name, GETNAMEHDR* record);

  bool built() const { return built_; }    // this object wrote the list file
  bool loaded() const { return loaded_; }  // the list file was read into memory
  const std::string& directory() const { return directory_; }
  const std::string& list_path() const { return list_path_; }

 private:
  void Prepare();
  // Scans the agent directories and writes the list file.
  void Build();
  // Adds the lines of the agent directories of base to *content.
  void ScanDirectory(const std::string& base, WORD agent_kind, std::string* content);

  bool built_ = false;
  std::string directory_;     // upper case, ends in "\"
  std::string network_name_;  // the client network name
  std::string list_path_;     // directory_ + "WSAGENT.LST" or "PEER.LST"
  bool peer_;
  bool rewrite_on_close_;
  bool loaded_ = false;
  CHugeMemFile image_{1024};  // the whole list file
};

}  // namespace tarvelle::install

#endif  // TARVELLE_INSTALL_AGENT_LIST_H_
