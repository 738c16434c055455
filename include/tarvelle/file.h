// The file objects of the exported interface: CFile, a file on disk reached
// by a DOS path, and CMemFile, a file that lives in one growable memory block.
// Readers and writers of records take a CFile& and use only Read and Write.
//
//   CFile f;
//   if (f.Open("F:\\TARVELLE\\TARVELL.PDT", CFile::modeRead | CFile::shareDenyNone)) {
//     char buf[512];
//     UINT got = f.Read(buf, sizeof buf);  // 0 at the end; throws CFileException
//   }
#ifndef TARVELLE_FILE_H_
#define TARVELLE_FILE_H_

#include <memory>

#include <tarvelle/exceptions.h>
#include <tarvelle/types.h>

class TARVELLE_EXPORT CFile {
 public:
  enum OpenFlags : UINT {
    modeRead = 0x0000,        // read access
    modeWrite = 0x0001,       // write access
    modeReadWrite = 0x0002,   // read and write access
    shareCompat = 0x0000,     // as shareDenyNone
    shareExclusive = 0x0010,  // no other open while this lasts
    shareDenyWrite = 0x0020,  // no other writer while this lasts
    shareDenyRead = 0x0030,   // no other reader while this lasts
    shareDenyNone = 0x0040,   // any other open is allowed
    modeCreate = 0x1000,      // create, or truncate an existing file
    modeNoTruncate = 0x2000,  // with modeCreate: keep an existing file whole
  };
  enum SeekPosition { begin = 0, current = 1, end = 2 };

  CFile();
  CFile(const CFile&) = delete;
  CFile& operator=(const CFile&) = delete;
  // Closes the file if open; errors are ignored.
  virtual ~CFile();

  // Opens the disk file at path (a DOS path) with the flags above. On success
  // returns 1. On failure returns 0 and, when error is not null, stores the
  // cause in it.
  virtual BOOL Open(LPCSTR path, UINT flags, CFileException* error = nullptr);
  // Reads up to count bytes at the position; returns how many were read, 0 at
  // the end. Throws CFileException on an error.
  virtual UINT Read(void* buffer, UINT count);
  // Writes count bytes at the position. Throws CFileException on an error
  // (diskFull when the disk is full), CMemoryException when a memory file
  // cannot grow.
  virtual void Write(const void* buffer, UINT count);
  // Moves the position by offset from begin, current or end; returns the new
  // position. Throws CFileException (badSeek) for a position before the start.
  virtual LONG Seek(LONG offset, UINT from);
  void SeekToBegin() { Seek(0, begin); }
  DWORD SeekToEnd() { return static_cast<DWORD>(Seek(0, end)); }
  virtual DWORD GetPosition() const;
  // Cuts or extends the file to length bytes.
  virtual void SetLength(DWORD length);
  virtual DWORD GetLength() const;
  // Makes what was written durable.
  virtual void Flush();
  // Closes the file; throws CFileException when the host reports an error.
  virtual void Close();
  // Closes the file and ignores every error.
  virtual void Abort();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

class TARVELLE_EXPORT CMemFile : public CFile {
 public:
  // An empty file; the buffer grows in multiples of grow_bytes (0 = 1024).
  explicit CMemFile(UINT grow_bytes = 1024);
  ~CMemFile() override;

  // A memory file is always open; Open of a disk path is refused.
  BOOL Open(LPCSTR path, UINT flags, CFileException* error = nullptr) override;
  UINT Read(void* buffer, UINT count) override;
  void Write(const void* buffer, UINT count) override;
  LONG Seek(LONG offset, UINT from) override;
  DWORD GetPosition() const override { return position_; }
  void SetLength(DWORD length) override;
  DWORD GetLength() const override { return file_size_; }
  void Flush() override {}
  // Frees the buffer; the file is then empty.
  void Close() override;
  void Abort() override { Close(); }

  // The content: GetLength() bytes (null while empty). Valid until the next
  // write, set length or close.
  const BYTE* GetData() const { return buffer_; }

  // A write in two steps, for filling the file in place (a read from disk
  // straight into it): PrepareWrite makes room for count bytes at the
  // position, growing the buffer as Write does, and returns where they go,
  // writable until the next write, set length or close; content, length and
  // position stay. CommitWrite(n) then takes the first n of them as Write
  // takes n bytes: the position moves past them and the length covers them.
  // Both throw as Write does; CommitWrite throws CFileException (generic)
  // for more bytes than there is room for.
  BYTE* PrepareWrite(UINT count);
  void CommitWrite(UINT count);

 protected:
  // Storage of the buffer. Alloc returns a zero-filled block or null; Realloc
  // resizes (new bytes zero) or returns null leaving the block as it was.
  virtual BYTE* Alloc(DWORD bytes);
  virtual BYTE* Realloc(BYTE* block, DWORD old_bytes, DWORD new_bytes);
  virtual void Free(BYTE* block);
  // Makes room for new_length bytes; throws CMemoryException and changes
  // nothing when the storage cannot grow.
  void GrowFile(DWORD new_length);

  UINT grow_bytes_;         // the buffer grows in multiples of this
  DWORD position_ = 0;      // read and write position
  DWORD buffer_size_ = 0;   // bytes allocated
  DWORD file_size_ = 0;     // bytes of content
  BYTE* buffer_ = nullptr;  // the storage, null while none is allocated
};

#endif  // TARVELLE_FILE_H_
