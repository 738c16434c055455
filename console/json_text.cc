#include "console/json_text.h"

#include "platform/code_page.h"

namespace tarvelle::platform {
namespace {

bool Ascii(std::string_view s) {
  for (char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// The length of the well-formed UTF-8 sequence at s[0] (RFC 3629: no
// overlong forms, no surrogates, nothing past U+10FFFF), or 0.
size_t SequenceLength(std::string_view s) {
  const auto at = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char b = at(0);
  size_t n = 0;
  unsigned char lo = 0x80, hi = 0xBF;  // the second byte's range
  if (b >= 0xC2 && b <= 0xDF) {
    n = 2;
  } else if (b >= 0xE0 && b <= 0xEF) {
    n = 3;
    if (b == 0xE0) lo = 0xA0;
    if (b == 0xED) hi = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    n = 4;
    if (b == 0xF0) lo = 0x90;
    if (b == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (s.size() < n || at(1) < lo || at(1) > hi) return 0;
  for (size_t i = 2; i < n; ++i) {
    if (at(i) < 0x80 || at(i) > 0xBF) return 0;
  }
  return n;
}

}  // namespace

void JsonText::Key(std::string_view name) {
  Separate();
  out_->push_back('"');
  out_->append(name);
  out_->append("\":");
  comma_ = false;
}

void JsonText::Plain(std::string_view text) {
  Separate();
  out_->push_back('"');
  out_->append(text);
  out_->push_back('"');
}

void JsonText::String(std::string_view utf8) {
  Separate();
  out_->push_back('"');
  Escaped(utf8);
  out_->push_back('"');
}

void JsonText::AnsiString(std::string_view text, int code_page) {
  if (Ascii(text)) {
    String(text);
  } else {
    String(AnsiToUtf8(text, code_page));
  }
}

void JsonText::Escaped(std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  size_t run = 0;  // bytes from here on that go out as they are
  const auto flush = [&](size_t i) {
    out_->append(s.data() + run, i - run);
    run = i;
  };
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      size_t n = SequenceLength(s.substr(i));
      if (n == 0) {
        flush(i);
        out_->append("\xEF\xBF\xBD");
        run = ++i;
      } else {
        i += n;
      }
      continue;
    }
    if (c >= 0x20 && c != '"' && c != '\\') {
      ++i;
      continue;
    }
    flush(i);
    switch (c) {
      case '"':
        out_->append("\\\"");
        break;
      case '\\':
        out_->append("\\\\");
        break;
      case '\b':
        out_->append("\\b");
        break;
      case '\t':
        out_->append("\\t");
        break;
      case '\n':
        out_->append("\\n");
        break;
      case '\f':
        out_->append("\\f");
        break;
      case '\r':
        out_->append("\\r");
        break;
      default: {
        const char u[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
        out_->append(u, sizeof u);
      }
    }
    run = ++i;
  }
  flush(s.size());
}

}  // namespace tarvelle::platform
