#include "dialogs/software_dictionary.h"

#include <tarvelle/license_data.h>

#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "dialogs/library_app.h"
#include "framework/framework.h"
#include "platform/file_system.h"
#include "platform/message_box.h"
#include "resources/resource_ids.h"

namespace tarvelle::dialogs {

using namespace platform;

namespace {

std::string_view TrimRight(std::string_view s) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

size_t SkipSpaces(std::string_view s, size_t at) {
  while (at < s.size() && s[at] == ' ') ++at;
  return at;
}

// The text of one bound: from at up to the next "<" or ">" or the end.
std::string_view BoundText(std::string_view spec, size_t at) {
  size_t end = spec.find_first_of("<>", at);
  return spec.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
}

// strncmp over the bound's length: the file time against the bound.
int CompareOverBound(std::string_view time, std::string_view bound) {
  for (size_t i = 0; i < bound.size(); ++i) {
    unsigned char t = i < time.size() ? static_cast<unsigned char>(time[i]) : 0;
    unsigned char b = static_cast<unsigned char>(bound[i]);
    if (t != b) return t < b ? -1 : 1;
    if (t == 0) return 0;
  }
  return 0;
}

}  // namespace

bool ParseDictionaryLine(std::string_view line, DictionaryLine* out) {
  // The line ends at its line feed, or at a NUL, which ends the text of a
  // line buffer.
  size_t end_of_line = line.find_first_of(std::string_view("\n\0", 2));
  if (end_of_line != std::string_view::npos) line = line.substr(0, end_of_line);
  if (line.empty() || line[0] != '"') return false;
  size_t quote = line.find('"', 1);
  if (quote == std::string_view::npos) return false;
  DictionaryLine d;
  d.description.assign(line.substr(1, quote - 1));
  size_t comma = line.find(',', quote + 1);
  if (comma == std::string_view::npos) return false;
  size_t at = SkipSpaces(line, comma + 1);
  size_t end = line.find(',', at);
  if (end == std::string_view::npos) end = line.size();
  d.file_name.assign(line.substr(at, end - at));
  if (d.file_name.empty()) return false;
  if (end < line.size()) {
    at = SkipSpaces(line, end + 1);
    if (at < line.size() && line[at] == '"') {
      size_t close = line.find('"', at + 1);
      if (close == std::string_view::npos) return false;
      d.vendor.assign(line.substr(at + 1, close - at - 1));
      size_t next = line.find(',', close + 1);
      if (next != std::string_view::npos)
        d.date_spec.assign(line.substr(SkipSpaces(line, next + 1)));
    } else {
      d.date_spec.assign(line.substr(at));
    }
  }
  *out = std::move(d);
  return true;
}

std::string FormatDictionaryLine(const CDictionaryItem& item) {
  std::string line = "\"" + item.Description + "\", " + item.FileName + ", \"" +
                     (item.Vendor.empty() ? std::string(kUnknownVendor) : item.Vendor) + "\"";
  if (!item.DateSpec.empty()) line += ", " + item.DateSpec;
  return line + "\r\n";
}

bool DateSpecAdmits(std::string_view spec, std::string_view time) {
  size_t lower = spec.find('>');
  if (lower != std::string_view::npos) {
    bool inclusive = lower + 1 < spec.size() && spec[lower + 1] == '=';
    int c = CompareOverBound(time, BoundText(spec, lower + (inclusive ? 2 : 1)));
    if (inclusive ? c < 0 : c <= 0) return false;
  }
  size_t upper = spec.find('<');
  if (upper != std::string_view::npos) {
    bool inclusive = upper + 1 < spec.size() && spec[upper + 1] == '=';
    int c = CompareOverBound(time, BoundText(spec, upper + (inclusive ? 2 : 1)));
    if (inclusive ? c > 0 : c >= 0) return false;
  }
  return true;
}

CSoftwareDictionary::CSoftwareDictionary(const Platform* platform,
                                         const std::string& help_file_path)
    : platform_(platform), help_file_path_(help_file_path) {
  if (!AfxLoadString(resources::kUnableToOpenSource, unable_to_open_))
    unable_to_open_ = "Unable to open source file %s";
  AfxLoadString(resources::kAppTitle, caption_);
}

CSoftwareDictionary::~CSoftwareDictionary() {
  for (auto& [key, first] : entries_) {
    while (first != nullptr) {
      CDictionaryItem* next = first->Next;
      delete first;
      first = next;
    }
  }
}

std::string CSoftwareDictionary::Normalize(std::string_view file_name) const {
  std::string s(TrimRight(file_name));
  for (char& c : s) {
    c = platform_->text != nullptr ? platform_->text->ToUpper(c)
                                   : (c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
  }
  return s;
}

std::string CSoftwareDictionary::Key(std::string_view file_name) const {
  std::string s = Normalize(file_name);
  size_t slash = s.rfind('\\');
  return slash == std::string::npos ? s : s.substr(slash + 1);
}

std::string CSoftwareDictionary::Path() const {
  size_t slash = help_file_path_.rfind('\\');
  if (slash == std::string::npos) return std::string();
  return help_file_path_.substr(0, slash + 1) + kDictionaryFileName;
}

bool CSoftwareDictionary::SameNoCase(const std::string& a, const std::string& b) const {
  if (platform_->text != nullptr) return platform_->text->CompareNoCase(a.c_str(), b.c_str()) == 0;
  return Normalize(a) == Normalize(b);
}

void CSoftwareDictionary::ShowBox(const std::string& text, bool at_shutdown) const {
  constexpr UINT kType = MB_OK | MB_ICONEXCLAMATION;
  if (!at_shutdown) {
    platform::MessageBox(nullptr, text.c_str(), caption_.c_str(), kType);
  } else if (platform_->message_boxes != nullptr) {
    // The windows of the context may be gone by now: straight to the platform.
    platform_->message_boxes->Show(nullptr, text, caption_.c_str(), kType);
  }
}

void CSoftwareDictionary::OutOfMemory() const { ShowBox("Out of memory", false); }

int CSoftwareDictionary::LoadDictionary() {
  if (m_bLoaded) return 1;
  CWaitCursor wait;
  const std::string path = Path();
  if (path.empty()) return 1;
  std::unique_ptr<File> file;
  Status s = platform_->file_system != nullptr
                 ? platform_->file_system->Open(path, OpenOptions::Read(), &file)
                 : Status::NotFound(path);
  if (!s.ok()) {
    std::string text = unable_to_open_;
    size_t at = text.find("%s");
    if (at != std::string::npos) text.replace(at, 2, path);
    ShowBox(text, false);
    return 0;
  }
  std::vector<char> chunk;
  std::string line;
  try {
    chunk.resize(kDictionaryLineBuffer);
    line.reserve(kDictionaryLineBuffer);
  } catch (const std::bad_alloc&) {
    OutOfMemory();
    return 0;
  }
  m_bLoaded = 1;
  // The file is read as text: CR LF becomes LF and Ctrl-Z ends it; a line
  // longer than the buffer is taken in pieces.
  bool pending_cr = false;
  bool ended = false;
  auto take = [&]() -> bool {
    DictionaryLine d;
    bool ok = true;
    if (ParseDictionaryLine(line, &d)) {
      ok = AddItem(d.file_name.c_str(), d.date_spec.c_str(), d.description.c_str(),
                   d.vendor.c_str()) != nullptr;
    }
    line.clear();
    return ok;
  };
  auto put = [&](char c) -> bool {
    line.push_back(c);
    if (c == '\n' || line.size() == kDictionaryLineBuffer - 1) return take();
    return true;
  };
  while (!ended) {
    size_t got = 0;
    if (!file->Read(chunk.data(), chunk.size(), &got).ok() || got == 0) break;
    for (size_t i = 0; i < got && !ended; ++i) {
      char c = chunk[i];
      if (pending_cr) {
        pending_cr = false;
        if (c != '\n' && !put('\r')) return 0;
      }
      if (c == '\x1A') {
        ended = true;
      } else if (c == '\r') {
        pending_cr = true;
      } else if (!put(c)) {
        return 0;
      }
    }
  }
  if (pending_cr && !put('\r')) return 0;
  if (!line.empty() && !take()) return 0;
  file->Close();
  return 1;
}

CDictionaryItem* CSoftwareDictionary::AddItem(const char* file_name, const char* date_spec,
                                              const char* description, const char* vendor) {
  const std::string name = Normalize(file_name != nullptr ? file_name : "");
  const std::string spec = date_spec != nullptr ? date_spec : "";
  const std::string desc(TrimRight(description != nullptr ? description : ""));
  const std::string maker = vendor != nullptr ? vendor : "";
  const std::string key = Key(name);
  auto found = entries_.find(key);
  CDictionaryItem* last = nullptr;
  if (found != entries_.end()) {
    for (CDictionaryItem* item = found->second; item != nullptr; item = item->Next) {
      if (SameNoCase(item->FileName, name) && SameNoCase(item->DateSpec, spec)) {
        item->DateSpec = spec;
        item->Description = desc;
        item->FileName = name;
        item->Vendor = maker;
        return item;
      }
      last = item;
    }
  }
  try {
    auto item = std::make_unique<CDictionaryItem>();
    item->Description = desc;
    item->FileName = name;
    item->Vendor = maker;
    item->DateSpec = spec;
    if (last != nullptr) {
      last->Next = item.get();
    } else {
      entries_[key] = item.get();
    }
    return item.release();
  } catch (const std::bad_alloc&) {
    OutOfMemory();
    return nullptr;
  }
}

CDictionaryItem* CSoftwareDictionary::FindItem(const char* file_name, const char* date_spec) const {
  const std::string name = Normalize(file_name != nullptr ? file_name : "");
  const std::string spec = date_spec != nullptr ? date_spec : "";
  auto found = entries_.find(Key(name));
  if (found == entries_.end()) return nullptr;
  for (CDictionaryItem* item = found->second; item != nullptr; item = item->Next) {
    if (SameNoCase(item->FileName, name) && SameNoCase(item->DateSpec, spec)) return item;
  }
  return nullptr;
}

int CSoftwareDictionary::RemoveItem(const char* file_name, const char* date_spec) {
  CDictionaryItem* target = FindItem(file_name, date_spec);
  if (target == nullptr) return 0;
  auto found = entries_.find(Key(target->FileName));
  CDictionaryItem** link = &found->second;
  while (*link != target) link = &(*link)->Next;
  *link = target->Next;
  if (found->second == nullptr) entries_.erase(found);
  delete target;
  return 1;
}

bool CSoftwareDictionary::SaveDictionary() {
  const std::string path = Path();
  if (path.empty()) return false;
  std::string content;
  ForEach([&](CDictionaryItem* item) { content += FormatDictionaryLine(*item); });
  Status s = platform_->file_system != nullptr
                 ? ReplaceFile(platform_->file_system, path,
                               [&](File* f) { return f->Write(content.data(), content.size()); })
                 : Status::NotFound(path);
  if (s.ok()) return true;
  std::string text = unable_to_open_;
  size_t at = text.find("%s");
  if (at != std::string::npos) text.replace(at, 2, path);
  ShowBox(text, true);
  return false;
}

int CSoftwareDictionary::LookupDesc(const char* path, const char* file_time,
                                    std::string* description) {
  if (!LoadDictionary()) return -1;
  const std::string full = Normalize(path != nullptr ? path : "");
  const std::string_view time = file_time != nullptr ? file_time : "";
  auto found = entries_.find(Key(full));
  if (found == entries_.end()) return 0;
  for (CDictionaryItem* item = found->second; item != nullptr; item = item->Next) {
    bool name_matches =
        SameNoCase(item->FileName, full) || full.find("\\" + item->FileName) != std::string::npos;
    if (name_matches && DateSpecAdmits(item->DateSpec, time)) {
      *description = item->Description;
      return 1;
    }
  }
  return 0;
}

int CSoftwareDictionary::FindKey(const char* file_name, const char* date_spec,
                                 std::string* description) {
  if (!LoadDictionary()) return -1;
  CDictionaryItem* item = FindItem(file_name, date_spec);
  if (item == nullptr) return 0;
  *description = item->Description;
  return 1;
}

void CSoftwareDictionary::ForEach(const std::function<void(CDictionaryItem*)>& visit) const {
  for (const auto& [key, first] : entries_) {
    for (CDictionaryItem* item = first; item != nullptr;) {
      CDictionaryItem* next = item->Next;  // visit may remove item
      visit(item);
      item = next;
    }
  }
}

size_t CSoftwareDictionary::size() const {
  size_t n = 0;
  ForEach([&](CDictionaryItem*) { ++n; });
  return n;
}

}  // namespace tarvelle::dialogs

namespace {

int CopyResult(int result, const std::string& description, LPSTR out) {
  if (result == 1 && out != nullptr) std::memcpy(out, description.c_str(), description.size() + 1);
  return result;
}

tarvelle::dialogs::CSoftwareDictionary& Store() {
  return tarvelle::platform::LibraryContext::Current()
      .Get<tarvelle::dialogs::CLibraryApp>()
      .dictionary();
}

}  // namespace

int CLicenseData::LookupDesc(LPCSTR path, LPCSTR file_time, LPSTR description) {
  std::string found;
  return CopyResult(Store().LookupDesc(path, file_time, &found), found, description);
}

int CLicenseData::FindKey(LPCSTR file_name, LPCSTR date_spec, LPSTR description) {
  std::string found;
  return CopyResult(Store().FindKey(file_name, date_spec, &found), found, description);
}
