// Text of the system's code page for the UTF-8 world outside: terminals and
// JSON.
//
//   std::string shown = AnsiToUtf8("Soci\xe9t\xe9", 1252);   // "Société"
#ifndef TARVELLE_PLATFORM_CODE_PAGE_H_
#define TARVELLE_PLATFORM_CODE_PAGE_H_

#include <string>
#include <string_view>

namespace tarvelle::platform {

// text, in code page code_page, as UTF-8. Bytes that the page does not map,
// and every byte of an unknown page above 0x7F, become U+FFFD.
std::string AnsiToUtf8(std::string_view text, int code_page);

// UTF-8 text (typed into a page, say) in code page code_page. Characters
// that the page cannot hold, and malformed bytes, become '?'.
std::string Utf8ToAnsi(std::string_view text, int code_page);

}  // namespace tarvelle::platform

#endif  // TARVELLE_PLATFORM_CODE_PAGE_H_
