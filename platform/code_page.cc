#include "platform/code_page.h"

#include <unicode/ucnv.h>
#include <unicode/ustring.h>

#include <memory>
#include <vector>

namespace tarvelle::platform {
namespace {

struct CloseConverter {
  void operator()(UConverter* c) const { ucnv_close(c); }
};

std::string AsciiOnly(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (static_cast<unsigned char>(c) < 0x80) {
      out += c;
    } else {
      out += "\xEF\xBF\xBD";
    }
  }
  return out;
}

std::unique_ptr<UConverter, CloseConverter> OpenPage(int code_page, UErrorCode* err) {
  std::string name =
      (code_page < 900 && code_page != 874 ? "ibm-" : "windows-") + std::to_string(code_page);
  return std::unique_ptr<UConverter, CloseConverter>(ucnv_open(name.c_str(), err));
}

// Every code page keeps ASCII as it is.
bool Ascii(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

}  // namespace

std::string AnsiToUtf8(std::string_view text, int code_page) {
  // Most texts need no converter.
  if (Ascii(text)) return std::string(text);
  UErrorCode err = U_ZERO_ERROR;
  std::unique_ptr<UConverter, CloseConverter> cnv = OpenPage(code_page, &err);
  if (U_FAILURE(err) || text.size() > (1u << 28)) return AsciiOnly(text);
  // Unmapped bytes become U+FFFD.
  const UChar replacement = 0xFFFD;
  ucnv_setSubstString(cnv.get(), &replacement, 1, &err);
  err = U_ZERO_ERROR;
  std::vector<UChar> wide(text.size() + 1);
  int32_t n = ucnv_toUChars(cnv.get(), wide.data(), static_cast<int32_t>(wide.size()), text.data(),
                            static_cast<int32_t>(text.size()), &err);
  if (U_FAILURE(err)) return AsciiOnly(text);
  std::string out(static_cast<size_t>(n) * 3 + 1, '\0');
  int32_t len = 0;
  err = U_ZERO_ERROR;
  u_strToUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &len, wide.data(), n, 0xFFFD,
                     nullptr, &err);
  if (U_FAILURE(err)) return AsciiOnly(text);
  out.resize(static_cast<size_t>(len));
  return out;
}

std::string Utf8ToAnsi(std::string_view text, int code_page) {
  if (Ascii(text)) return std::string(text);
  if (text.size() > (1u << 28)) return "";
  UErrorCode err = U_ZERO_ERROR;
  std::vector<UChar> wide(text.size() + 1);
  int32_t n = 0;
  u_strFromUTF8WithSub(wide.data(), static_cast<int32_t>(wide.size()), &n, text.data(),
                       static_cast<int32_t>(text.size()), '?', nullptr, &err);
  if (U_FAILURE(err)) return "";
  std::unique_ptr<UConverter, CloseConverter> cnv = OpenPage(code_page, &err);
  std::string out;
  if (U_FAILURE(err)) {
    for (int32_t i = 0; i < n; ++i) out += wide[i] < 0x80 ? static_cast<char>(wide[i]) : '?';
    return out;
  }
  ucnv_setSubstChars(cnv.get(), "?", 1, &err);
  err = U_ZERO_ERROR;
  out.resize(static_cast<size_t>(n) * 4 + 1);
  int32_t len = ucnv_fromUChars(cnv.get(), out.data(), static_cast<int32_t>(out.size()),
                                wide.data(), n, &err);
  if (U_FAILURE(err)) return "";
  out.resize(static_cast<size_t>(len));
  return out;
}

}  // namespace tarvelle::platform
