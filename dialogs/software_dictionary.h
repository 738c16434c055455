// The software dictionary: known executables with their descriptions and
// vendors, kept in the text file "TVSOFT.DAT" beside the library's help file
// (in the module directory). One store per library context, a member of the
// library's application object: loaded on first use, written back when the
// application object goes away if it was changed.
//
// Entries are kept per key, the file name's part after its last backslash,
// in a list in insertion order; within a key no two entries share both the
// file name and the date specification (without regard to case).
//
//   CSoftwareDictionary& store = LibraryContext::Current().Get<CLibraryApp>().dictionary();
//   if (store.LoadDictionary()) {
//     store.AddItem("C:\\APPS\\EDIT.EXE", ">=1994 03/01", "Editor", "Maker");
//     store.m_bModified = 1;
//   }
#ifndef TARVELLE_DIALOGS_SOFTWARE_DICTIONARY_H_
#define TARVELLE_DIALOGS_SOFTWARE_DICTIONARY_H_

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "resources/resource_ids.h"

namespace tarvelle::dialogs {

inline constexpr char kDictionaryFileName[] = "TVSOFT.DAT";
inline constexpr char kUnknownVendor[] = "(Unknown)";  // written for an empty vendor
inline constexpr size_t kDictionaryLineBuffer = 2048;  // a line piece and its NUL

// One entry of the dictionary.
class CDictionaryItem {
 public:
  std::string Description;          // shown for the executable; no trailing spaces
  std::string FileName;             // upper case, maybe with directories; no trailing spaces
  std::string Vendor;               // maker; empty when unknown
  std::string DateSpec;             // file-date condition, ">=T1<=T2"; may be empty
  CDictionaryItem* Next = nullptr;  // next entry of the same key; null at the end
};

// The fields of one line of the file, as ParseDictionaryLine reads them.
struct DictionaryLine {
  std::string description;
  std::string file_name;
  std::string vendor;
  std::string date_spec;
};

// Parses one line (up to a line feed, a NUL or the end of the text).
// Returns false for a line that does not make an entry: no double quote in
// the first column, no closing quote, no comma after it, an empty file name,
// or an unclosed vendor quote.
bool ParseDictionaryLine(std::string_view line, DictionaryLine* out);

// The line the store writes for an entry, with its CR LF.
std::string FormatDictionaryLine(const CDictionaryItem& item);

class CSoftwareDictionary {
 public:
  // An empty store, neither loaded nor modified, reading and writing through
  // platform (not owned; it must outlive the store). The file lies in the
  // directory of help_file_path. The texts of its message boxes are taken
  // from the string table now, so that a save at shut-down needs none.
  CSoftwareDictionary(const platform::Platform* platform, const std::string& help_file_path);
  CSoftwareDictionary(const CSoftwareDictionary&) = delete;
  CSoftwareDictionary& operator=(const CSoftwareDictionary&) = delete;
  // Frees every entry; saves nothing.
  ~CSoftwareDictionary();

  // Reads the file once. Returns 1 when the dictionary is available (also
  // when loading had already begun, and when the help file path has no
  // directory, which loads nothing); 0 with a message box when the file
  // cannot be opened (the store stays not loaded, so the next call tries
  // again), when the line buffer cannot be allocated, or when an entry
  // cannot be stored (the entries read so far stay).
  int LoadDictionary();
  // Stores an entry: the file name and description lose trailing spaces and
  // the file name is upper-cased; an entry of the key with the same file name
  // and date specification (without regard to case) takes the new values,
  // otherwise a new one goes to the end of the key's list. vendor null means
  // empty. Returns the entry, or null with the out-of-memory box.
  CDictionaryItem* AddItem(const char* file_name, const char* date_spec, const char* description,
                           const char* vendor);
  // Unlinks and frees the entry FindItem finds. Returns 1 when one was
  // removed, else 0.
  int RemoveItem(const char* file_name, const char* date_spec);
  // The entry with this file name (trimmed and upper-cased first) and date
  // specification, compared without regard to case; null when none.
  CDictionaryItem* FindItem(const char* file_name, const char* date_spec) const;
  // Replaces the file atomically with one line per entry, key by key in the
  // map's order and in list order within a key. Nothing is written when the
  // help file path has no directory; when the file cannot be written, the
  // old file stays whole and a message box (string 133) says so. Returns
  // true when the file was written.
  bool SaveDictionary();

  // The description of the first entry of the path's key whose file name
  // and date specification match path and file_time (a "YYYY MM/DD hh:mm"
  // text). 1 with *description set, 0 when none matches, -1 when the
  // dictionary cannot be loaded.
  int LookupDesc(const char* path, const char* file_time, std::string* description);
  // The description of the entry FindItem finds: 1, 0 when none, -1 when the
  // dictionary cannot be loaded.
  int FindKey(const char* file_name, const char* date_spec, std::string* description);

  // The key of a file name: trailing spaces removed, upper case, the part
  // after the last backslash.
  std::string Key(std::string_view file_name) const;
  // Trailing spaces removed and upper case.
  std::string Normalize(std::string_view file_name) const;
  // The file's path; empty when the help file path has no directory.
  std::string Path() const;

  // Calls visit for every entry, key by key and in list order.
  void ForEach(const std::function<void(CDictionaryItem*)>& visit) const;
  size_t size() const;

  WORD m_bModified = 0;  // set by the editing dialogs after a change
  WORD m_bLoaded = 0;    // set when loading has begun

 private:
  void ShowBox(const std::string& text, bool at_shutdown) const;
  void OutOfMemory() const;
  bool SameNoCase(const std::string& a, const std::string& b) const;

  const platform::Platform* platform_;
  std::string help_file_path_;
  std::string unable_to_open_;                       // string 133
  std::string caption_;                              // the application title, string 57344
  std::map<std::string, CDictionaryItem*> entries_;  // key -> first entry of its list
};

// True when the date specification admits file_time ("YYYY MM/DD hh:mm"):
// each bound is compared with the file time as bytes over the bound's length.
bool DateSpecAdmits(std::string_view date_spec, std::string_view file_time);

}  // namespace tarvelle::dialogs

#endif  // TARVELLE_DIALOGS_SOFTWARE_DICTIONARY_H_
