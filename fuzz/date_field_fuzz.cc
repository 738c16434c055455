// Feeds arbitrary bytes to the date parser and formatter. Byte 0: bit 0 picks
// the host's clock (under a time zone with summer time) or a fixed-offset
// clock (byte 1 gives the offset in quarter hours); bit 1 takes the format
// from a list of well-formed ones (byte 1 picks it) instead of the input.
// Bytes 2 to 5 are the base time; the rest is the format up to its first line
// feed, then the text. Checks: the parse gives 1 with a time or 0 with -1; a
// base time of 0 gives a local midnight, and on the fixed-offset clock any
// base time keeps its time of day; the formatter stays within its 24 bytes,
// ends with a NUL and writes a prefix of the unbounded text; with a
// well-formed format every date of 1970 to 2030 reads back from its text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>

#include "dialogs/date_field.h"
#include "fuzz/fuzz_support.h"
#include "platform/clock.h"
#include "platform/testing/manual_clock.h"
#include "platform/text.h"

namespace {

using tarvelle::dialogs::FormatDateInFormat;
using tarvelle::dialogs::kDateTextSize;
using tarvelle::dialogs::ParseDateInFormat;
using tarvelle::platform::Clock;
using tarvelle::platform::LocalTime;
using tarvelle::platform::ManualClock;
using tarvelle::platform::Platform;

using tarvelle::fuzzing::Check;

const char* const kFormats[] = {"M/D/YY",   "dd.MM.yy", "YYYY-MM-DD", "d/M/yyyy",
                                "MM-dd-yy", "D.M.Y",    "yy/mm/dd",   "M/D/YY x"};

std::unique_ptr<tarvelle::platform::Text>& Texts() {
  static auto* text = new std::unique_ptr<tarvelle::platform::Text>(
      tarvelle::platform::Text::Create(1252, "en_US"));
  return *text;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
  tzset();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 6) return 0;
  const bool host = (data[0] & 1) != 0;
  const bool listed = (data[0] & 2) != 0;
  ManualClock manual(0, static_cast<int8_t>(data[1]) * 900);
  Clock* clock = host ? Clock::Host() : static_cast<Clock*>(&manual);
  Platform p;
  p.clock = clock;
  p.text = Texts().get();
  int32_t base = 0;
  std::memcpy(&base, data + 2, 4);
  std::string_view rest(reinterpret_cast<const char*>(data) + 6, size - 6);
  std::string format;
  std::string_view text = rest;
  if (listed) {
    format = kFormats[data[1] % (sizeof kFormats / sizeof kFormats[0])];
  } else {
    size_t nl = rest.find('\n');
    format = std::string(rest.substr(0, nl));
    text = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
  }

  // The parse, from the base time and from 0.
  for (int32_t from : {base, 0}) {
    int32_t t = from;
    int ok = ParseDateInFormat(text, format, p, &t);
    Check(ok == 0 || ok == 1);
    if (ok == 0) {
      Check(t == -1);
      continue;
    }
    Check(t != -1);
    LocalTime lt, lb;
    Check(clock->ToLocal(t, &lt));
    if (from == 0) {
      Check(lt.hour == 0 && lt.minute == 0 && lt.second == 0);
    } else if (!host && clock->ToLocal(from, &lb)) {
      Check(lt.hour == lb.hour && lt.minute == lb.minute && lt.second == lb.second);
    }
  }

  // The format of the base time, bounded, and of the parsed midnight.
  for (int32_t t : {base, 0}) {
    char bounded[kDateTextSize + 8];
    std::memset(bounded, '#', sizeof bounded);
    FormatDateInFormat(t, format, p, bounded, kDateTextSize);
    const void* nul = std::memchr(bounded, '\0', kDateTextSize);
    Check(nul != nullptr);
    for (size_t i = kDateTextSize; i < sizeof bounded; ++i) Check(bounded[i] == '#');
    std::string whole(format.size() * 2 + 8, '#');
    FormatDateInFormat(t, format, p, whole.data(), whole.size());
    Check(std::string_view(whole.data()).substr(0, std::strlen(bounded)) == bounded);
  }

  if (listed) {
    int32_t midnight = 0;
    if (ParseDateInFormat(text, format, p, &midnight) == 1) {
      LocalTime lt;
      Check(clock->ToLocal(midnight, &lt));
      if (lt.year >= 70 && lt.year <= 130) {
        char shown[kDateTextSize];
        FormatDateInFormat(midnight, format, p, shown, sizeof shown);
        int32_t again = 0;
        Check(ParseDateInFormat(shown, format, p, &again) == 1 && again == midnight);
      }
    }
  }
  return 0;
}
