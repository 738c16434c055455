// 8-bit ANSI text: case mapping in the system's code page, the double-byte
// switch, and language-aware comparison.
//
//   Text* text = Text::Host();
//   text->Upper(buf);                     // "d\xe9j\xe0" -> "D\xc9J\xc0" in 1252
//   int order = text->Compare("a", "B");  // < 0: collation, not bytes
#ifndef TARVELLE_PLATFORM_TEXT_H_
#define TARVELLE_PLATFORM_TEXT_H_

#include <memory>
#include <string>

namespace tarvelle::platform {

class Text {
 public:
  Text() = default;
  Text(const Text&) = delete;
  Text& operator=(const Text&) = delete;
  virtual ~Text() = default;

  // The host's text services for the machine profile's code page and locale;
  // never destroyed.
  static Text* Host();
  // Text services for a code page (1252, or a double-byte page such as 932)
  // and an ICU locale name ("en_US"). Returns nullptr for an unknown code
  // page.
  static std::unique_ptr<Text> Create(int code_page, const std::string& locale);

  // The code page the texts are in.
  virtual int code_page() const = 0;
  // Upper- and lower-case one byte in the code page; bytes without a
  // single-byte counterpart stay as they are. On a double-byte page only
  // single-byte characters change.
  virtual char ToUpper(char c) const = 0;
  virtual char ToLower(char c) const = 0;
  // In place over a NUL-terminated text (AnsiUpper, AnsiLower); a double-byte
  // character is skipped whole. Returns s.
  char* Upper(char* s) const;
  char* Lower(char* s) const;
  // True when the code page has double-byte characters.
  virtual bool IsDoubleByte() const = 0;
  // True when c starts a double-byte character (always false on a
  // single-byte page).
  virtual bool IsLeadByte(char c) const = 0;
  // The next character after p (AnsiNext): past a lead byte and its trail
  // byte, or one byte; never past the terminating NUL.
  const char* Next(const char* p) const;
  // Language-aware comparison (lstrcmp): negative, 0 or positive. Texts
  // compare as the locale sorts them, with case as a tie-breaker; only
  // identical texts compare equal.
  virtual int Compare(const char* a, const char* b) const = 0;
  // As Compare, without regard to case (lstrcmpi): texts that differ only in
  // case compare equal.
  virtual int CompareNoCase(const char* a, const char* b) const = 0;
};

}  // namespace tarvelle::platform

#endif  // TARVELLE_PLATFORM_TEXT_H_
