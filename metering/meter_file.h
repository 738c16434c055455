// Meter files (an agent's WSAGENT.MET): a 4-byte little-endian creation time,
// then stored meter records one after another to the end of the file, with
// no count. The server copies a file into memory, reads its records there and
// writes a changed record back into the disk file in place.
//
//   CHugeMemFile mem;
//   if (LoadMeterFile(path, &mem).ok()) {
//     MeterFileReader reader(mem);
//     CMeterData m;
//     while (reader.Next(m)) {
//       ... m.State = 0; ...
//       StoreRecord(mem, reader.span(), m, path, &status);
//     }
//   }
//
// Lock protocol of a meter file, shared with the agents. The locks are the
// byte-range locks of the platform's File::Lock (on the host open file
// description locks, fcntl F_OFD_SETLK, which bind the opens of one process
// and of different processes alike); they are advisory, offsets count from
// the start of the file, and a length of 0 reaches to the end of the file
// however far it grows.
//   - Copying the file (LoadMeterFile, an agent reading it): a shared lock on
//     the whole file (0, 0) for as long as the reading takes.
//   - Appending records (the agent): an exclusive lock from the end of the
//     file as it is before the append (end, 0), held until the records are
//     written whole.
//   - Changing one record in place, its size unchanged (StoreRecord, an agent
//     updating its slots): an exclusive lock on exactly the record's bytes
//     (offset, size), held from reading them for comparison until they are
//     written and flushed. The writer first checks that the bytes are still
//     those it read; if not, it leaves them alone.
//   - Anything else (truncating, compacting, rewriting the file whole or its
//     time stamp): an exclusive lock on the whole file (0, 0).
// A program that cannot take its lock waits and tries again. The server waits
// about a second and then leaves the file alone for this run.
#ifndef TARVELLE_METERING_METER_FILE_H_
#define TARVELLE_METERING_METER_FILE_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include <tarvelle/file.h>
#include <tarvelle/meter_data.h>

#include "platform/status.h"

namespace tarvelle::metering {

// Bytes of the creation time at the start of a meter file.
constexpr DWORD kMeterStampBytes = 4;

// The largest meter file read: an agent's record is at most 835 bytes (its
// header, a product string of up to 260 bytes, thirty days of one-bit
// slots), one per program and file date; room for 65,536 of them at 1 KiB.
inline constexpr uint64_t kMaxMeterRecordBytes = 1024;
inline constexpr uint64_t kMaxMeterRecords = 65536;
inline constexpr uint64_t kMaxMeterFileBytes =
    kMeterStampBytes + kMaxMeterRecords * kMaxMeterRecordBytes;

// Where one record of a meter file lies.
struct MeterRecordSpan {
  DWORD offset = 0;  // its first byte, from the start of the file
  DWORD size = 0;    // its length in bytes
};

// Reads the records of a meter file held in memory, in file order.
class MeterFileReader {
 public:
  // Reads the time stamp from the start of file, which must outlive the
  // reader. A file shorter than the stamp has neither stamp nor records.
  explicit MeterFileReader(CMemFile& file);
  MeterFileReader(const MeterFileReader&) = delete;
  MeterFileReader& operator=(const MeterFileReader&) = delete;

  // Whether the file held a whole time stamp, and its value (0 without).
  bool has_stamp() const { return has_stamp_; }
  LONG stamp() const { return stamp_; }

  // Loads the next record into meter and returns true. Returns false, with
  // meter as CMeterData::Load leaves it, at the end of the file and at the
  // first record that does not load (a cut record among them), and on every
  // call after that. The file's position is left anywhere.
  bool Next(CMeterData& meter);
  // Where the record that Next returned last lies.
  const MeterRecordSpan& span() const { return span_; }

 private:
  CMemFile& file_;
  bool has_stamp_ = false;
  LONG stamp_ = 0;
  bool done_ = false;
  DWORD next_ = kMeterStampBytes;  // where the next record starts
  MeterRecordSpan span_;
};

// Loads the record at span of file into meter again. Returns 1, or 0 when it
// no longer loads or is not of span's size. The file's position is left
// anywhere.
BOOL ReloadRecord(CMemFile& file, const MeterRecordSpan& span, CMeterData& meter);

// Replaces the content of *file with the meter file at path (a DOS path),
// read under a shared lock of the whole file, and seeks to the start. On
// failure returns non-OK: kNotFound for a missing file, kAccessDenied when
// an agent holds a conflicting lock past the wait, for a symbolic link on
// the way and for what is no regular file, kInvalidArgument
// for a file larger than kMaxMeterFileBytes (before anything is copied),
// kOutOfMemory; *file then holds what was copied so far. Each message names
// the file.
platform::Status LoadMeterFile(const std::string& path, CMemFile* file);

// What a rewrite in place did.
enum class RewriteResult {
  kWritten,  // the new bytes are on disk, flushed
  kChanged,  // the bytes on disk were no longer those read; nothing written
  kFailed,   // the file could not be opened, locked, read or written
};

// Writes size bytes of replacement over the bytes at offset of the disk file
// at path, when they are still the size bytes of expected, under an
// exclusive lock of those bytes; the rest of the file, whatever an agent
// appended, stays as it is. The file is opened without truncation and never
// through a symbolic link. When the write fails, the expected bytes are
// written back as far as the file lets. On kFailed, *status (may be null)
// holds the cause; on kChanged, a kAccessDenied naming the file.
RewriteResult RewriteInPlace(const std::string& path, uint64_t offset, const void* expected,
                             const void* replacement, size_t size, platform::Status* status);

// Saves meter over the record at span of file, the memory copy of the meter
// file at path, and writes the record's new bytes into the disk file with
// RewriteInPlace, expecting the bytes that file held there. The memory copy
// is changed whatever the disk file does. A meter whose record is not of
// span's size is refused with kFailed and changes nothing. Never throws.
RewriteResult StoreRecord(CMemFile& file, const MeterRecordSpan& span, CMeterData& meter,
                          const std::string& path, platform::Status* status);

}  // namespace tarvelle::metering

#endif  // TARVELLE_METERING_METER_FILE_H_
