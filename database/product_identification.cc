// Product identification: matching executable paths against path
// definitions, finding the products a started executable belongs to, and the
// product definition string with its dates.
#include "database/product_identification.h"

#include <algorithm>
#include <bitset>
#include <cstdio>
#include <cstring>
#include <new>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <tarvelle/exceptions.h>
#include <tarvelle/license_data.h>

#include "database/date_conditions.h"
#include "foundation/edit_counts.h"
#include "foundation/typed_maps_internal.h"
#include "platform/library_context.h"

namespace tarvelle::database {
namespace {

using platform::Clock;
using platform::LibraryContext;
using platform::LocalTime;
using platform::Text;

// Numbers of a date are held at this value at most: any field this large
// already puts the moment beyond 32 bits, so the result does not change.
constexpr int64_t kMaxDateNumber = 1000000000;

const Text& CurrentText() {
  const Text* text = LibraryContext::Current().platform().text;
  return text != nullptr ? *text : *Text::Host();
}

Clock& CurrentClock() {
  Clock* clock = LibraryContext::Current().platform().clock;
  return clock != nullptr ? *clock : *Clock::Host();
}

// Runs body; an allocation failure inside it leaves as the library's
// out-of-memory exception.
template <class Body>
auto RaisingCMemoryException(Body body) {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    throw CMemoryException();
  }
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The text up to the first blank or "|".
std::string_view RequestField(std::string_view s) {
  size_t end = 0;
  while (end < s.size() && s[end] != ' ' && s[end] != '|') ++end;
  return s.substr(0, end);
}

// The text after the first "|"; all of it when there is none.
std::string_view DropField(std::string_view s) {
  size_t bar = s.find('|');
  return bar == std::string_view::npos ? s : s.substr(bar + 1);
}

// Adds in 32-bit two's complement, as the stored bounds do.
int32_t AddWrapping(int32_t value, int32_t delta) {
  return static_cast<int32_t>(static_cast<uint32_t>(value) + static_cast<uint32_t>(delta));
}

// Copies s into out (kMaxPathBuffer bytes), cut before the character that
// would not fit with the terminating NUL.
void CopyBounded(const std::string& s, char* out, const Text& text) {
  size_t limit = kMaxPathBuffer - 1;
  size_t n = s.size();
  if (n > limit) {
    n = 0;
    const char* p = s.c_str();
    for (;;) {
      size_t next = static_cast<size_t>(text.Next(p + n) - p);
      if (next == n || next > limit) break;
      n = next;
    }
  }
  std::memcpy(out, s.data(), n);
  out[n] = '\0';
}

// The lower or upper bound of a product definition string: the date after
// the first mark, up to the next "<" or ">"; "=" makes it inclusive,
// otherwise strict_delta is added. Without the mark, none.
int32_t ParseBound(std::string_view s, char mark, int32_t strict_delta, int32_t none,
                   Clock& clock) {
  size_t at = s.find(mark);
  if (at == std::string_view::npos) return none;
  std::string_view date = s.substr(at + 1);
  date = date.substr(0, date.find_first_of("<>"));
  if (!date.empty() && date.front() == '=') return ParseProductDate(date.substr(1), clock);
  return AddWrapping(ParseProductDate(date, clock), strict_delta);
}

// NormalizeForMatch of pre[s] on a single-byte page, into out (capacity
// bytes with the NUL). Returns the length, or -1 when it does not fit.
int NormalizeInto(const char* s, const unsigned char* pre, const unsigned char* upper, char* out,
                  int capacity) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(s);
  char* w = out;
  char* last = out + capacity - 1;  // the place of the NUL
  while (*p != 0 && pre[*p] == ':') ++p;
  if (pre[*p] != '\\') *w++ = '\\';
  bool ends_with_backslash = true;
  for (; *p != 0; ++p) {
    unsigned char c = pre[*p];
    if (c == ':') continue;
    if (w == last) return -1;
    *w++ = static_cast<char>(upper[c]);
    ends_with_backslash = c == '\\';
  }
  if (!ends_with_backslash) {
    if (w == last) return -1;
    *w++ = '\\';
  }
  *w = '\0';
  return static_cast<int>(w - out);
}

// What FindProduct keeps in a library context on a single-byte page: the
// case table, and for a few databases an index of the products' normalised
// definitions. A normalised definition starts and ends with a backslash, so
// it occurs in a normalised path exactly when it equals the run of the path
// from one of its backslashes to one at or after it: a lookup of each such
// run finds every product whose definition occurs, without visiting the
// others.
//
// The index is exact for the map and the FileNames it was built from. It is
// used as it stands while no string and no product map changed since it was
// last found exact; otherwise the products in map order and their FileNames
// are compared with what it was built from, and it is built again when they
// differ.
class FindProductState {
 public:
  struct Entry {
    CProduct* product;      // null records are kept for their place only
    std::string file_name;  // the FileName the entry was made from
    std::string normal;     // the upper-cased FileName, normalised
  };

  struct Index {
    bool built = false;
    uint64_t string_edits = 0;  // the counts when it was last found exact
    uint64_t map_edits = 0;
    std::vector<Entry> entries;  // in map order
    // Places in map order of the products with each anchored definition;
    // the keys view the entries' strings.
    std::unordered_map<std::string_view, std::vector<uint32_t>> by_definition;
    std::vector<uint32_t> unanchored;  // definitions that lack an end backslash
    std::unordered_map<const CProduct*, uint32_t> first_place;
    std::bitset<kMaxPathBuffer + 3> lengths;  // lengths of anchored definitions
  };

  explicit FindProductState(LibraryContext& context) {
    const Text* text = context.platform().text;
    if (text == nullptr) text = Text::Host();
    single_byte_ = !text->IsDoubleByte();
    for (int c = 0; c < 256; ++c) {
      identity_[c] = static_cast<unsigned char>(c);
      upper_[c] = static_cast<unsigned char>(text->ToUpper(static_cast<char>(c)));
    }
    upper_[0] = 0;
  }

  bool single_byte() const { return single_byte_; }
  const unsigned char* identity() const { return identity_; }
  const unsigned char* upper() const { return upper_; }

  // The index of db, exact for its products as they are now.
  const Index& IndexOf(const CLicenseData& db) {
    Index& index = PlaceOf(&db);
    uint64_t string_edits = foundation::StringEdits();
    uint64_t map_edits = foundation::ProductMapEdits();
    if (index.built && string_edits == index.string_edits && map_edits == index.map_edits) {
      return index;
    }
    if (!index.built || !BuiltFrom(index, db)) Build(index, db);
    index.string_edits = string_edits;
    index.map_edits = map_edits;
    return index;
  }

 private:
  static constexpr int kDatabases = 4;
  struct Place {
    const CLicenseData* db = nullptr;
    uint64_t used = 0;
    Index index;
  };

  // The index kept for db; a database not seen lately takes the place of
  // the one used longest ago.
  Index& PlaceOf(const CLicenseData* db) {
    Place* oldest = &places_[0];
    for (Place& place : places_) {
      if (place.db == db) {
        place.used = ++uses_;
        return place.index;
      }
      if (place.used < oldest->used) oldest = &place;
    }
    oldest->db = db;
    oldest->used = ++uses_;
    oldest->index = Index();
    return oldest->index;
  }

  // True when db's map holds the same records in the same order, with the
  // same FileNames, as when the index was built.
  static bool BuiltFrom(const Index& index, const CLicenseData& db) {
    size_t i = 0;
    POSITION pos = db.Products.GetStartPosition();
    CProduct* product = nullptr;
    for (; foundation::MapInternals::Next(db.Products, pos, &product, nullptr); ++i) {
      if (i >= index.entries.size()) return false;
      const Entry& e = index.entries[i];
      if (e.product != product) return false;
      if (product != nullptr && std::strcmp(e.file_name.c_str(), product->FileName) != 0) {
        return false;
      }
    }
    return i == index.entries.size();
  }

  void Build(Index& index, const CLicenseData& db) const {
    index = Index();
    POSITION pos = db.Products.GetStartPosition();
    CProduct* product = nullptr;
    while (foundation::MapInternals::Next(db.Products, pos, &product, nullptr)) {
      Entry e{product, std::string(), std::string()};
      if (product != nullptr) {
        e.file_name = static_cast<LPCSTR>(product->FileName);
        size_t n = e.file_name.size();
        e.normal.resize(n + 2);
        int length = NormalizeInto(e.file_name.c_str(), upper_, upper_, e.normal.data(),
                                   static_cast<int>(n + 3));
        e.normal.resize(static_cast<size_t>(length));
      }
      index.entries.push_back(std::move(e));
    }
    // The keys view the entries' strings, which stay where they are from here.
    for (size_t i = 0; i < index.entries.size(); ++i) {
      const Entry& e = index.entries[i];
      if (e.product == nullptr) continue;
      uint32_t place = static_cast<uint32_t>(i);
      index.first_place.emplace(e.product, place);
      const std::string& d = e.normal;
      if (!d.empty() && d.front() == '\\' && d.back() == '\\' && d.size() < index.lengths.size()) {
        index.by_definition[std::string_view(d)].push_back(place);
        index.lengths.set(d.size());
      } else {
        index.unanchored.push_back(place);
      }
    }
    index.built = true;
  }

  bool single_byte_;
  unsigned char identity_[256];
  unsigned char upper_[256];
  Place places_[kDatabases];
  uint64_t uses_ = 0;
};

// The first place at or after start, below best, in places (ascending) whose
// product's window holds file_time; best when none.
uint32_t FirstInWindow(const std::vector<FindProductState::Entry>& entries,
                       const std::vector<uint32_t>& places, uint32_t start, uint32_t best,
                       LONG file_time) {
  for (auto it = std::lower_bound(places.begin(), places.end(), start);
       it != places.end() && *it < best; ++it) {
    const CProduct* p = entries[*it].product;
    if (file_time >= p->DateFrom && file_time <= p->DateTo) return *it;
  }
  return best;
}

// The first product in map order after `after` (from the first when null)
// whose window holds file_time and whose definition occurs in the
// normalised path of path_length bytes; null when none.
CProduct* FindIndexed(const FindProductState::Index& index, const char* path, size_t path_length,
                      LONG file_time, const CProduct* after) {
  uint32_t start = 0;
  if (after != nullptr) {
    auto it = index.first_place.find(after);
    if (it == index.first_place.end()) return nullptr;
    start = it->second + 1;
  }
  constexpr uint32_t kNone = 0xFFFFFFFF;
  uint32_t best = kNone;
  uint32_t backslashes[kMaxPathBuffer + 2];
  size_t n = 0;
  for (size_t i = 0; i < path_length; ++i) {
    if (path[i] == '\\') backslashes[n++] = static_cast<uint32_t>(i);
  }
  for (size_t a = 0; a < n; ++a) {
    for (size_t b = a; b < n; ++b) {
      size_t length = backslashes[b] - backslashes[a] + 1;
      if (length >= index.lengths.size()) break;
      if (!index.lengths.test(length)) continue;
      auto hit = index.by_definition.find(std::string_view(path + backslashes[a], length));
      if (hit != index.by_definition.end()) {
        best = FirstInWindow(index.entries, hit->second, start, best, file_time);
      }
    }
  }
  for (auto it = std::lower_bound(index.unanchored.begin(), index.unanchored.end(), start);
       it != index.unanchored.end() && *it < best; ++it) {
    const FindProductState::Entry& e = index.entries[*it];
    if (file_time < e.product->DateFrom || file_time > e.product->DateTo) continue;
    if (std::strstr(path, e.normal.c_str()) != nullptr) best = *it;
  }
  return best == kNone ? nullptr : index.entries[best].product;
}

}  // namespace

std::string NormalizeForMatch(std::string_view s, const Text& text) {
  std::string out;
  out.reserve(s.size() + 2);
  for (char c : s) {
    if (c != ':') out += c;
  }
  if (out.empty() || out.front() != '\\') out.insert(out.begin(), '\\');
  if (out.back() != '\\') out += '\\';
  text.Upper(out.data());
  return out;
}

bool ContainsText(std::string_view haystack, std::string_view needle, const Text& text) {
  if (needle.size() > haystack.size()) return false;
  if (!text.IsDoubleByte()) return haystack.find(needle) != std::string_view::npos;
  std::string copy(haystack);  // Next needs the terminating NUL
  const char* start = copy.c_str();
  for (const char* p = start; static_cast<size_t>(p - start) + needle.size() <= copy.size();) {
    if (std::memcmp(p, needle.data(), needle.size()) == 0) return true;
    const char* next = text.Next(p);
    if (next == p) break;
    p = next;
  }
  return false;
}

RequestFields SplitProductRequest(std::string_view request) {
  RequestFields r;
  std::string_view rest = request;
  r.path = RequestField(rest);
  rest = DropField(rest);
  for (char c : rest) {
    int digit = HexDigit(c);
    if (digit < 0) break;
    r.file_time = r.file_time * 16 + static_cast<uint32_t>(digit);
  }
  rest = DropField(rest);
  r.user = RequestField(rest);
  rest = DropField(rest);
  r.computer = RequestField(rest);
  return r;
}

ProductRequest ParseProductRequest(const char* request, const Text& text) {
  RequestFields fields = SplitProductRequest(request != nullptr ? request : "");
  ProductRequest r;
  r.path = std::string(fields.path);
  text.Upper(r.path.data());
  r.file_time = fields.file_time;
  r.user = std::string(fields.user);
  r.computer = std::string(fields.computer);
  return r;
}

int32_t ParseProductDate(std::string_view s, Clock& clock) {
  int64_t numbers[5];
  int count = 0;
  for (size_t i = 0; i < s.size() && count < 5;) {
    if (!IsDigit(s[i])) {
      ++i;
      continue;
    }
    int64_t value = 0;
    for (; i < s.size() && IsDigit(s[i]); ++i) {
      value = std::min(value * 10 + (s[i] - '0'), kMaxDateNumber);
    }
    numbers[count++] = value;
  }
  if (count < 3) return -1;
  LocalTime lt;
  lt.year = static_cast<int>(numbers[0] > 1900 ? numbers[0] - 1900 : numbers[0]);
  lt.month = static_cast<int>(numbers[1] - 1);
  lt.day = static_cast<int>(numbers[2]);
  lt.hour = count > 3 ? static_cast<int>(numbers[3]) : 0;
  lt.minute = count > 4 ? static_cast<int>(numbers[4]) : 0;
  lt.second = 0;
  lt.is_dst = -1;
  return clock.FromLocal(&lt);
}

std::string FormatProductDate(int32_t t, Clock& clock) {
  LocalTime lt;
  if (!clock.ToLocal(t, &lt)) return std::string();
  char buf[64];
  if (lt.hour == 0 && lt.minute == 0 && lt.second == 0) {
    std::snprintf(buf, sizeof buf, "%04d %02d/%02d", lt.year + 1900, lt.month + 1, lt.day);
  } else {
    std::snprintf(buf, sizeof buf, "%04d %02d/%02d %02d:%02d", lt.year + 1900, lt.month + 1, lt.day,
                  lt.hour, lt.minute);
  }
  return buf;
}

}  // namespace tarvelle::database

using tarvelle::database::CopyBounded;
using tarvelle::database::CurrentClock;
using tarvelle::database::CurrentText;
using tarvelle::database::FindIndexed;
using tarvelle::database::FindProductState;
using tarvelle::database::kMaxPathBuffer;
using tarvelle::database::kNoUpperBound;
using tarvelle::database::NormalizeForMatch;
using tarvelle::database::NormalizeInto;
using tarvelle::database::RaisingCMemoryException;
using tarvelle::foundation::MapInternals;

BOOL CLicenseData::ComparePathWithDefinition(LPCSTR path, LPCSTR definition) {
  return RaisingCMemoryException([&] {
    const tarvelle::platform::Text& text = CurrentText();
    std::string normal_path = NormalizeForMatch(path != nullptr ? path : "", text);
    std::string normal_definition =
        NormalizeForMatch(definition != nullptr ? definition : "", text);
    return tarvelle::database::ContainsText(normal_path, normal_definition, text) ? TRUE : FALSE;
  });
}

CProduct* CLicenseData::FindProduct(LPCSTR path, LONG file_time, LPCSTR /*user*/,
                                    LPCSTR /*computer*/, CProduct* after) {
  return RaisingCMemoryException([&]() -> CProduct* {
    if (path == nullptr) path = "";
    // A path that does not fit the system's path buffers matches nothing.
    if (std::strlen(path) >= static_cast<size_t>(kMaxPathBuffer)) return nullptr;
    tarvelle::platform::LibraryContext& context = tarvelle::platform::LibraryContext::Current();
    FindProductState& state = context.Get<FindProductState>();
    const tarvelle::platform::Text& text = CurrentText();

    // On a single-byte page the path is normalised into a buffer and looked
    // up in the index of the products' definitions.
    if (state.single_byte()) {
      char normal_path[kMaxPathBuffer + 2];
      int path_length =
          NormalizeInto(path, state.identity(), state.upper(), normal_path, sizeof normal_path);
      if (path_length < 0) return nullptr;
      return FindIndexed(state.IndexOf(*this), normal_path, static_cast<size_t>(path_length),
                         file_time, after);
    }
    std::string slow_path = NormalizeForMatch(path, text);
    bool past_after = after == nullptr;
    POSITION pos = Products.GetStartPosition();
    CProduct* product = nullptr;
    while (MapInternals::Next(Products, pos, &product, nullptr)) {
      if (!past_after) {
        past_after = product == after;
        continue;
      }
      if (product == nullptr) continue;
      if (file_time < product->DateFrom || file_time > product->DateTo) continue;
      // The definition is the upper-cased FileName, normalised (and so
      // upper-cased again) for the comparison.
      std::string definition(static_cast<LPCSTR>(product->FileName));
      text.Upper(definition.data());
      if (tarvelle::database::ContainsText(slow_path, NormalizeForMatch(definition, text), text)) {
        return product;
      }
    }
    return nullptr;
  });
}

CProduct* CLicenseData::FindProduct(LPCSTR request, CProduct* after) {
  return RaisingCMemoryException([&]() -> CProduct* {
    tarvelle::database::RequestFields fields =
        tarvelle::database::SplitProductRequest(request != nullptr ? request : "");
    if (fields.path.size() >= static_cast<size_t>(kMaxPathBuffer)) return nullptr;
    // The path in upper case, in a buffer: by the case table on a single-byte
    // page, else by the code page's rules.
    char path[kMaxPathBuffer];
    const FindProductState& state =
        tarvelle::platform::LibraryContext::Current().Get<FindProductState>();
    if (state.single_byte()) {
      for (size_t i = 0; i < fields.path.size(); ++i) {
        path[i] = static_cast<char>(state.upper()[static_cast<unsigned char>(fields.path[i])]);
      }
      path[fields.path.size()] = '\0';
    } else {
      std::memcpy(path, fields.path.data(), fields.path.size());
      path[fields.path.size()] = '\0';
      CurrentText().Upper(path);
    }
    std::string user(fields.user);
    std::string computer(fields.computer);
    return FindProduct(path, static_cast<LONG>(fields.file_time), user.c_str(), computer.c_str(),
                       after);
  });
}

void CLicenseData::ConvertProductToString(LPSTR out, LPCSTR file_name, LONG date_from,
                                          LONG date_to) {
  return RaisingCMemoryException([&] {
    if (out == nullptr) return;
    const tarvelle::platform::Text& text = CurrentText();
    tarvelle::platform::Clock& clock = CurrentClock();
    std::string s(file_name != nullptr ? file_name : "");
    text.Upper(s.data());
    if (date_from > 0) {
      s += date_from % 2 != 0 ? ">" : ">=";
      s += tarvelle::database::FormatProductDate(date_from, clock);
    }
    if (date_to < kNoUpperBound) {
      s += date_to % 2 != 0 ? "<" : "<=";
      s += tarvelle::database::FormatProductDate(date_to, clock);
    }
    CopyBounded(s, out, text);
  });
}

void CLicenseData::ConvertProductFromString(LPCSTR text, LPSTR file_name, LONG& date_from,
                                            LONG& date_to) {
  return RaisingCMemoryException([&] {
    std::string_view s(text != nullptr ? text : "");
    const tarvelle::platform::Text& code_page = CurrentText();
    tarvelle::platform::Clock& clock = CurrentClock();
    std::string name(s.substr(0, s.find_first_of("<>")));
    code_page.Upper(name.data());
    if (file_name != nullptr) CopyBounded(name, file_name, code_page);
    date_from = tarvelle::database::ParseBound(s, '>', 1, 0, clock);
    date_to = tarvelle::database::ParseBound(s, '<', -1, kNoUpperBound, clock);
  });
}
