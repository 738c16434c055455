// Feeds what a browser page may send to the console's server: arbitrary bytes
// as the JSON of an input event (the first byte picks code page 1252 or 932),
// and the same bytes as text of that code page on its way out as JSON.
// Checks: the reader refuses or accepts without throwing; an accepted event
// has a known kind and a window where it needs one, and its typed text holds
// no NUL unless one was typed and converts back to UTF-8 that the JSON
// writer takes; every code-page text becomes UTF-8 that the JSON writer
// takes and that reads back to itself.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "console/web_server.h"
#include "fuzz/fuzz_support.h"
#include "platform/code_page.h"
#include "ui/ui_snapshot.h"

namespace {

using nlohmann::json;
using tarvelle::fuzzing::Check;
using tarvelle::platform::InputEvent;

// The JSON writer throws on malformed UTF-8.
bool WritesAsJson(const std::string& text) {
  try {
    return json::parse(json(text).dump()).get<std::string>() == text;
  } catch (const json::exception&) {
    return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const int cp = (data[0] & 1) != 0 ? 932 : 1252;
  std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);

  Check(WritesAsJson(tarvelle::platform::AnsiToUtf8(rest, cp)));
  const std::string ansi = tarvelle::platform::Utf8ToAnsi(rest, cp);
  Check(WritesAsJson(tarvelle::platform::AnsiToUtf8(ansi, cp)));

  json j = json::parse(rest, nullptr, false);
  if (j.is_discarded()) return 0;
  InputEvent e;
  std::string error;
  bool ok = false;
  try {
    ok = tarvelle::platform::EventFromJson(j, cp, &e, &error);
  } catch (...) {
    Check(false);  // the reader reports, it does not throw
  }
  if (!ok) {
    Check(!error.empty());
    return 0;
  }
  using Kind = InputEvent::Kind;
  Check(e.kind == Kind::kClick || e.kind == Kind::kDoubleClick || e.kind == Kind::kRightClick ||
        e.kind == Kind::kKey || e.kind == Kind::kChar || e.kind == Kind::kSetText ||
        e.kind == Kind::kClose || e.kind == Kind::kScroll || e.kind == Kind::kScrollSideways);
  Check(e.kind == Kind::kKey || e.kind == Kind::kChar || e.hwnd != nullptr);
  if (e.kind == Kind::kChar || e.kind == Kind::kSetText) {
    const std::string typed = j.value("text", std::string());
    Check(e.text.find('\0') == std::string::npos || typed.find('\0') != std::string::npos);
    Check(WritesAsJson(tarvelle::platform::AnsiToUtf8(e.text, cp)));
  }
  return 0;
}
