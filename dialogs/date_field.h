// Date fields: dates typed and shown in the short date format that the user
// chose in the Windows control panel ("sShortDate" in section "Intl" of
// WIN.INI in the Windows directory), read again at every call.
//
// The parser turns a typed date into the time of that day's local midnight
// (or of the base time's time of day); the formatter shows a time as a date
// with two-digit numbers and years.
//
//   int32_t t = 0;
//   if (ParseDate("7/14/95", &t)) ...      // local midnight of 14 July 1995
//   char text[kDateTextSize];
//   FormatDate(t, text, sizeof text);       // "07/14/95" with the format M/D/YY
#ifndef TARVELLE_DIALOGS_DATE_FIELD_H_
#define TARVELLE_DIALOGS_DATE_FIELD_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace tarvelle::dialogs {

inline constexpr size_t kDateTextSize = 24;         // the dialogs' date buffers, with the NUL
inline constexpr size_t kShortDateFormatSize = 64;  // the format as read, with the NUL
inline constexpr char kDefaultShortDate[] = "M/D/YY";

// The short date format as WIN.INI in the Windows directory of platform's
// machine profile gives it, read through platform's file system: the value
// of "sShortDate" in section "Intl", cut to 63 characters, not yet
// upper-cased. kDefaultShortDate when the file, the section or the key is
// missing or unreadable, or the platform has no file system or profile.
std::string ReadShortDateFormat(const platform::Platform& platform);

// Parses text (up to its end, a NUL, a carriage return or a line feed) in
// format with platform's clock and upper-casing. On entry *t is the base
// time whose local time of day the result keeps (0: midnight). Returns 1 and
// stores the time in *t; returns 0 and stores -1 when the base time has no
// local time, the text has fewer than three numbers, the format does not set
// day, month and year (or names a number past the third), the year is out of
// range, or the date has no 32-bit time.
int ParseDateInFormat(std::string_view text, std::string_view format,
                      const platform::Platform& platform, int32_t* t);

// Writes the date of t in format into out (size bytes with the NUL; cut to
// fit): each run of D, M or Y becomes the day, month or year as two digits,
// every other character of the upper-cased format is copied. An empty text
// when t has no local time. Writes nothing when size is 0.
void FormatDateInFormat(int32_t t, std::string_view format, const platform::Platform& platform,
                        char* out, size_t size);

// ParseDateInFormat and FormatDateInFormat with the format of
// ReadShortDateFormat, on the current library context's platform.
int ParseDate(const char* text, int32_t* t);
void FormatDate(int32_t t, char* out, size_t size);

}  // namespace tarvelle::dialogs

#endif  // TARVELLE_DIALOGS_DATE_FIELD_H_
