// Fixed-width types of the exported interface.
//
// The interface keeps the integer widths of the 16-bit system it was written
// for: a BOOL result is 1 or 0, a WORD is 16 bits, a LONG is 32 bits, texts are
// 8-bit ANSI strings.
//
//   LONG t = meter.End;   // signed 32-bit seconds
#ifndef TARVELLE_TYPES_H_
#define TARVELLE_TYPES_H_

#include <cstdint>

typedef int BOOL;             // 1 for success or true, 0 otherwise
typedef uint8_t BYTE;         // unsigned 8 bits
typedef int16_t SHORT;        // signed 16 bits
typedef uint16_t WORD;        // unsigned 16 bits
typedef int32_t LONG;         // signed 32 bits
typedef uint32_t DWORD;       // unsigned 32 bits
typedef unsigned int UINT;    // unsigned count of bytes for file transfers
typedef char* LPSTR;          // writable NUL-terminated ANSI text
typedef const char* LPCSTR;   // read-only NUL-terminated ANSI text
typedef struct HWND__* HWND;  // handle of a window of the dialog model

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

// Marks a class or function as part of the shared library's interface.
#if defined(__GNUC__)
#define TARVELLE_EXPORT __attribute__((visibility("default")))
#else
#define TARVELLE_EXPORT
#endif

#endif  // TARVELLE_TYPES_H_
