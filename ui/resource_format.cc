#include "ui/resource_format.h"

#include <array>
#include <cstdint>
#include <utility>

#include "ui/ui_constants.h"

namespace tarvelle::platform {
namespace {

enum class TokenKind { kWord, kNumber, kString, kBar };

struct Token {
  TokenKind kind;
  std::string text;  // word or string contents
  int64_t number = 0;
};

// The 16 colours of a 16-colour bitmap, indexed by the digits 0 to F.
constexpr std::array<COLORREF, 16> kDefaultPalette = {
    RGB(0, 0, 0),       RGB(128, 0, 0),   RGB(0, 128, 0),   RGB(128, 128, 0),
    RGB(0, 0, 128),     RGB(128, 0, 128), RGB(0, 128, 128), RGB(192, 192, 192),
    RGB(128, 128, 128), RGB(255, 0, 0),   RGB(0, 255, 0),   RGB(255, 255, 0),
    RGB(0, 0, 255),     RGB(255, 0, 255), RGB(0, 255, 255), RGB(255, 255, 255)};

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsWordStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool IsWordChar(char c) { return IsWordStart(c) || (c >= '0' && c <= '9'); }

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Splits one line into tokens. Returns an empty string on success, else the
// reason.
std::string Tokenize(std::string_view line, std::vector<Token>* out) {
  out->clear();
  size_t i = 0;
  while (i < line.size()) {
    char c = line[i];
    if (c == ' ' || c == '\t' || c == '\r') {
      ++i;
    } else if (c == '#') {
      break;
    } else if (c == '|') {
      out->push_back({TokenKind::kBar, "|"});
      ++i;
    } else if (c == '"') {
      std::string text;
      ++i;
      bool closed = false;
      while (i < line.size()) {
        char d = line[i++];
        if (d == '"') {
          closed = true;
          break;
        }
        if (d != '\\') {
          text += d;
          continue;
        }
        if (i >= line.size()) return "backslash at the end of the line";
        char e = line[i++];
        switch (e) {
          case '"':
            text += '"';
            break;
          case '\\':
            text += '\\';
            break;
          case 'n':
            text += '\n';
            break;
          case 'r':
            text += '\r';
            break;
          case 't':
            text += '\t';
            break;
          case 'x': {
            if (i + 2 > line.size()) return "\\x needs two hex digits";
            int h = HexDigit(line[i]), l = HexDigit(line[i + 1]);
            if (h < 0 || l < 0) return "\\x needs two hex digits";
            text += static_cast<char>(h * 16 + l);
            i += 2;
            break;
          }
          default:
            return std::string("unknown escape \\") + e;
        }
      }
      if (!closed) return "unterminated string";
      out->push_back({TokenKind::kString, std::move(text)});
    } else if (c == '-' || (c >= '0' && c <= '9')) {
      bool negative = c == '-';
      if (negative) ++i;
      int64_t value = 0;
      size_t start = i;
      if (i + 1 < line.size() && line[i] == '0' && (line[i + 1] == 'x' || line[i + 1] == 'X')) {
        i += 2;
        start = i;
        while (i < line.size() && HexDigit(line[i]) >= 0) {
          value = value * 16 + HexDigit(line[i++]);
          if (value > 0xFFFFFFFFLL) return "number too large";
        }
      } else {
        while (i < line.size() && line[i] >= '0' && line[i] <= '9') {
          value = value * 10 + (line[i++] - '0');
          if (value > 0xFFFFFFFFLL) return "number too large";
        }
      }
      if (i == start) return "malformed number";
      if (i < line.size() && IsWordChar(line[i])) return "malformed number";
      out->push_back({TokenKind::kNumber, std::string(), negative ? -value : value});
    } else if (IsWordStart(c)) {
      size_t start = i;
      while (i < line.size() && IsWordChar(line[i])) ++i;
      out->push_back({TokenKind::kWord, std::string(line.substr(start, i - start))});
    } else {
      return std::string("unexpected character '") + c + "'";
    }
  }
  return std::string();
}

// Reads the statements of one text, line by line.
class Parser {
 public:
  Parser(std::string_view text, const std::string& name) : text_(text), name_(name) {}

  // Moves to the next line with tokens. Returns false at the end of the text
  // or on an error (then error() is set).
  bool NextStatement() {
    while (pos_ < text_.size()) {
      size_t end = text_.find('\n', pos_);
      if (end == std::string_view::npos) end = text_.size();
      std::string_view line = text_.substr(pos_, end - pos_);
      pos_ = end + 1;
      ++line_;
      if (line.size() > kMaxResourceLine) return Fail("line too long");
      std::string reason = Tokenize(line, &tokens_);
      if (!reason.empty()) return Fail(reason);
      if (!tokens_.empty()) return true;
    }
    tokens_.clear();
    return false;
  }

  const std::vector<Token>& tokens() const { return tokens_; }
  bool failed() const { return !error_.empty(); }
  Status status() const { return error_.empty() ? Status::OK() : Status::InvalidArgument(error_); }

  bool Fail(const std::string& reason) {
    if (error_.empty()) error_ = name_ + ":" + std::to_string(line_) + ": " + reason;
    return false;
  }

  // The keyword of the statement, lower-cased; empty when it starts otherwise.
  std::string Keyword() const {
    if (tokens_.empty() || tokens_[0].kind != TokenKind::kWord) return std::string();
    return Lower(tokens_[0].text);
  }

  // Checks that the statement has exactly the kinds given after its keyword.
  bool Expect(std::initializer_list<TokenKind> kinds, const char* what) {
    if (tokens_.size() != kinds.size() + 1) return Fail(std::string("expected: ") + what);
    size_t i = 1;
    for (TokenKind k : kinds) {
      if (tokens_[i++].kind != k) return Fail(std::string("expected: ") + what);
    }
    return true;
  }

  // A number of the statement within [lo, hi].
  bool Number(size_t index, int64_t lo, int64_t hi, int64_t* out, const char* what) {
    if (index >= tokens_.size() || tokens_[index].kind != TokenKind::kNumber) {
      return Fail(std::string("expected a number: ") + what);
    }
    int64_t v = tokens_[index].number;
    if (v < lo || v > hi) return Fail(std::string("out of range: ") + what);
    *out = v;
    return true;
  }

  // A style expression from tokens_[index] on: names or numbers joined by
  // "|", each optionally preceded by NOT (which clears the bits).
  bool Style(size_t index, DWORD base, DWORD* out) {
    DWORD value = base;
    bool want_term = true;
    bool negate = false;
    for (size_t i = index; i < tokens_.size(); ++i) {
      const Token& t = tokens_[i];
      if (!want_term) {
        if (t.kind != TokenKind::kBar) return Fail("expected | between style names");
        want_term = true;
        continue;
      }
      if (t.kind == TokenKind::kWord && Lower(t.text) == "not" && !negate) {
        negate = true;
        continue;
      }
      DWORD bits = 0;
      if (t.kind == TokenKind::kNumber) {
        if (t.number < 0) return Fail("negative style value");
        bits = static_cast<DWORD>(t.number);
      } else if (t.kind == TokenKind::kWord) {
        if (!LookupStyleName(t.text, &bits)) return Fail("unknown style name " + t.text);
      } else {
        return Fail("expected a style name");
      }
      value = negate ? (value & ~bits) : (value | bits);
      negate = false;
      want_term = false;
    }
    if (want_term && (negate || tokens_.size() > index)) return Fail("style ends with | or NOT");
    *out = value;
    return true;
  }

  int line() const { return line_; }

 private:
  std::string_view text_;
  const std::string& name_;
  size_t pos_ = 0;
  int line_ = 0;
  std::vector<Token> tokens_;
  std::string error_;
};

bool IsControlClass(const std::string& upper) {
  return upper == "BUTTON" || upper == "EDIT" || upper == "STATIC" || upper == "LISTBOX" ||
         upper == "COMBOBOX";
}

std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

bool ParseDialog(Parser& p, ResourceSet* set) {
  int64_t id = 0;
  // dialog NUMBER [NAME]: the name is the code's (cmake/resource_ids.cmake).
  const bool named = p.tokens().size() == 3 && p.tokens()[2].kind == TokenKind::kWord;
  if (!(named ? p.Expect({TokenKind::kNumber, TokenKind::kWord}, "dialog NUMBER [NAME]")
              : p.Expect({TokenKind::kNumber}, "dialog NUMBER [NAME]")) ||
      !p.Number(1, 1, 65535, &id, "dialog")) {
    return false;
  }
  if (set->dialogs.count(static_cast<int>(id)))
    return p.Fail("dialog " + std::to_string(id) + " defined twice");
  DialogTemplate d;
  d.id = static_cast<int>(id);
  while (true) {
    if (!p.NextStatement()) return p.failed() ? false : p.Fail("dialog without end");
    std::string k = p.Keyword();
    const auto& t = p.tokens();
    if (k == "end") {
      if (t.size() != 1) return p.Fail("expected: end");
      break;
    } else if (k == "caption") {
      if (!p.Expect({TokenKind::kString}, "caption \"TEXT\"")) return false;
      d.caption = t[1].text;
    } else if (k == "position" || k == "size") {
      int64_t a = 0, b = 0;
      if (!p.Expect({TokenKind::kNumber, TokenKind::kNumber}, "position X Y / size CX CY") ||
          !p.Number(1, -32768, 32767, &a, k.c_str()) ||
          !p.Number(2, -32768, 32767, &b, k.c_str())) {
        return false;
      }
      if (k == "position") {
        d.x = static_cast<int>(a);
        d.y = static_cast<int>(b);
      } else {
        if (a < 0 || b < 0) return p.Fail("negative size");
        d.cx = static_cast<int>(a);
        d.cy = static_cast<int>(b);
      }
    } else if (k == "style") {
      if (!p.Style(1, 0, &d.style)) return false;
    } else if (k == "font") {
      int64_t points = 0;
      if (!p.Expect({TokenKind::kNumber, TokenKind::kString}, "font POINTS \"FACE\"") ||
          !p.Number(1, 1, 72, &points, "font size")) {
        return false;
      }
      d.font_points = static_cast<int>(points);
      d.font_face = t[2].text;
    } else if (k == "control") {
      // control ID [NAME] CLASS "TEXT" X Y CX CY [STYLE]: the name is the
      // code's (cmake/resource_ids.cmake); a word before the class is one.
      const size_t n =
          t.size() > 3 && t[2].kind == TokenKind::kWord && t[3].kind == TokenKind::kWord ? 1 : 0;
      if (t.size() < 8 + n || t[2 + n].kind != TokenKind::kWord ||
          t[3 + n].kind != TokenKind::kString) {
        return p.Fail("expected: control NUMBER [NAME] CLASS \"TEXT\" X Y CX CY [STYLE]");
      }
      ControlTemplate c;
      int64_t v[5];
      if (!p.Number(1, n ? 1 : -1, 65535, &v[0], "control number") ||
          !p.Number(4 + n, -32768, 32767, &v[1], "x") ||
          !p.Number(5 + n, -32768, 32767, &v[2], "y") ||
          !p.Number(6 + n, 0, 32767, &v[3], "width") ||
          !p.Number(7 + n, 0, 32767, &v[4], "height")) {
        return false;
      }
      c.class_name = Upper(t[2 + n].text);
      if (!IsControlClass(c.class_name)) return p.Fail("unknown control class " + t[2 + n].text);
      c.id = static_cast<int>(v[0]);
      c.text = t[3 + n].text;
      c.x = static_cast<int>(v[1]);
      c.y = static_cast<int>(v[2]);
      c.cx = static_cast<int>(v[3]);
      c.cy = static_cast<int>(v[4]);
      if (!p.Style(8 + n, WS_CHILD | WS_VISIBLE, &c.style)) return false;
      d.controls.push_back(std::move(c));
    } else {
      return p.Fail("unknown statement in a dialog: " + (k.empty() ? std::string("?") : k));
    }
  }
  set->dialogs.emplace(d.id, std::move(d));
  return true;
}

bool ParseStrings(Parser& p, ResourceSet* set) {
  if (p.tokens().size() != 1) return p.Fail("expected: strings");
  while (true) {
    if (!p.NextStatement()) return p.failed() ? false : p.Fail("strings without end");
    const auto& t = p.tokens();
    if (p.Keyword() == "end" && t.size() == 1) return true;
    int64_t id = 0;
    // NUMBER [NAME] "TEXT": the name is the code's (cmake/resource_ids.cmake).
    const bool named = t.size() == 3 && t[1].kind == TokenKind::kWord;
    if (t.size() != (named ? 3u : 2u) || t.back().kind != TokenKind::kString) {
      return p.Fail("expected: NUMBER [NAME] \"TEXT\"");
    }
    if (!p.Number(0, 0, 65535, &id, "string number")) return false;
    if (!set->strings.emplace(static_cast<UINT>(id), t.back().text).second) {
      return p.Fail("string " + std::to_string(id) + " defined twice");
    }
  }
}

bool ParseBitmap(Parser& p, ResourceSet* set) {
  int64_t id = 0, w = 0, h = 0;
  if (!p.Expect({TokenKind::kNumber, TokenKind::kNumber, TokenKind::kNumber},
                "bitmap NUMBER WIDTH HEIGHT") ||
      !p.Number(1, 1, 65535, &id, "bitmap") || !p.Number(2, 1, kMaxBitmapSide, &w, "width") ||
      !p.Number(3, 1, kMaxBitmapSide, &h, "height")) {
    return false;
  }
  if (set->bitmaps.count(static_cast<int>(id)))
    return p.Fail("bitmap " + std::to_string(id) + " defined twice");
  BitmapResource b;
  b.id = static_cast<int>(id);
  b.width = static_cast<int>(w);
  b.height = static_cast<int>(h);
  std::array<COLORREF, 16> palette = kDefaultPalette;
  int rows = 0;
  while (true) {
    if (!p.NextStatement()) return p.failed() ? false : p.Fail("bitmap without end");
    std::string k = p.Keyword();
    const auto& t = p.tokens();
    if (k == "end" && t.size() == 1) break;
    if (k == "colour") {
      int64_t index = 0, value = 0;
      if (!p.Expect({TokenKind::kNumber, TokenKind::kNumber}, "colour INDEX 0xBBGGRR") ||
          !p.Number(1, 0, 15, &index, "colour index") ||
          !p.Number(2, 0, 0xFFFFFF, &value, "colour value")) {
        return false;
      }
      if (rows > 0) return p.Fail("colour after the first row");
      palette[static_cast<size_t>(index)] = static_cast<COLORREF>(value);
    } else if (k == "row") {
      if (!p.Expect({TokenKind::kString}, "row \"DIGITS\"")) return false;
      const std::string& digits = t[1].text;
      if (static_cast<int64_t>(digits.size()) != w) return p.Fail("row length is not the width");
      if (rows >= h) return p.Fail("more rows than the height");
      for (char c : digits) {
        int d = HexDigit(c);
        if (d < 0) return p.Fail("a row holds hex digits only");
        b.pixels.push_back(palette[static_cast<size_t>(d)]);
      }
      ++rows;
    } else {
      return p.Fail("unknown statement in a bitmap: " + (k.empty() ? std::string("?") : k));
    }
  }
  if (rows != h) return p.Fail("fewer rows than the height");
  set->bitmaps.emplace(b.id, std::move(b));
  return true;
}

}  // namespace

const HelpTopic* HelpFile::Find(DWORD context) const {
  auto it = topics.find(context);
  return it == topics.end() ? nullptr : &it->second;
}

Status ParseResources(std::string_view text, const std::string& name, ResourceSet* set) {
  if (text.size() > kMaxResourceText) return Status::InvalidArgument(name + ": file too large");
  Parser p(text, name);
  while (p.NextStatement()) {
    std::string k = p.Keyword();
    bool ok = false;
    if (k == "dialog") {
      ok = ParseDialog(p, set);
    } else if (k == "strings") {
      ok = ParseStrings(p, set);
    } else if (k == "bitmap") {
      ok = ParseBitmap(p, set);
    } else {
      p.Fail("unknown statement: " + (k.empty() ? std::string("?") : k));
    }
    if (!ok) break;
  }
  return p.status();
}

Status ParseHelpFile(std::string_view text, const std::string& name, HelpFile* out) {
  *out = HelpFile();
  if (text.size() > kMaxHelpText) return Status::InvalidArgument(name + ": help file too large");
  Parser p(text, name);
  HelpFile help;
  if (!p.NextStatement()) {
    if (!p.failed()) p.Fail("empty help file");
    return p.status();
  }
  if (p.Keyword() != "help" || !p.Expect({TokenKind::kString}, "help \"TITLE\"")) {
    p.Fail("a help file begins with: help \"TITLE\"");
    return p.status();
  }
  help.title = p.tokens()[1].text;
  while (p.NextStatement()) {
    int64_t context = 0;
    if (p.Keyword() != "topic" ||
        !p.Expect({TokenKind::kNumber, TokenKind::kString}, "topic CONTEXT \"TITLE\"")) {
      p.Fail("expected: topic CONTEXT \"TITLE\"");
      break;
    }
    if (!p.Number(1, 0, 0xFFFFFFFFLL, &context, "context")) break;
    if (help.topics.size() >= kMaxHelpTopics) {
      p.Fail("too many topics");
      break;
    }
    HelpTopic topic;
    topic.context = static_cast<DWORD>(context);
    topic.title = p.tokens()[2].text;
    bool closed = false;
    while (p.NextStatement()) {
      const auto& t = p.tokens();
      if (p.Keyword() == "end" && t.size() == 1) {
        closed = true;
        break;
      }
      if (t.size() != 1 || t[0].kind != TokenKind::kString) {
        p.Fail("a topic holds lines of one \"TEXT\" each");
        break;
      }
      topic.paragraphs.push_back(t[0].text);
    }
    if (!closed) {
      p.Fail("topic without end");
      break;
    }
    if (!help.topics.emplace(topic.context, std::move(topic)).second) {
      p.Fail("topic " + std::to_string(context) + " defined twice");
      break;
    }
  }
  if (p.failed()) return p.status();
  *out = std::move(help);
  return Status::OK();
}

}  // namespace tarvelle::platform
