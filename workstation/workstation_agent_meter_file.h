// The workstation agent's side of its meter file WSAGENT.MET: one record per
// program (product string and file date) with one-bit slots of 600 seconds
// over thirty days, State 1, kept in memory and written to the file by the
// lock protocol of metering/meter_file.h, so that collection can read and
// stamp the file at any time:
//   - a new record is appended whole, under an exclusive lock from the
//     file's end;
//   - a changed record is rewritten in place, its size unchanged, under an
//     exclusive lock of its bytes, and only while the file still holds the
//     bytes the agent last wrote or read there (as RewriteInPlace does it,
//     with one open of the file for all the records of a flush). When collection changed the
//     record meanwhile, the agent reads the file again, takes the record as
//     collection left it and marks on it again what it had not written yet.
// A file that cannot be locked or written keeps its changes in memory for
// the next Flush. The file is never cut, but for bytes after the last whole
// record that are fewer than the record they begin (an append that a crash
// cut short), which no reader can reach and which are cut off under an
// exclusive lock of the whole file. A record that does not load with more
// bytes after it than that is damage, not a crash: every byte of the file
// is kept in a copy beside it (WSAGENT.M01, the first of M01 to M99 that is
// free), then the file is replaced, atomically, by its whole records before
// the damage, and the agent goes on there; notices() says so.
//
//   AgentMeterFile met("F:\\TARVELLE\\WSAGENT\\WINUSER\\_ANN\\WSAGENT.MET");
//   size_t r = met.Record("U:\\BIN\\SLEEP", file_date);
//   met.Mark(r, started, now);  // ran from started to now
//   Status s = met.Flush();     // non-OK: tried again by the next Flush
#ifndef TARVELLE_WORKSTATION_WORKSTATION_AGENT_METER_FILE_H_
#define TARVELLE_WORKSTATION_WORKSTATION_AGENT_METER_FILE_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <tarvelle/meter_data.h>

#include "metering/meter_file.h"
#include "platform/file_system.h"
#include "platform/status.h"

namespace tarvelle::metering {

// The shape of the agent's records.
inline constexpr LONG kAgentSlotSeconds = 600;  // one slot
inline constexpr LONG kAgentSlotCount = 4320;   // thirty days of slots
inline constexpr LONG kAgentRecordState = 1;    // State of a record the agent makes

// The end of the 600-second slot that holds t: the next multiple of 600
// after t, kept between 600 and the last multiple of 600 that 32 bits hold.
LONG AgentSlotEnd(int64_t t);

// What has been done to one file, for the agent's report.
struct AgentFileStats {
  uint64_t appended = 0;   // records appended
  uint64_t rewritten = 0;  // records rewritten in place
  uint64_t reread = 0;     // times the file was read again after a change by another
  uint64_t repaired = 0;   // times bytes after the last whole record were cut off
  uint64_t failed = 0;     // flushes that left changes for the next one
  uint64_t set_aside = 0;  // times a damaged file was copied aside and started again
};

// The length of the agent's record of a product string of chars characters
// (1 to 259): its header, the string and its NUL, thirty days of one-bit
// slots.
uint64_t AgentRecordBytes(uint64_t chars);

class AgentMeterFile {
 public:
  // The meter file at path, a DOS path. Nothing is read before Open or Flush.
  explicit AgentMeterFile(std::string path);
  AgentMeterFile(const AgentMeterFile&) = delete;
  AgentMeterFile& operator=(const AgentMeterFile&) = delete;
  ~AgentMeterFile();

  // Creates the file with the current time as its stamp when it does not
  // exist, then reads its records. On failure (the file locked past the
  // wait, unreadable) the next Flush tries again.
  platform::Status Open();

  // The index of the record of a program (product string, file date); a new
  // one, kept in memory until its first mark is flushed, when the file holds
  // none of the agent's shape. Indexes stay valid for the object's life.
  size_t Record(const std::string& product, LONG file_date);
  // Marks that the program of record ran at every moment from from to to:
  // every slot that holds one of them is set (slots older than thirty days
  // before to are not). The first mark of a new record makes its slots end
  // with the slot of to.
  void Mark(size_t record, LONG from, LONG to);
  // True when marks or records wait to be written.
  bool dirty() const { return dirty_; }

  // Writes what waits: rewrites the changed records in place, then appends
  // the new ones. Returns OK when everything is on disk; otherwise the first
  // failure (a lock held by collection: kAccessDenied), with what was not
  // written kept for the next Flush.
  platform::Status Flush();

  const std::string& path() const { return path_; }
  const AgentFileStats& stats() const { return stats_; }
  // What was found wrong with the file and done about it since the last
  // call, one line each, naming the file; emptied by the call.
  std::vector<std::string> TakeNotices() { return std::move(notices_); }
  size_t record_count() const { return entries_.size(); }
  // The meter of record as the agent sees it (on disk, or waiting).
  CMeterData& meter(size_t record) { return *entries_[record].meter; }

 private:
  struct Entry {
    std::string product;  // the product string
    LONG file_date = 0;
    std::unique_ptr<CMeterData> meter;  // the record with every mark applied
    bool on_disk = false;               // span and disk describe the file
    MeterRecordSpan span;
    std::string disk;                            // the bytes the file holds at span
    std::vector<std::pair<LONG, LONG>> pending;  // slot ends [first, last] not yet written
  };

  platform::Status Reload();
  platform::Status Create();
  // Opens the file into *f and locks it whole; non-OK when that fails or
  // its length is no longer expected_length (*f stays set once open).
  platform::Status LockUnchanged(uint64_t expected_length, const char* doing,
                                 std::unique_ptr<platform::File>* f);
  platform::Status Repair(uint64_t expected_length, uint64_t good_end);
  platform::Status SetAside(const CMemFile& mem, uint64_t good_end, size_t records);
  platform::Status RewriteChanged();
  platform::Status RewriteRecord(platform::File* f, Entry& e, std::string* bytes);
  platform::Status AppendNew();
  static std::string Key(const std::string& product, LONG file_date);

  const std::string path_;
  std::vector<Entry> entries_;
  std::unordered_map<std::string, size_t> index_;  // Key -> entry
  bool loaded_ = false;                            // entries reflect a reading of the file
  bool need_reload_ = true;                        // the file must be read before the next write
  bool dirty_ = false;
  uint64_t known_end_ = 0;  // where the last whole record ends
  AgentFileStats stats_;
  std::vector<std::string> notices_;
  std::string last_failure_notice_;  // not told again while it repeats
};

}  // namespace tarvelle::metering

#endif  // TARVELLE_WORKSTATION_WORKSTATION_AGENT_METER_FILE_H_
