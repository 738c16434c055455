#include <tarvelle/string_dll.h>

#include <algorithm>
#include <cstring>

#include <tarvelle/exceptions.h>

#include "foundation/edit_counts.h"
#include "platform/library_context.h"

using tarvelle::foundation::NoteStringEdit;
using tarvelle::platform::LibraryContext;
using tarvelle::platform::Memory;
using tarvelle::platform::Text;

namespace {

// The buffer of every string that holds no characters and has no capacity;
// never freed and never written.
char g_empty_buffer[1] = {'\0'};

// Lengths and capacities are 16-bit.
constexpr int kMaxLength = 32767;

Memory& CurrentMemory() {
  Memory* memory = LibraryContext::Current().platform().memory;
  return memory != nullptr ? *memory : *Memory::Host();
}

const Text& CurrentText() {
  const Text* text = LibraryContext::Current().platform().text;
  return text != nullptr ? *text : *Text::Host();
}

// A buffer for capacity characters and the terminator. Throws
// CMemoryException when the capacity exceeds 16 bits or no block is left.
char* AllocateBuffer(int capacity) {
  if (capacity > kMaxLength) throw CMemoryException();
  void* block = CurrentMemory().Allocate(static_cast<size_t>(capacity) + 1);
  if (block == nullptr) throw CMemoryException();
  return static_cast<char*>(block);
}

void FreeBuffer(char* buffer) {
  if (buffer != g_empty_buffer) CurrentMemory().Free(buffer);
}

// The count of a text that is to become a string's content; throws
// CMemoryException when it cannot fit a 16-bit length.
int CheckedLength(size_t count) {
  if (count > static_cast<size_t>(kMaxLength)) throw CMemoryException();
  return static_cast<int>(count);
}

// Bytes of the character at p: 2 for a lead byte with its trail byte on a
// double-byte page, else 1.
int CharSize(const Text& text, const char* p) {
  const char* next = text.Next(p);
  return next == p ? 1 : static_cast<int>(next - p);
}

}  // namespace

CStringDll::CStringDll() : buffer_(g_empty_buffer), length_(0), capacity_(0) {}

CStringDll::CStringDll(const CStringDll& other) : CStringDll() {
  AssignCopy(other.buffer_, other.length_);
}

CStringDll::CStringDll(CStringDll&& other) noexcept
    : buffer_(other.buffer_), length_(other.length_), capacity_(other.capacity_) {
  other.buffer_ = g_empty_buffer;
  other.length_ = other.capacity_ = 0;
  NoteStringEdit();
}

CStringDll::~CStringDll() { FreeBuffer(buffer_); }

void CStringDll::Empty() {
  NoteStringEdit();
  FreeBuffer(buffer_);
  buffer_ = g_empty_buffer;
  length_ = capacity_ = 0;
}

void CStringDll::AssignCopy(const char* text, int count) {
  NoteStringEdit();
  if (count > capacity_) {
    // The new buffer comes first, so that a failure leaves the string whole.
    char* fresh = AllocateBuffer(count);
    std::memcpy(fresh, text, count);
    FreeBuffer(buffer_);
    buffer_ = fresh;
    capacity_ = static_cast<SHORT>(count);
  } else if (count > 0) {
    std::memmove(buffer_, text, count);  // text may lie inside the buffer
  }
  length_ = static_cast<SHORT>(count);
  if (buffer_ != g_empty_buffer) buffer_[length_] = '\0';
}

void CStringDll::AppendCopy(const char* text, int count) {
  if (count == 0) return;
  NoteStringEdit();
  int new_length = length_ + count;
  if (new_length > capacity_) {
    char* fresh = AllocateBuffer(new_length);
    std::memcpy(fresh, buffer_, length_);
    std::memcpy(fresh + length_, text, count);  // before the old buffer, which text may be
    FreeBuffer(buffer_);
    buffer_ = fresh;
    capacity_ = static_cast<SHORT>(new_length);
  } else {
    std::memmove(buffer_ + length_, text, count);
  }
  length_ = static_cast<SHORT>(new_length);
  buffer_[length_] = '\0';
}

const CStringDll& CStringDll::operator=(const std::string& text) {
  AssignCopy(text.data(), CheckedLength(text.size()));
  return *this;
}

const CStringDll& CStringDll::operator=(const CStringDll& other) {
  AssignCopy(other.buffer_, other.length_);
  return *this;
}

const CStringDll& CStringDll::operator=(char ch) {
  AssignCopy(&ch, 1);
  return *this;
}

const CStringDll& CStringDll::operator=(LPCSTR text) {
  if (text == nullptr) text = "";
  AssignCopy(text, CheckedLength(std::strlen(text)));
  return *this;
}

const CStringDll& CStringDll::operator+=(const std::string& text) {
  AppendCopy(text.data(), CheckedLength(text.size()));
  return *this;
}

const CStringDll& CStringDll::operator+=(const CStringDll& other) {
  AppendCopy(other.buffer_, other.length_);
  return *this;
}

const CStringDll& CStringDll::operator+=(char ch) {
  AppendCopy(&ch, 1);
  return *this;
}

const CStringDll& CStringDll::operator+=(LPCSTR text) {
  if (text == nullptr) return *this;
  AppendCopy(text, CheckedLength(std::strlen(text)));
  return *this;
}

int CStringDll::Compare(LPCSTR text) const {
  return CurrentText().Compare(buffer_, text != nullptr ? text : "");
}

int CStringDll::CompareNoCase(LPCSTR text) const {
  return CurrentText().CompareNoCase(buffer_, text != nullptr ? text : "");
}

int CStringDll::Collate(LPCSTR text) const { return Compare(text); }

CStringDll CStringDll::Substring(int first, int count) const {
  CStringDll result;
  if (count > 0) result.AssignCopy(buffer_ + first, count);
  return result;
}

// Negative positions and counts are taken as 0.
CStringDll CStringDll::Mid(int first, int count) const {
  first = std::max(first, 0);
  count = std::max(count, 0);
  if (first > length_) return CStringDll();
  return Substring(first, std::min(count, length_ - first));
}

CStringDll CStringDll::Mid(int first) const { return Mid(first, length_ - std::max(first, 0)); }

CStringDll CStringDll::Left(int count) const {
  return Substring(0, std::clamp(count, 0, static_cast<int>(length_)));
}

CStringDll CStringDll::Right(int count) const {
  count = std::clamp(count, 0, static_cast<int>(length_));
  return Substring(length_ - count, count);
}

CStringDll CStringDll::SpanIncluding(LPCSTR set) const {
  return Left(static_cast<int>(std::strspn(buffer_, set != nullptr ? set : "")));
}

CStringDll CStringDll::SpanExcluding(LPCSTR set) const {
  return Left(static_cast<int>(std::strcspn(buffer_, set != nullptr ? set : "")));
}

void CStringDll::SetAt(int index, char ch) {
  NoteStringEdit();
  buffer_[index] = ch;
}

void CStringDll::MakeUpper() {
  NoteStringEdit();
  CurrentText().Upper(buffer_);
}

void CStringDll::MakeLower() {
  NoteStringEdit();
  CurrentText().Lower(buffer_);
}

void CStringDll::MakeReverse() {
  NoteStringEdit();
  std::reverse(buffer_, buffer_ + length_);
}

int CStringDll::Find(char ch) const {
  const Text& text = CurrentText();
  if (!text.IsDoubleByte()) {
    const void* hit = std::memchr(buffer_, ch, static_cast<size_t>(length_) + 1);
    return hit != nullptr ? static_cast<int>(static_cast<const char*>(hit) - buffer_) : -1;
  }
  for (int i = 0; i < length_; i += CharSize(text, buffer_ + i)) {
    if (buffer_[i] == ch) return i;
  }
  return ch == '\0' ? length_ : -1;
}

int CStringDll::ReverseFind(char ch) const {
  if (ch == '\0') return length_;
  const Text& text = CurrentText();
  int last = -1;
  if (!text.IsDoubleByte()) {
    for (int i = length_ - 1; i >= 0; --i) {
      if (buffer_[i] == ch) return i;
    }
    return -1;
  }
  for (int i = 0; i < length_; i += CharSize(text, buffer_ + i)) {
    if (buffer_[i] == ch) last = i;
  }
  return last;
}

int CStringDll::FindOneOf(LPCSTR set) const {
  if (set == nullptr || *set == '\0') return -1;
  const Text& text = CurrentText();
  if (!text.IsDoubleByte()) {
    for (int i = 0; i < length_; ++i) {
      if (buffer_[i] != '\0' && std::strchr(set, buffer_[i]) != nullptr) return i;
    }
    return -1;
  }
  // A character matches a character of set: a lead byte only together with
  // its trail byte.
  for (int i = 0; i < length_;) {
    int size = CharSize(text, buffer_ + i);
    for (const char* s = set; *s != '\0';) {
      int set_size = CharSize(text, s);
      if (set_size == size && std::memcmp(s, buffer_ + i, size) == 0) return i;
      s += set_size;
    }
    i += size;
  }
  return -1;
}

int CStringDll::Find(LPCSTR sub) const {
  if (sub == nullptr) sub = "";
  size_t sub_size = std::strlen(sub);
  if (sub_size > static_cast<size_t>(length_)) return -1;
  int sub_length = static_cast<int>(sub_size);
  const Text& text = CurrentText();
  bool double_byte = text.IsDoubleByte();
  for (int i = 0; i + sub_length <= length_; i += double_byte ? CharSize(text, buffer_ + i) : 1) {
    if (std::memcmp(buffer_ + i, sub, sub_length) == 0) return i;
  }
  return -1;
}

LPSTR CStringDll::GetBuffer(int min_length) {
  // The caller may write the characters through the buffer.
  NoteStringEdit();
  if (min_length > capacity_) {
    char* fresh = AllocateBuffer(min_length);
    // The new block is zero-filled: an empty string has nothing to carry.
    if (length_ != 0) std::memcpy(fresh, buffer_, static_cast<size_t>(length_) + 1);
    FreeBuffer(buffer_);
    buffer_ = fresh;
    capacity_ = static_cast<SHORT>(min_length);
  }
  return buffer_;
}

void CStringDll::ReleaseBuffer(int new_length) {
  NoteStringEdit();
  if (new_length == -1) {
    // The caller may have filled every byte, the last one included.
    const void* nul = std::memchr(buffer_, '\0', static_cast<size_t>(capacity_) + 1);
    new_length =
        nul != nullptr ? static_cast<int>(static_cast<const char*>(nul) - buffer_) : capacity_;
  }
  // Never past the block: the terminator needs buffer[new_length].
  length_ = static_cast<SHORT>(std::clamp(new_length, 0, static_cast<int>(capacity_)));
  if (buffer_ != g_empty_buffer) buffer_[length_] = '\0';
}

LPSTR CStringDll::GetBufferSetLength(int new_length) {
  new_length = std::max(new_length, 0);
  GetBuffer(new_length);
  ReleaseBuffer(new_length);
  return buffer_;
}
