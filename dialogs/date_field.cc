#include "dialogs/date_field.h"

#include <cstdio>
#include <cstring>

#include "platform/ini_file.h"
#include "platform/library_context.h"

namespace tarvelle::dialogs {
namespace {

using platform::LocalTime;

// A number longer than this counts as this; no field takes such a value.
constexpr int kLargestNumber = 999999999;

std::string Upper(std::string_view format, const platform::Text* text) {
  std::string out(format);
  for (char& c : out) {
    if (text != nullptr) {
      c = text->ToUpper(c);
    } else if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    }
  }
  return out;
}

// The first three numbers of text: maximal runs of decimal digits, up to its
// end or a NUL, CR or LF. Returns how many were found.
int FirstNumbers(std::string_view text, int numbers[3]) {
  int found = 0;
  size_t i = 0;
  while (i < text.size() && found < 3) {
    char c = text[i];
    if (c == '\0' || c == '\r' || c == '\n') break;
    if (c < '0' || c > '9') {
      ++i;
      continue;
    }
    int value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
      value = value > (kLargestNumber - 9) / 10 ? kLargestNumber : value * 10 + (text[i] - '0');
    }
    numbers[found++] = value;
  }
  return found;
}

// A year number as typed: 0 to 30 are 2000 to 2030, 70 to 2030 stay; the
// result counts from 1900. False for other values below 70 or above 2030.
bool YearFrom1900(int value, int* year) {
  if (value <= 30) {
    value += 2000;
  } else if (value < 70 || value > 2030) {
    return false;
  }
  if (value > 1900) value -= 1900;
  *year = value;
  return true;
}

void Append(char* out, size_t size, size_t* used, std::string_view piece) {
  size_t room = size - 1 - *used;
  size_t n = piece.size() < room ? piece.size() : room;
  std::memcpy(out + *used, piece.data(), n);
  *used += n;
  out[*used] = '\0';
}

}  // namespace

std::string ReadShortDateFormat(const platform::Platform& platform) {
  if (platform.file_system == nullptr || platform.profile == nullptr) return kDefaultShortDate;
  std::string path = platform.profile->windows_directory;
  if (path.empty() || path.back() != '\\') path += '\\';
  path += "WIN.INI";
  platform::IniFile ini;
  if (!platform::IniFile::Load(platform.file_system, path, &ini).ok()) return kDefaultShortDate;
  std::string format = ini.GetString("Intl", "sShortDate", kDefaultShortDate);
  if (format.size() > kShortDateFormatSize - 1) format.resize(kShortDateFormatSize - 1);
  return format;
}

int ParseDateInFormat(std::string_view text, std::string_view format,
                      const platform::Platform& platform, int32_t* t) {
  int32_t base = *t;
  *t = -1;
  LocalTime base_local;
  if (platform.clock == nullptr || !platform.clock->ToLocal(base, &base_local)) return 0;
  std::string upper = Upper(format, platform.text);

  int numbers[3];
  if (FirstNumbers(text, numbers) < 3) return 0;

  LocalTime lt;
  lt.hour = base == 0 ? 0 : base_local.hour;
  lt.minute = base == 0 ? 0 : base_local.minute;
  lt.second = base == 0 ? 0 : base_local.second;
  bool day = false, month = false, year = false;
  size_t index = 0;
  for (char c : upper) {
    if (c == 'D' || c == 'M' || c == 'Y') {
      // A letter past the third number has nothing to take.
      if (index >= 3) return 0;
      int n = numbers[index];
      if (c == 'D') {
        lt.day = n;
        day = true;
      } else if (c == 'M') {
        lt.month = n - 1;
        month = true;
      } else {
        if (!YearFrom1900(n, &lt.year)) return 0;
        year = true;
      }
    } else if (c != ' ') {
      ++index;
    }
  }
  if (!day || !month || !year) return 0;
  lt.is_dst = -1;  // the time zone decides on daylight saving time
  int32_t result = platform.clock->FromLocal(&lt);
  if (result == -1) return 0;
  *t = result;
  return 1;
}

void FormatDateInFormat(int32_t t, std::string_view format, const platform::Platform& platform,
                        char* out, size_t size) {
  if (out == nullptr || size == 0) return;
  out[0] = '\0';
  LocalTime lt;
  if (platform.clock == nullptr || !platform.clock->ToLocal(t, &lt)) return;
  std::string upper = Upper(format, platform.text);
  size_t used = 0;
  char previous = '\0';
  for (char c : upper) {
    bool field = true;
    int value = 0;
    if (c == 'D' && previous != 'D') {
      value = lt.day;
    } else if (c == 'M' && previous != 'M') {
      value = lt.month + 1;
    } else if (c == 'Y' && previous != 'Y') {
      value = lt.year >= 100 ? lt.year - 100 : lt.year;
    } else {
      field = false;
    }
    if (field) {
      char digits[16];
      int n = std::snprintf(digits, sizeof digits, "%02d", value);
      Append(out, size, &used, std::string_view(digits, n > 0 ? static_cast<size_t>(n) : 0));
    } else if (c != 'D' && c != 'M' && c != 'Y') {
      Append(out, size, &used, std::string_view(&c, 1));
    }
    previous = c;
  }
}

int ParseDate(const char* text, int32_t* t) {
  const platform::Platform& p = platform::LibraryContext::Current().platform();
  return ParseDateInFormat(text != nullptr ? text : "", ReadShortDateFormat(p), p, t);
}

void FormatDate(int32_t t, char* out, size_t size) {
  const platform::Platform& p = platform::LibraryContext::Current().platform();
  FormatDateInFormat(t, ReadShortDateFormat(p), p, out, size);
}

}  // namespace tarvelle::dialogs
