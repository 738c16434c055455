// CHugeMemFile, a memory file in one global memory block that may exceed
// 64 KB, with whole-file load and save.
//
//   CHugeMemFile mem(1024);
//   if (mem.LoadFromFile("F:\\TARVELLE\\WSAGENT\\WINUSER\\_ANN\\WSAGENT.MET")) {
//     ... read and rewrite records with Read, Write, Seek ...
//     mem.SaveToFile("F:\\TARVELLE\\WSAGENT\\WINUSER\\_ANN\\WSAGENT.MET");
//   }
#ifndef TARVELLE_HUGE_MEM_FILE_H_
#define TARVELLE_HUGE_MEM_FILE_H_

#include <tarvelle/file.h>

class TARVELLE_EXPORT CHugeMemFile : public CMemFile {
 public:
  // An empty file, no buffer. A write past the buffer at least doubles it
  // (in multiples of grow_bytes), so that writing a large file costs a few
  // copies of it, not one per grow_bytes.
  explicit CHugeMemFile(UINT grow_bytes = 1024);
  // Closes the file, which frees the block.
  ~CHugeMemFile() override;

  // The name of the class, for run-time type checks: "CHugeMemFile".
  static constexpr LPCSTR kClassName = "CHugeMemFile";

  // Replaces the content with the bytes of the disk file at path, copied in
  // 4,096-byte chunks, and seeks to the start. Returns 1 on success. Returns 0
  // for an empty path or a file that cannot be opened (the content is kept)
  // and for a read error (the content holds what was copied so far).
  BOOL LoadFromFile(LPCSTR path);
  // Writes the whole content to the disk file at path in 4,096-byte chunks
  // and leaves the position at the end. The file is replaced atomically: on
  // any failure the old file stays whole and the result is 0.
  BOOL SaveToFile(LPCSTR path);

  void Write(const void* buffer, UINT count) override;

 protected:
  BYTE* Alloc(DWORD bytes) override;
  BYTE* Realloc(BYTE* block, DWORD old_bytes, DWORD new_bytes) override;
  void Free(BYTE* block) override;
};

#endif  // TARVELLE_HUGE_MEM_FILE_H_
