#include "automation/license_edit_members.h"

#include <cstdio>
#include <vector>

#include "collection/load_save.h"
#include "events/event.h"
#include "platform/library_context.h"

namespace tarvelle::runtime {
namespace {

using platform::LibraryContext;
using platform::Now;
using platform::Status;

constexpr BYTE kAppStartedEvent = 8;
constexpr BYTE kAppClosedEvent = 9;

std::string_view Field(std::string_view text) { return text.substr(0, text.find('|')); }

// The text after the first "|", or the text itself when it has none.
std::string_view Drop(std::string_view text) {
  size_t bar = text.find('|');
  return bar == std::string_view::npos ? text : text.substr(bar + 1);
}

// The key of product in db.Products: its Description, which the database
// keeps equal to the key, or, should a client have broken that, the key
// found by a walk of the map.
std::string KeyOf(const CLicenseData& db, CProduct* product) {
  CProduct* found = nullptr;
  if (db.Products.Lookup(product->Description, found) && found == product) {
    return static_cast<LPCSTR>(product->Description);
  }
  POSITION pos = db.Products.GetStartPosition();
  while (pos != nullptr) {
    CStringDll key;
    CProduct* p = nullptr;
    db.Products.GetNextAssoc(pos, key, p);
    if (p == product) return static_cast<LPCSTR>(key);
  }
  return static_cast<LPCSTR>(product->Description);
}

// The keys of the products that match text, in the order FindProduct
// gives them. Taken before any event is raised, so that a receiver that
// changes the products cannot leave a dangling pointer behind.
std::vector<std::string> MatchingProducts(CLicenseData& db, const char* text) {
  std::vector<std::string> keys;
  for (CProduct* p = db.FindProduct(text, nullptr); p != nullptr; p = db.FindProduct(text, p)) {
    keys.push_back(KeyOf(db, p));
  }
  return keys;
}

// The product under key now, or null when it is gone.
CProduct* ProductAt(const CLicenseData& db, const std::string& key) {
  CProduct* p = nullptr;
  return db.Products.Lookup(key.c_str(), p) ? p : nullptr;
}

// Reads a signed decimal number as the C library's atoi does (blanks and
// tabs skipped, an optional sign, digits up to the first other character),
// wrapping rather than overflowing; only its low 8 bits are kept.
BYTE EventType(std::string_view field) {
  size_t i = 0;
  while (i < field.size() && (field[i] == ' ' || field[i] == '\t')) ++i;
  bool negative = false;
  if (i < field.size() && (field[i] == '-' || field[i] == '+')) negative = field[i++] == '-';
  uint32_t value = 0;
  for (; i < field.size() && field[i] >= '0' && field[i] <= '9'; ++i) {
    value = value * 10 + static_cast<uint32_t>(field[i] - '0');
  }
  if (negative) value = 0u - value;
  return static_cast<BYTE>(value & 0xFF);
}

// An unsigned hexadecimal number up to the first character that is not a
// digit; 0 without digits.
uint32_t HexNumber(std::string_view field) {
  uint32_t value = 0;
  for (char c : field) {
    int d = c >= '0' && c <= '9'   ? c - '0'
            : c >= 'a' && c <= 'f' ? c - 'a' + 10
            : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                   : -1;
    if (d < 0) break;
    value = value * 16 + static_cast<uint32_t>(d);
  }
  return value;
}

}  // namespace

std::string ProductUserKey(std::string_view text) {
  std::string_view rest = Drop(Drop(text));
  size_t bar = rest.find('|');
  if (bar == std::string_view::npos) return RecordName(rest);
  return RecordName(rest.substr(0, bar)) + "|" + RecordName(rest.substr(bar + 1));
}

std::string ProductProgram(std::string_view text) {
  std::string program = RecordName(Field(text));
  const platform::Text* t = LibraryContext::Current().platform().text;
  if (t != nullptr) {
    t->Upper(program.data());
  } else {
    for (char& c : program) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
  }
  return program;
}

const char* GetLicense(CLicenseData& db, const char* text) {
  return db.FindProduct(text, nullptr) != nullptr ? kLicenseGranted : "?";
}

const char* UpdateLicense(CLicenseData& db, const char* text) {
  const std::vector<std::string> keys = MatchingProducts(db, text);
  if (keys.empty()) return "?";
  const std::string view = text != nullptr ? text : "";
  const std::string user_key = ProductUserKey(view);
  const std::string program = ProductProgram(view);
  for (const std::string& key : keys) {
    CProduct* p = ProductAt(db, key);
    if (p == nullptr) continue;
    const LONG now = Now();
    CUser* user = nullptr;
    if (p->InUse.Lookup(user_key.c_str(), user)) {
      if (user != nullptr) user->LastSeen = now;
      continue;
    }
    user = p->InUse.Add(user_key.c_str());
    user->Start = now;
    user->Program = program;
    // Set before the event: its receivers may look at the entry, or take it
    // away, and it is not touched after the event.
    user->LastSeen = now;
    db.Event(kAppStartedEvent, p, text, 0);
  }
  return "Y";
}

const char* ReleaseLicense(CLicenseData& db, const char* text) {
  const std::vector<std::string> keys = MatchingProducts(db, text);
  if (keys.empty()) return "?";
  const std::string user_key = ProductUserKey(text != nullptr ? text : "");
  for (const std::string& key : keys) {
    CProduct* p = ProductAt(db, key);
    if (p == nullptr) continue;
    p->InUse.RemoveKey(user_key.c_str());
    db.Event(kAppClosedEvent, p, text, 0);
  }
  return "Y";
}

const char* PostEvents(CLicenseData& db, const char* spec, Status* delivery) {
  std::string_view s = spec != nullptr ? spec : "";
  const BYTE type = EventType(Field(s));
  s = Drop(s);
  const LONG time = static_cast<LONG>(HexNumber(Field(s)));
  const std::string text(Drop(s));
  const std::vector<std::string> keys = MatchingProducts(db, text.c_str());
  Status first_failure;
  for (const std::string& key : keys) {
    if (CProduct* p = ProductAt(db, key)) {
      Status raised = RaiseEvent(db, type, p, text.c_str(), time);
      if (first_failure.ok()) first_failure = raised;
    }
  }
  if (delivery != nullptr) *delivery = first_failure;
  return keys.empty() ? "?" : "Y";
}

Status ReadProduct(CLicenseData& db, const char* path) {
  if (path == nullptr || *path == '\0') return Status::OK();
  Status result = database::LoadDatabase(db, path);
  if (result.ok()) {
    // The file has done its job only once it was read whole and what it
    // held is saved in the product directory: until then it stays, so that
    // neither a failed save nor a crash between the two loses it. Read
    // again after a crash, it gives the same database.
    result = database::SaveDatabase(db, nullptr);
    platform::FileSystem* fs = LibraryContext::Current().platform().file_system;
    if (result.ok() && fs != nullptr) {
      result = fs->Delete(path);
      if (!result.ok()) {
        result = Status::IOError("imported " + std::string(path) +
                                 ", but could not delete it: " + result.message());
      }
    }
  }
  database::LoadDatabase(db, nullptr);
  return result;
}

void WriteProduct(CLicenseData& db, const char* path) { db.Save(path); }

std::string CurrentTimeText() {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%lx", static_cast<unsigned long>(static_cast<DWORD>(Now())));
  return buf;
}

}  // namespace tarvelle::runtime
