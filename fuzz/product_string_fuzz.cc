// Feeds arbitrary text to ConvertProductFromString and, as a request line, to
// FindProduct on a small database. The first byte picks the local time offset
// and the code page; the text after the first newline becomes the path
// definition of one product. Checks: results fit 260 bytes; a text without
// "<" or ">" has no bounds; a bound read back from ConvertProductToString is
// the bound to the minute (odd bounds moved by one second, as written); and
// FindProduct returns, in order, exactly the products that
// ComparePathWithDefinition and the date window accept.
#include <tarvelle/license_data.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "database/product_identification.h"
#include "fuzz/fuzz_support.h"
#include "platform/library_context.h"
#include "platform/memory.h"
#include "platform/testing/manual_clock.h"

namespace {

using tarvelle::platform::Clock;
using tarvelle::platform::LibraryContext;
using tarvelle::platform::ManualClock;
using tarvelle::platform::Memory;
using tarvelle::platform::Platform;
using tarvelle::platform::ScopedLibraryContext;
using tarvelle::platform::Text;

constexpr LONG kOpen = 0x7FFFFFFF;
constexpr int32_t kOffsets[] = {0, 19800, -12600, 3600};  // UTC, +5:30, -3:30, +1

using tarvelle::fuzzing::Check;

// A context per offset and code page, made once.
struct Zone {
  Zone(int32_t offset, int code_page)
      : clock(0, offset), text(Text::Create(code_page, code_page == 932 ? "ja_JP" : "en_US")) {
    Platform p;
    p.clock = &clock;
    p.text = text.get();
    p.memory = Memory::Host();
    context = std::make_unique<LibraryContext>(p);
  }
  ManualClock clock;
  std::unique_ptr<Text> text;
  std::unique_ptr<LibraryContext> context;
};

Zone& ZoneFor(uint8_t selector) {
  static Zone* zones[8] = {};
  int index = selector % 8;
  if (zones[index] == nullptr) {
    zones[index] = new Zone(kOffsets[index % 4], index < 4 ? 1252 : 932);
  }
  return *zones[index];
}

// The time t rounded down to its local minute.
int64_t LocalMinuteFloor(int64_t t, int32_t offset) {
  int64_t local = t + offset;
  int64_t rem = local % 60;
  if (rem < 0) rem += 60;
  return t - rem;
}

void CheckStrings(const std::string& text, int32_t offset) {
  // Exactly 260 bytes, so that the sanitizer sees a write past the end.
  std::unique_ptr<char[]> name(new char[260]);
  LONG from = 1, to = 1;
  CLicenseData::ConvertProductFromString(text.c_str(), name.get(), from, to);
  size_t name_length = std::strlen(name.get());
  Check(name_length <= 259);
  if (text.find('>') == std::string::npos) Check(from == 0);
  if (text.find('<') == std::string::npos) Check(to == kOpen);

  std::unique_ptr<char[]> out(new char[260]);
  CLicenseData::ConvertProductToString(out.get(), name.get(), from, to);
  size_t out_length = std::strlen(out.get());
  Check(out_length <= 259);
  if (out_length >= 259 - 40) return;  // the bounds may have been cut

  std::unique_ptr<char[]> again(new char[260]);
  LONG from2 = 1, to2 = 1;
  CLicenseData::ConvertProductFromString(out.get(), again.get(), from2, to2);
  if (from > 0) {
    int64_t expected = LocalMinuteFloor(from, offset) + (from % 2 != 0 ? 1 : 0);
    Check(from2 == expected);
  } else {
    Check(from2 == 0);
  }
  if (to < kOpen) {
    int64_t floor = LocalMinuteFloor(to, offset);
    if (floor >= INT32_MIN) Check(to2 == floor - (to % 2 != 0 ? 1 : 0));
  } else {
    Check(to2 == kOpen);
  }
}

void CheckFind(const std::string& request, const std::string& definition) {
  CLicenseData db;
  const char* definitions[] = {"",       "APP.EXE", "C:\\APPS\\APP.EXE", "\\\\SERVER\\VOL\\APP.EXE",
                               "apps\\", nullptr};
  const char* keys[] = {"A", "B", "R", "AB", "Q", "L"};
  for (int i = 0; i < 6; ++i) {
    CProduct* p = db.Products.Add(keys[i]);
    p->FileName = definitions[i] != nullptr ? definitions[i] : definition.c_str();
    p->DateFrom = i % 3 == 1 ? 0x2F000000 : 0;
    p->DateTo = i % 3 == 2 ? 0x30000000 : kOpen;
  }

  const Text& text = *LibraryContext::Current().platform().text;
  tarvelle::database::ProductRequest r =
      tarvelle::database::ParseProductRequest(request.c_str(), text);
  std::vector<CProduct*> expected;
  if (r.path.size() <= 259) {
    POSITION pos = db.Products.GetStartPosition();
    while (pos != nullptr) {
      CStringDll key;
      CProduct* p = nullptr;
      db.Products.GetNextAssoc(pos, key, p);
      CStringDll upper = p->FileName;
      upper.MakeUpper();
      LONG t = static_cast<LONG>(r.file_time);
      if (CLicenseData::ComparePathWithDefinition(r.path.c_str(), upper) && t >= p->DateFrom &&
          t <= p->DateTo) {
        expected.push_back(p);
      }
    }
  }
  std::vector<CProduct*> found;
  for (CProduct* p = db.FindProduct(request.c_str(), nullptr); p != nullptr;
       p = db.FindProduct(request.c_str(), p)) {
    found.push_back(p);
    Check(found.size() <= 6);
  }
  Check(found == expected);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 4096) return 0;
  Zone& zone = ZoneFor(data[0]);
  ScopedLibraryContext use(zone.context.get());
  std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
  input = input.substr(0, input.find('\0'));
  size_t newline = input.find('\n');
  std::string text = input.substr(0, newline);
  std::string definition = newline == std::string::npos ? "" : input.substr(newline + 1);
  CheckStrings(text, kOffsets[(data[0] % 8) % 4]);
  CheckFind(text, definition);
  return 0;
}
