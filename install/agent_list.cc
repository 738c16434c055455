#include "install/agent_list.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "install/install_strings.h"
#include "install/path_mapping.h"
#include "platform/bounded_file.h"
#include "platform/dos_path.h"
#include "platform/ini_file.h"
#include "platform/library_context.h"
#include "resources/resource_ids.h"

namespace tarvelle::install {
namespace {

using platform::DirEntry;
using platform::File;
using platform::FileStatus;
using platform::FileSystem;
using platform::LibraryContext;
using platform::Status;

constexpr size_t kMaxIniLine = 4095;  // bytes of one line piece of an INI file
constexpr size_t kChunk = 4096;       // bytes moved per read and write

FileSystem* Fs() { return LibraryContext::Current().platform().file_system; }

char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Upper case in the system's code page.
std::string Upper(std::string s) {
  const platform::Text* text = LibraryContext::Current().platform().text;
  if (text != nullptr && !s.empty()) {
    text->Upper(&s[0]);
    s.resize(std::strlen(s.c_str()));
  } else {
    for (char& c : s) c = AsciiUpper(c);
  }
  return s;
}

// Copies s into out (size bytes), cut to fit and zero-terminated.
void CopyCut(std::string_view s, char* out, size_t size) {
  size_t n = std::min(s.size(), size - 1);
  if (n > 0) std::memcpy(out, s.data(), n);
  out[n] = '\0';
}

template <size_t N>
std::string FieldText(const char (&field)[N]) {
  return std::string(field, strnlen(field, N));
}

template <size_t N>
void StoreField(std::string_view s, char (&field)[N]) {
  std::memset(field, 0, N);
  CopyCut(s, field, N);
}

bool IsDirectory(const FileStatus& st) { return (st.attributes & platform::kAttrDirectory) != 0; }

// Pieces of lines of an open file, as the C library's fgets gives them in
// text mode: at most kMaxIniLine bytes, the line feed kept, CR LF read as LF.
class LineReader {
 public:
  explicit LineReader(File* file) : file_(file) {}

  // Stores the next piece in *line; false at the end of the file (or on a
  // read error) with nothing read.
  bool Next(std::string* line) {
    line->clear();
    while (line->size() < kMaxIniLine) {
      int c = Get();
      if (c < 0) break;
      if (c == '\r' && (Peek() == '\n' || Peek() < 0)) continue;
      line->push_back(static_cast<char>(c));
      if (c == '\n') break;
    }
    return !line->empty() || Peek() >= 0;
  }

 private:
  int Peek() {
    if (pos_ == len_ && !Fill()) return -1;
    return static_cast<unsigned char>(buf_[pos_]);
  }
  int Get() {
    int c = Peek();
    if (c >= 0) ++pos_;
    return c;
  }
  bool Fill() {
    if (done_) return false;
    size_t got = 0;
    if (!file_->Read(buf_, sizeof buf_, &got).ok() || got == 0) {
      done_ = true;
      return false;
    }
    pos_ = 0;
    len_ = got;
    return true;
  }

  File* file_;
  char buf_[kChunk];
  size_t pos_ = 0;
  size_t len_ = 0;
  bool done_ = false;
};

// The line's text: up to its first NUL, as a C string holds it.
std::string_view CText(const std::string& line) {
  return std::string_view(line.data(), strnlen(line.data(), line.size()));
}

// Only letters, digits and punctuation, letters in upper case.
std::string Squeeze(std::string_view line) {
  std::string out;
  out.reserve(line.size());
  for (char c : line) {
    auto u = static_cast<unsigned char>(c);
    if (u >= 0x21 && u <= 0x7E) out.push_back(AsciiUpper(c));
  }
  return out;
}

bool StartsWith(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

// Every "," and the spaces after it become one "_".
std::string ReplaceCommas(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != ',') {
      out.push_back(s[i]);
      continue;
    }
    out.push_back('_');
    while (i + 1 < s.size() && s[i + 1] == ' ') ++i;
  }
  return out;
}

bool EqualNoCaseAz(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  }
  return true;
}

void ClearTexts(GETNAMEHDR* record) {
  std::memset(record->szNetworkName, 0, sizeof record->szNetworkName);
  std::memset(record->szNodeName, 0, sizeof record->szNodeName);
  std::memset(record->szInstallName, 0, sizeof record->szInstallName);
  std::memset(record->szInstallDir, 0, sizeof record->szInstallDir);
}

bool IsUnsafe(char c) {
  auto u = static_cast<unsigned char>(c);
  return c == '|' || u < 0x20 || u == 0x7F;
}

// Stores s cut to the field, unsafe bytes replaced, the rest of the field
// zero.
template <size_t N>
void StoreSafeField(std::string_view s, char (&field)[N]) {
  size_t n = std::min(s.size(), N - 1);
  if (n > 0) std::memcpy(field, s.data(), n);
  std::memset(field + n, 0, N - n);
  for (size_t i = 0; i < n; ++i) {
    if (IsUnsafe(field[i])) field[i] = '_';
  }
}

// The first CR or LF at or after from; s.size() when there is none. Looks
// in windows, so that a list with only one kind of line end is not read to
// its end for every line.
size_t FindLineEnd(std::string_view s, size_t from) {
  constexpr size_t kWindow = 256;
  for (size_t at = from; at < s.size(); at += kWindow) {
    size_t n = std::min(kWindow, s.size() - at);
    const char* w = s.data() + at;
    const void* cr = std::memchr(w, '\r', n);
    size_t limit = cr ? static_cast<size_t>(static_cast<const char*>(cr) - w) : n;
    const void* lf = std::memchr(w, '\n', limit);
    if (lf) return at + static_cast<size_t>(static_cast<const char*>(lf) - w);
    if (cr) return at + limit;
  }
  return s.size();
}

// The start of the line after the line end at e (CR, LF or CR LF).
size_t AfterLineEnd(std::string_view s, size_t e) {
  if (e >= s.size()) return s.size();
  if (s[e] == '\r' && e + 1 < s.size() && s[e + 1] == '\n') return e + 2;
  return e + 1;
}

// Whether the last character of s is a backslash (a trail byte of a
// double-byte character is not one).
bool EndsWithBackslash(const std::string& s) {
  const platform::Text* text = LibraryContext::Current().platform().text;
  const char* last = nullptr;
  for (const char* p = s.c_str(); *p != '\0';) {
    last = p;
    p = text ? text->Next(p) : p + 1;
  }
  return last != nullptr && *last == '\\';
}

}  // namespace

bool ReadAgentIniValue(const std::string& path, const char* section, const char* key,
                       const char* default_value, char* out, size_t size) {
  if (out == nullptr || size == 0) return false;
  CopyCut(default_value ? default_value : "", out, size);
  std::unique_ptr<File> file;
  if (!platform::OpenBounded(Fs(), path, platform::NoFollowRead(), platform::kMaxIniBytes, &file)
           .ok()) {
    return false;
  }

  std::string wanted = Upper(section ? section : "");
  if (!(StartsWith(wanted, "[") && wanted.find(']') != std::string::npos)) {
    wanted = "[" + wanted + "]";
  }
  LineReader reader(file.get());
  std::string line;
  for (;;) {
    if (!reader.Next(&line)) return false;
    if (Squeeze(CText(line)) == wanted) break;
  }
  std::string wanted_key = Upper(key ? key : "") + "=";
  while (reader.Next(&line)) {
    std::string_view text = CText(line);
    std::string squeezed = Squeeze(text);
    if (StartsWith(squeezed, "[")) break;
    if (!StartsWith(squeezed, wanted_key)) continue;
    std::string_view raw = text.substr(0, text.find_first_of("\n\x1a"));
    size_t eq = raw.find('=');
    CopyCut(eq == std::string_view::npos ? std::string_view() : raw.substr(eq + 1), out, size);
    break;
  }
  file->Close();
  return true;
}

RecordResult ReadInstallationRecord(const std::string& ini_path, GETNAMEHDR* record) {
  FileStatus st;
  if (!Fs()->GetStatus(ini_path, &st).ok() || IsDirectory(st)) return RecordResult::kNoFile;

  auto fail = [&](int id) {
    platform::MessageBoxes* boxes = LibraryContext::Current().platform().message_boxes;
    if (boxes != nullptr) {
      boxes->Show(nullptr, FormatInstallString(id, ini_path), nullptr, platform::kMbOk);
    }
    return RecordResult::kFailed;
  };
  char dir[kInstallDirWidth + 1];
  char name[kInstallNameWidth + 1];
  char node[kNodeNameWidth + 1];
  char net[kNetworkNameWidth + 1];
  if (!ReadAgentIniValue(ini_path, "Control", "InstallDir", "", dir, sizeof dir)) {
    return fail(resources::kNoInstallDir);
  }
  if (!ReadAgentIniValue(ini_path, "Control", "InstallName", "", name, sizeof name)) {
    return fail(resources::kNoInstallName);
  }
  if (!ReadAgentIniValue(ini_path, "Control", "NodeName", "", node, sizeof node) || !*node) {
    return fail(resources::kNoNodeName);
  }
  if (!ReadAgentIniValue(ini_path, "Control", "NetworkName", "", net, sizeof net) || !*net) {
    return fail(resources::kNoNetworkName);
  }
  StoreField(dir, record->szInstallDir);
  StoreField(name, record->szInstallName);
  StoreField(node, record->szNodeName);
  StoreField(net, record->szNetworkName);
  return RecordResult::kOk;
}

void ReplaceUnsafeBytes(std::string* s) {
  for (char& c : *s) {
    if (IsUnsafe(c)) c = '_';
  }
}

void NormalizeRecord(const std::string& agent_directory, const std::string& network_name,
                     GETNAMEHDR* record) {
  std::string node = ReplaceCommas(FieldText(record->szNodeName));
  std::string install_name = ReplaceCommas(FieldText(record->szInstallName));
  // A "," in the network name would shift the fields of its list line.
  std::string net = FieldText(record->szNetworkName);
  std::replace(net.begin(), net.end(), ',', '_');
  std::string dir = FieldText(record->szInstallDir);

  bool mapped = false;
  if (!dir.empty() && !network_name.empty()) {
    std::string local = dir;
    mapped = ToLocalForm(&local, network_name.c_str(), true) && IsAcceptableAgentPath(local);
  }
  if (!mapped) {
    // The directory the agent was found in is one the library reaches.
    dir = agent_directory;
    ToNetworkForm(&dir, network_name.c_str());  // too long: stays as it is
    std::string_view qualifier, rest;
    if (!network_name.empty() && !SplitNetworkQualified(dir, &qualifier, &rest)) {
      dir = "\\\\" + network_name + "\\\\" + dir;
    }
  }
  if (dir.empty() || install_name.empty()) {
    dir = InstallString(resources::kUnknownDir);
    install_name = InstallString(resources::kUndefinedName);
  }
  StoreSafeField(node, record->szNodeName);
  StoreSafeField(install_name, record->szInstallName);
  StoreSafeField(net, record->szNetworkName);
  StoreSafeField(dir, record->szInstallDir);
}

bool IsAcceptableAgentPath(const std::string& local_path) {
  ReachedDrives drives;
  return IsAcceptableAgentPath(local_path, &drives);
}

bool IsAcceptableAgentPath(const std::string& local_path, ReachedDrives* drives) {
  std::string p = local_path;
  if (p.size() < 2 || p[1] != ':') return false;
  char letter = AsciiUpper(p[0]);
  if (letter < 'A' || letter > 'Z') return false;
  // A drive this library has just redirected is reached from its root: the
  // path mapping gives "Z:DIR" for it.
  if ((p.size() == 2 || p[2] != '\\') &&
      LibraryContext::Current().Get<MappingState>().drives[letter - 'A'] == kDriveConnected) {
    p.insert(2, "\\");
  }
  if (p.size() < 3 || p.size() > kMaxPath || p[2] != '\\') return false;
  for (size_t i = 2; i < p.size(); ++i) {
    auto u = static_cast<unsigned char>(p[i]);
    if (u < 0x20 || std::strchr("/*?<>|\":", p[i]) != nullptr) return false;
  }
  size_t i = 3;
  while (i <= p.size()) {
    size_t end = p.find('\\', i);
    if (end == std::string::npos) end = p.size();
    std::string_view c(p.data() + i, end - i);
    if (!c.empty() && c.find_first_not_of('.') == std::string_view::npos) return false;
    i = end + 1;
  }
  const uint32_t bit = uint32_t{1} << (letter - 'A');
  if ((drives->asked & bit) == 0) {
    FileStatus st;
    if (Fs()->GetStatus(std::string(1, letter) + ":\\", &st).ok() && IsDirectory(st)) {
      drives->reached |= bit;
    }
    drives->asked |= bit;
  }
  return (drives->reached & bit) != 0;
}

bool FindInListImage(std::string_view image, size_t* position, std::string_view name,
                     GETNAMEHDR* record) {
  const size_t size = image.size();
  if (size == 0) {
    ClearTexts(record);
    return false;
  }
  size_t start = *position < size ? *position : 0;
  if (start > 0 && image[start - 1] != '\r' && image[start - 1] != '\n') {
    // Inside a line: the search begins with the next one.
    start = AfterLineEnd(image, FindLineEnd(image, start));
    if (start >= size) start = 0;
  }
  size_t p = start;
  bool wrapped = false;
  for (;;) {
    size_t e = FindLineEnd(image, p);
    size_t next = AfterLineEnd(image, e);
    std::string_view line = image.substr(p, e - p);
    size_t c1 = line.find(',');
    if (c1 != std::string_view::npos) {
      size_t c2 = line.find(',', c1 + 1);
      size_t net_end = c2 == std::string_view::npos ? line.size() : c2;
      std::string_view net = line.substr(c1 + 1, net_end - c1 - 1);
      if (EqualNoCaseAz(net, name) && c2 != std::string_view::npos) {
        size_t c3 = line.find(',', c2 + 1);
        if (c3 != std::string_view::npos && c1 > 0 && c2 > c1 + 1 && c3 > c2 + 1 &&
            c3 + 1 < line.size()) {
          StoreSafeField(line.substr(0, c1), record->szNodeName);
          StoreSafeField(net, record->szNetworkName);
          StoreSafeField(line.substr(c2 + 1, c3 - c2 - 1), record->szInstallName);
          StoreSafeField(line.substr(c3 + 1), record->szInstallDir);
          *position = next;
          return true;
        }
      }
    }
    p = next;
    if (p >= size) {
      if (wrapped) break;
      wrapped = true;
      p = 0;
    }
    if (wrapped && p >= start) break;
  }
  *position = start;
  ClearTexts(record);
  return false;
}

Status DeleteAgentFile(const std::string& path) {
  const platform::Platform& pf = LibraryContext::Current().platform();
  FileSystem* fs = pf.file_system;
  std::string root = "\\";
  if (pf.profile != nullptr) {
    auto it = pf.profile->environment.find("COMSPEC");
    if (it != pf.profile->environment.end()) {
      size_t slash = it->second.find('\\');
      root = slash == std::string::npos ? it->second : it->second.substr(0, slash + 1);
    }
  }
  std::string target;
  if (fs->Absolute(path, &target).ok()) {
    for (const char* name : {"IO.SYS", "MSDOS.SYS", "COMMAND.COM"}) {
      std::string system_file;
      if (fs->Absolute(root + name, &system_file).ok() &&
          platform::DosNamesEqual(system_file, target)) {
        return Status::AccessDenied("refused to delete a system file: " + target);
      }
    }
  }
  return fs->Delete(path);
}

AgentList::AgentList(const std::string& directory, const std::string& client_network_name,
                     bool peer, bool rewrite_on_close)
    : network_name_(client_network_name), peer_(peer), rewrite_on_close_(rewrite_on_close) {
  directory_ = directory;
  if (!EndsWithBackslash(directory_)) directory_ += '\\';
  directory_ = Upper(directory_);
  list_path_ = directory_ + (peer ? "PEER.LST" : "WSAGENT.LST");
  Prepare();
}

AgentList::~AgentList() {
  try {
    FileSystem* fs = Fs();
    if (rewrite_on_close_ && loaded_) {
      if (image_.GetLength() == 0) {
        DeleteAgentFile(list_path_);
      } else {
        const BYTE* data = image_.GetData();
        DWORD length = image_.GetLength();
        platform::ReplaceFile(fs, list_path_, [&](File* out) {
          for (DWORD at = 0; at < length; at += kChunk) {
            Status s = out->Write(data + at, std::min<size_t>(kChunk, length - at));
            if (!s.ok()) return s;
          }
          return Status::OK();
        });
      }
    }
    FileStatus st;
    if (fs->GetStatus(list_path_, &st).ok() && st.size == 0 && !IsDirectory(st)) {
      DeleteAgentFile(list_path_);
    }
  } catch (...) {
    // A destructor reports nothing; the list file stays as it was.
  }
}

void AgentList::Prepare() {
  FileSystem* fs = Fs();
  FileStatus st;
  Status s = fs->GetStatus(list_path_, &st);
  // A symbolic link is no list: it is never read through, and a new list
  // takes its place.
  if (s.ok() && (st.link || st.size == 0) && !IsDirectory(st) && DeleteAgentFile(list_path_).ok()) {
    s = Status::NotFound("deleted");
  }
  if (s.IsNotFound()) Build();

  image_.SetLength(0);
  std::string bytes;
  loaded_ =
      platform::ReadBounded(fs, list_path_, platform::NoFollowRead(), kMaxAgentListBytes, &bytes)
          .ok();
  if (loaded_ && !bytes.empty()) image_.Write(bytes.data(), static_cast<UINT>(bytes.size()));
  image_.SeekToBegin();
}

void AgentList::Build() {
  std::string content;
  if (peer_) {
    for (const char* sub : {"WINAGENT", "WINUSER", "DOSAGENT", "BRAGENT"}) {
      bool windows = sub[0] == 'W';
      ScanDirectory(directory_ + "WSAGENT\\" + sub + "\\", windows ? kWindowsAgent : kOtherAgent,
                    &content);
    }
  } else {
    std::string name = directory_.substr(0, directory_.size() - 1);
    name = name.substr(name.rfind('\\') + 1);
    bool other = name == "DOSAGENT" || name == "BRAGENT";
    ScanDirectory(directory_, other ? kOtherAgent : kWindowsAgent, &content);
  }
  if (content.empty()) {
    built_ = true;  // a list without lines is no file at all
    return;
  }
  Status s = platform::ReplaceFile(
      Fs(), list_path_, [&](File* out) { return out->Write(content.data(), content.size()); });
  built_ = s.ok();
}

void AgentList::ScanDirectory(const std::string& base, WORD agent_kind, std::string* content) {
  std::vector<DirEntry> entries;
  if (!Fs()->List(base + "*.*", platform::kAttrDirectory, &entries).ok()) return;
  for (const DirEntry& e : entries) {
    if ((e.attributes & platform::kAttrDirectory) == 0 || e.name.empty() || e.name[0] == '.') {
      continue;
    }
    GETNAMEHDR record = {};
    record.wAgentKind = agent_kind;
    if (ReadInstallationRecord(base + e.name + "\\WSAGENT.INI", &record) != RecordResult::kOk) {
      continue;
    }
    NormalizeRecord(base, network_name_, &record);
    *content += FieldText(record.szNodeName) + "," + FieldText(record.szNetworkName) + "," +
                FieldText(record.szInstallName) + "," + FieldText(record.szInstallDir) + "\r\n";
  }
}

bool AgentList::FindByNetworkName(const char* name, GETNAMEHDR* record) {
  if (!loaded_ || name == nullptr) {
    ClearTexts(record);
    return false;
  }
  std::string_view image(reinterpret_cast<const char*>(image_.GetData()), image_.GetLength());
  size_t position = image_.GetPosition();
  bool found = FindInListImage(image, &position, name, record);
  image_.Seek(static_cast<LONG>(position), CFile::begin);
  return found;
}

}  // namespace tarvelle::install
