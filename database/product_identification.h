// Product identification inside the library: the normalised form in which
// executable paths and path definitions are compared, the request line that
// agents send, and the dates of product definition strings.
//
//   NormalizeForMatch("c:\\apps\\editor.exe", text)  // "\\C\\APPS\\EDITOR.EXE\\"
//   ProductRequest r = ParseProductRequest("C:\\APP.EXE|2F5A3C00|JOHN|PC1", text);
//   int32_t t = ParseProductDate("1995 03/14", clock);  // local midnight, or -1
#ifndef TARVELLE_DATABASE_PRODUCT_IDENTIFICATION_H_
#define TARVELLE_DATABASE_PRODUCT_IDENTIFICATION_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/text.h"

namespace tarvelle::database {

// Bytes of the buffers for file names and strings, with the terminating NUL.
constexpr int kMaxPathBuffer = 260;

// The form in which a path and a definition are compared: every ":" removed,
// a backslash put in front and at the end unless one is there, upper case in
// the code page.
std::string NormalizeForMatch(std::string_view s, const platform::Text& text);

// True when needle occurs in haystack, starting at a character boundary of
// haystack (whole characters on a double-byte page).
bool ContainsText(std::string_view haystack, std::string_view needle, const platform::Text& text);

// The fields of a request line "path|hex file time|user|computer", as they
// stand in the line.
struct RequestFields {
  std::string_view path;      // up to the first blank or "|"
  uint32_t file_time = 0;     // hexadecimal; stops at the first non-digit
  std::string_view user;      // up to the next blank or "|"
  std::string_view computer;  // up to the next blank or "|"
};

// Splits a request line. A missing "|" leaves the rest of the text as it is,
// so the later fields are read from the same text again.
RequestFields SplitProductRequest(std::string_view request);

// The fields of a request line, with the path in upper case.
struct ProductRequest {
  std::string path;        // up to the first blank or "|", in upper case
  uint32_t file_time = 0;  // hexadecimal; stops at the first non-digit
  std::string user;        // up to the next blank or "|"
  std::string computer;    // up to the next blank or "|"
};

// SplitProductRequest, with the path upper-cased in the code page.
ProductRequest ParseProductRequest(const char* request, const platform::Text& text);

// The local time of a date "year month day [hour [minute]]": the first three
// runs of digits must be present, the next two are optional; a year above
// 1900 is a full year, otherwise years since 1900. Returns -1 for a missing
// field or a moment that 32 bits cannot hold.
int32_t ParseProductDate(std::string_view s, platform::Clock& clock);

// "YYYY MM/DD" when t is a local midnight, else "YYYY MM/DD hh:mm". Empty when
// t has no local time.
std::string FormatProductDate(int32_t t, platform::Clock& clock);

}  // namespace tarvelle::database

#endif  // TARVELLE_DATABASE_PRODUCT_IDENTIFICATION_H_
