// Text services over ICU: the code page's case tables and lead bytes are built
// once from an ICU converter; comparisons run an ICU collator over the texts
// converted to UTF-16 through tables built at the same time, so that no
// converter state is shared between calls.
#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/ucol.h>
#include <unicode/utf16.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/text.h"

namespace tarvelle::platform {
namespace {

constexpr char16_t kReplacement = 0xFFFD;

// ICU's name of the converter for a Windows code page, or nullptr when the
// code page is not supported.
const char* ConverterName(int code_page) {
  struct Entry {
    int code_page;
    const char* name;
  };
  static constexpr Entry kPages[] = {
      {437, "ibm-437"},       {850, "ibm-850"},       {852, "ibm-852"},
      {855, "ibm-855"},       {857, "ibm-857"},       {860, "ibm-860"},
      {861, "ibm-861"},       {862, "ibm-862"},       {863, "ibm-863"},
      {864, "ibm-864"},       {865, "ibm-865"},       {866, "ibm-866"},
      {869, "ibm-869"},       {874, "windows-874"},   {932, "windows-932"},
      {936, "windows-936"},   {949, "windows-949"},   {950, "windows-950"},
      {1250, "windows-1250"}, {1251, "windows-1251"}, {1252, "windows-1252"},
      {1253, "windows-1253"}, {1254, "windows-1254"}, {1255, "windows-1255"},
      {1256, "windows-1256"}, {1257, "windows-1257"}, {1258, "windows-1258"},
  };
  for (const Entry& e : kPages) {
    if (e.code_page == code_page) return e.name;
  }
  return nullptr;
}

struct ConverterCloser {
  void operator()(UConverter* c) const { ucnv_close(c); }
};
struct CollatorCloser {
  void operator()(UCollator* c) const { ucol_close(c); }
};
using ConverterPtr = std::unique_ptr<UConverter, ConverterCloser>;
using CollatorPtr = std::unique_ptr<UCollator, CollatorCloser>;

// The code point of bytes[0..n), or -1 when they are not exactly one
// mapped character.
UChar32 DecodeOne(UConverter* cnv, const char* bytes, int n) {
  UChar out[4];
  UErrorCode err = U_ZERO_ERROR;
  ucnv_resetToUnicode(cnv);
  int32_t len = ucnv_toUChars(cnv, out, 4, bytes, n, &err);
  if (U_FAILURE(err) || len <= 0) return -1;
  int32_t i = 0;
  UChar32 c;
  U16_NEXT(out, i, len, c);
  return i == len ? c : -1;
}

// The single byte that encodes c, or -1 when there is none.
int EncodeOne(UConverter* cnv, UChar32 c) {
  UChar in[2];
  int32_t n = 0;
  UBool error = false;
  U16_APPEND(in, n, 2, c, error);
  if (error) return -1;
  char out[8];
  UErrorCode err = U_ZERO_ERROR;
  ucnv_resetFromUnicode(cnv);
  int32_t len = ucnv_fromUChars(cnv, out, sizeof out, in, n, &err);
  if (U_FAILURE(err) || len != 1) return -1;
  return static_cast<unsigned char>(out[0]);
}

CollatorPtr OpenCollator(const std::string& locale, UCollationStrength strength) {
  UErrorCode err = U_ZERO_ERROR;
  CollatorPtr coll(ucol_open(locale.c_str(), &err));
  if (U_FAILURE(err)) {
    err = U_ZERO_ERROR;
    coll.reset(ucol_open("", &err));  // the root order
    if (U_FAILURE(err)) return nullptr;
  }
  ucol_setStrength(coll.get(), strength);
  return coll;
}

// A UTF-16 copy of a text, on the stack for short texts.
class Utf16Text {
 public:
  void Append(char16_t c) {
    if (heap_.empty() && size_ < kInline) {
      inline_[size_++] = c;
      return;
    }
    if (heap_.empty()) heap_.assign(inline_.data(), size_);
    heap_.push_back(c);
    ++size_;
  }
  const UChar* data() const { return heap_.empty() ? inline_.data() : heap_.data(); }
  int32_t size() const { return static_cast<int32_t>(size_); }

 private:
  static constexpr size_t kInline = 256;
  std::array<char16_t, kInline> inline_;
  std::u16string heap_;
  size_t size_ = 0;
};

int Sign(int v) { return (v > 0) - (v < 0); }

class IcuText : public Text {
 public:
  explicit IcuText(int code_page) : code_page_(code_page) {}

  // Builds the tables from the converter and opens the collators. Returns
  // false when ICU cannot serve the code page or the locale.
  bool Init(const char* converter_name, const std::string& locale);

  int code_page() const override { return code_page_; }
  char ToUpper(char c) const override { return static_cast<char>(upper_[Byte(c)]); }
  char ToLower(char c) const override { return static_cast<char>(lower_[Byte(c)]); }
  bool IsDoubleByte() const override { return double_byte_; }
  bool IsLeadByte(char c) const override { return lead_[Byte(c)]; }

  int Compare(const char* a, const char* b) const override {
    int order = Collate(tertiary_.get(), a, b);
    if (order != 0) return order;
    // Texts the collator cannot tell apart still differ unless identical.
    return Sign(std::strcmp(a, b));
  }

  int CompareNoCase(const char* a, const char* b) const override {
    int order = Collate(secondary_.get(), a, b);
    if (order != 0) return order;
    // Equal only when the texts are the same but for case.
    for (;; ++a, ++b) {
      unsigned char ca = lower_[Byte(*a)];
      unsigned char cb = lower_[Byte(*b)];
      if (ca != cb) return ca < cb ? -1 : 1;
      if (ca == 0) return 0;
    }
  }

 private:
  static unsigned char Byte(char c) { return static_cast<unsigned char>(c); }

  void ToUtf16(const char* s, Utf16Text* out) const {
    while (*s != '\0') {
      unsigned char b = Byte(*s);
      if (lead_[b] && s[1] != '\0') {
        out->Append(pairs_[b * 256u + Byte(s[1])]);
        s += 2;
      } else {
        out->Append(singles_[b]);
        ++s;
      }
    }
  }

  int Collate(const UCollator* coll, const char* a, const char* b) const {
    Utf16Text ua, ub;
    ToUtf16(a, &ua);
    ToUtf16(b, &ub);
    return ucol_strcoll(coll, ua.data(), ua.size(), ub.data(), ub.size());
  }

  int code_page_;
  bool double_byte_ = false;
  std::array<unsigned char, 256> upper_{};
  std::array<unsigned char, 256> lower_{};
  std::array<bool, 256> lead_{};
  std::array<char16_t, 256> singles_{};  // single-byte characters in UTF-16
  std::vector<char16_t> pairs_;          // lead * 256 + trail -> UTF-16, double-byte pages only
  CollatorPtr tertiary_;                 // Compare: case as the last difference
  CollatorPtr secondary_;                // CompareNoCase: case ignored
};

bool IcuText::Init(const char* converter_name, const std::string& locale) {
  UErrorCode err = U_ZERO_ERROR;
  ConverterPtr cnv(ucnv_open(converter_name, &err));
  if (U_FAILURE(err)) return false;
  int max_size = ucnv_getMaxCharSize(cnv.get());
  if (max_size < 1 || max_size > 2) return false;
  // Unmapped bytes and characters must fail instead of being substituted.
  ucnv_setToUCallBack(cnv.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
  ucnv_setFromUCallBack(cnv.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
  ucnv_setFallback(cnv.get(), false);
  if (U_FAILURE(err)) return false;

  if (max_size == 2) {
    UBool starters[256];
    ucnv_getStarters(cnv.get(), starters, &err);
    if (U_FAILURE(err)) return false;
    for (int b = 1; b < 256; ++b) {
      lead_[b] = starters[b];
      double_byte_ = double_byte_ || lead_[b];
    }
  }

  singles_[0] = 0;
  for (int b = 1; b < 256; ++b) {
    char byte = static_cast<char>(b);
    UChar32 c = lead_[b] ? -1 : DecodeOne(cnv.get(), &byte, 1);
    singles_[b] = (c >= 0 && c <= 0xFFFF) ? static_cast<char16_t>(c) : kReplacement;
  }
  if (double_byte_) {
    pairs_.assign(256 * 256, kReplacement);
    for (int lead = 1; lead < 256; ++lead) {
      if (!lead_[lead]) continue;
      for (int trail = 1; trail < 256; ++trail) {
        const char pair[2] = {static_cast<char>(lead), static_cast<char>(trail)};
        UChar32 c = DecodeOne(cnv.get(), pair, 2);
        if (c >= 0 && c <= 0xFFFF) pairs_[lead * 256 + trail] = static_cast<char16_t>(c);
      }
    }
  }

  // A byte maps to the byte of its case counterpart when that counterpart is
  // a single-byte character of the page that decodes back to it.
  for (int b = 0; b < 256; ++b) {
    upper_[b] = lower_[b] = static_cast<unsigned char>(b);
    if (b == 0 || lead_[b] || singles_[b] == kReplacement) continue;
    UChar32 c = singles_[b];
    auto counterpart = [&](UChar32 mapped) -> int {
      if (mapped == c) return b;
      int out = EncodeOne(cnv.get(), mapped);
      if (out <= 0 || lead_[out] || singles_[out] != mapped) return b;
      return out;
    };
    upper_[b] = static_cast<unsigned char>(counterpart(u_toupper(c)));
    lower_[b] = static_cast<unsigned char>(counterpart(u_tolower(c)));
  }

  tertiary_ = OpenCollator(locale, UCOL_TERTIARY);
  secondary_ = OpenCollator(locale, UCOL_SECONDARY);
  return tertiary_ != nullptr && secondary_ != nullptr;
}

}  // namespace

std::unique_ptr<Text> Text::Create(int code_page, const std::string& locale) {
  const char* name = ConverterName(code_page);
  if (name == nullptr) return nullptr;
  auto text = std::make_unique<IcuText>(code_page);
  if (!text->Init(name, locale)) return nullptr;
  return text;
}

}  // namespace tarvelle::platform
