// CStringDll, the string value type of the exported interface.
//
// A deep-copied, NUL-terminated 8-bit ANSI string whose buffer grows to the
// exact size it needs. Indexes are zero-based byte offsets; searches give -1
// for "not found". Inside the library it interchanges with std::string.
//
//   CStringDll s;
//   s = "C:\\DIR\\FILE.EXE";
//   int slash = s.ReverseFind('\\');   // 6
//   CStringDll name = s.Mid(slash + 1);  // "FILE.EXE"
#ifndef TARVELLE_STRING_DLL_H_
#define TARVELLE_STRING_DLL_H_

#include <string>

#include <tarvelle/types.h>

class TARVELLE_EXPORT CStringDll {
 public:
  // An empty string on the shared empty buffer.
  CStringDll();
  // A deep copy.
  CStringDll(const CStringDll& other);
  // Takes other's buffer; other becomes empty.
  CStringDll(CStringDll&& other) noexcept;
  // Frees the buffer unless it is the shared empty buffer.
  ~CStringDll();

  int GetLength() const { return length_; }
  BOOL IsEmpty() const { return length_ == 0; }
  // Frees the buffer and returns to the shared empty buffer.
  void Empty();
  char GetAt(int index) const { return buffer_[index]; }
  char operator[](int index) const { return buffer_[index]; }
  void SetAt(int index, char ch);
  operator LPCSTR() const { return buffer_; }

  // Replace the content. A buffer that is large enough is reused; otherwise a
  // new one of exactly the new length + 1 bytes replaces it. Throws
  // CMemoryException when no buffer can be had, leaving the string as it was.
  const CStringDll& operator=(const std::string& text);
  const CStringDll& operator=(const CStringDll& other);
  const CStringDll& operator=(char ch);
  const CStringDll& operator=(LPCSTR text);  // nullptr gives the empty string
  // Append, growing to exactly the new length + 1 bytes when needed; the same
  // guarantee on CMemoryException.
  const CStringDll& operator+=(const std::string& text);
  const CStringDll& operator+=(const CStringDll& other);
  const CStringDll& operator+=(char ch);
  const CStringDll& operator+=(LPCSTR text);  // nullptr appends nothing

  // Language-aware comparison (lstrcmp): negative, 0 or positive.
  int Compare(LPCSTR text) const;
  // Language-aware comparison without regard to case (lstrcmpi).
  int CompareNoCase(LPCSTR text) const;
  // The same as Compare.
  int Collate(LPCSTR text) const;

  // Substrings, as new strings; counts are clamped to what the string holds.
  CStringDll Mid(int first, int count) const;
  CStringDll Mid(int first) const;
  CStringDll Left(int count) const;
  CStringDll Right(int count) const;
  // The longest prefix made only of bytes of set, or holding none of them.
  CStringDll SpanIncluding(LPCSTR set) const;
  CStringDll SpanExcluding(LPCSTR set) const;

  // In place, with the code page's case mapping (AnsiUpper, AnsiLower).
  void MakeUpper();
  void MakeLower();
  // Reverses the bytes in place.
  void MakeReverse();

  // Searches; on a double-byte code page they step by whole characters and
  // never match inside one. Find of '\0' gives the length.
  int Find(char ch) const;
  int ReverseFind(char ch) const;
  int FindOneOf(LPCSTR set) const;
  int Find(LPCSTR sub) const;

  // A writable buffer of at least min_length + 1 bytes; the length is
  // unchanged until ReleaseBuffer.
  LPSTR GetBuffer(int min_length);
  // Sets the length to new_length (-1: up to the first NUL), clamped to the
  // capacity, and writes the terminator.
  void ReleaseBuffer(int new_length = -1);
  // GetBuffer(new_length), then the length becomes new_length.
  LPSTR GetBufferSetLength(int new_length);

 private:
  void AssignCopy(const char* text, int count);
  void AppendCopy(const char* text, int count);
  CStringDll Substring(int first, int count) const;

  char* buffer_;    // the characters and a NUL; never null
  SHORT length_;    // characters before the NUL
  SHORT capacity_;  // bytes for characters, not counting the NUL
};

#endif  // TARVELLE_STRING_DLL_H_
