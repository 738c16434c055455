// A log of text records on the host: one record per line, appended by
// several writers at once and read while it grows.
//
// Records may hold any byte. On the line a backslash is written "\\", a line
// feed "\n", a carriage return "\r", a tab "\t", and every other byte below
// 0x20 and 0x7F as "\xHH"; other bytes stay as they are. So a record never
// spans lines, and a reader gets back exactly what was appended.
//
//   AppendRecord("/var/log/tarvelle/events.log", record);
//   RecordLogReader reader("/var/log/tarvelle/events.log");
//   std::vector<std::string> records;
//   reader.ReadNew(&records);   // the whole records written since last time
#ifndef TARVELLE_PLATFORM_RECORD_LOG_H_
#define TARVELLE_PLATFORM_RECORD_LOG_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/status.h"

namespace tarvelle::platform {

// Lines longer than this (escaped, without the line feed) are skipped by
// readers; an escaped record is at most four times its length.
inline constexpr size_t kMaxRecordLine = 64 * 1024;

// The line form of a record, without the line feed.
std::string EscapeRecord(std::string_view record);
// The record of a line (without its line feed). An escape that is not one
// of the forms above is taken as it stands.
std::string UnescapeRecord(std::string_view line);

// Appends record as one line to the file at host_path, creating it (mode
// 0644) when missing. The line is written with one write in append mode
// under an exclusive lock of the file, and flushed to the disk; a line cut
// short earlier (a failed write) is ended first, so that it cannot swallow
// this one. Fails with the host's error; an error may leave part of the line.
// A symbolic link at host_path is never followed and, like anything else
// that is not a regular file (a FIFO, a device), refused with kAccessDenied
// naming it, without waiting.
Status AppendRecord(const std::string& host_path, std::string_view record);

// Takes the whole lines off the front of pending and appends their records to
// *records, leaving an unfinished last line in pending. A line longer than
// kMaxRecordLine is dropped: *skipping is set while its rest is still to come
// (pending is then emptied) and cleared at its end. Returns the number of
// lines dropped. A carriage return before the line feed is removed.
size_t TakeRecords(std::string* pending, bool* skipping, std::vector<std::string>* records);

// Follows one log file. Not safe for use from several threads at once.
class RecordLogReader {
 public:
  explicit RecordLogReader(std::string host_path) : path_(std::move(host_path)) {}

  // Appends the records of the lines completed since the last call (at most
  // max_bytes read per call, at least 1) to *records. A missing file gives OK and
  // nothing; a file that became shorter than what was read is read again
  // from its start. Returns the host's error when the file cannot be read,
  // and kAccessDenied, without waiting, when it is no regular file.
  Status ReadNew(std::vector<std::string>* records, size_t max_bytes = 1 << 20);
  // The unfinished last line, at the end of the file, as a record (empty
  // when the file ends with a line feed). A reader that is not following
  // takes it as the last record.
  std::string Unfinished() const { return skipping_ ? std::string() : UnescapeRecord(pending_); }
  // Lines dropped because they were too long.
  size_t skipped_lines() const { return skipped_; }
  // Whether the last ReadNew found the file.
  bool found() const { return found_; }

 private:
  std::string path_;
  uint64_t offset_ = 0;  // bytes consumed from the file
  uint64_t inode_ = 0;   // the file those bytes came from
  std::string pending_;  // an unfinished line
  bool skipping_ = false;
  size_t skipped_ = 0;
  bool found_ = false;
};

}  // namespace tarvelle::platform

#endif  // TARVELLE_PLATFORM_RECORD_LOG_H_
