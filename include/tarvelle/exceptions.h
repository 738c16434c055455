// Exceptions of the exported interface.
//
// An allocation failure anywhere in the library raises CMemoryException; file
// objects raise CFileException for errors of the disk or of the memory file.
// File readers and writers of the library catch CFileException and report
// failure by their result.
//
//   try { file.Write(buf, n); } catch (const CFileException& e) { ... e.m_cause ... }
#ifndef TARVELLE_EXCEPTIONS_H_
#define TARVELLE_EXCEPTIONS_H_

#include <exception>

#include <tarvelle/types.h>

class TARVELLE_EXPORT CException : public std::exception {
 public:
  const char* what() const noexcept override;
};

// The library's out-of-memory exception.
class TARVELLE_EXPORT CMemoryException : public CException {
 public:
  const char* what() const noexcept override;
};

class TARVELLE_EXPORT CFileException : public CException {
 public:
  enum Cause {
    none,              // no error
    generic,           // an unspecified error
    fileNotFound,      // the file or a directory on its path does not exist
    badPath,           // the path is malformed
    tooManyOpenFiles,  // the host has no more handles
    accessDenied,      // refused by permissions or another open's sharing mode
    invalidFile,       // the file object is not open
    removeCurrentDir,  // the current directory cannot be removed
    directoryFull,     // no more entries fit
    badSeek,           // a seek before the start of the file
    hardIO,            // a hardware or other I/O error
    sharingViolation,  // a sharing mode refused the open
    lockViolation,     // a lock refused the access
    diskFull,          // no space left
    endOfFile,         // the end was reached unexpectedly
  };

  explicit CFileException(int cause = none) : m_cause(cause) {}
  const char* what() const noexcept override;

  int m_cause;  // one of Cause
};

#endif  // TARVELLE_EXCEPTIONS_H_
