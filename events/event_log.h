// Reading the event log: the records that the batch object logged, made
// displayable with the library's own event descriptions.
//
//   EventLogEntry e;
//   if (ParseEventRecord("01008|2F000000||Editor(Sales)|PC-7|ANN|", &e))
//     // e.description == "Editor(Sales):Application started", e.severity == 3
#ifndef TARVELLE_EVENTS_EVENT_LOG_H_
#define TARVELLE_EVENTS_EVENT_LOG_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <tarvelle/types.h>

#include "platform/record_log.h"
#include "platform/status.h"

namespace tarvelle::runtime {

struct EventLogEntry {
  std::string record;       // the record as logged
  WORD code = 0;            // event code, field 1
  DWORD time = 0;           // event time, field 2: seconds since 1970
  bool described = false;   // the code is one that GetEventInfo describes
  int severity = 0;         // of GetEventInfo; 0 when not described
  std::string source;       // of GetEventInfo; empty when not described
  std::string category;     // of GetEventInfo; empty when not described
  std::string description;  // of GetEventInfo, else "Event 01120: " and field 4
  std::string computer;     // field 5 (as GetEventInfo cuts it when described)
  std::string user;         // field 6 (likewise)
  std::string rest;         // field 7: everything after the sixth "|"
};

// Parses one record "code|time||product|computer|user|rest", where code is
// 1 to 5 decimal digits up to 65535 and time 1 to 8 hexadecimal digits;
// missing later fields are empty. Returns false, leaving *out unspecified,
// for a record that does not start that way.
bool ParseEventRecord(std::string_view record, EventLogEntry* out);

// Parses records into entries, appended to *out; returns how many were not
// event records.
size_t ParseEventRecords(const std::vector<std::string>& records, std::vector<EventLogEntry>* out);

// Follows the event log as other processes append to it: each look gives the
// entries of the records completed since the last one (the first look: all).
//
//   EventLogFollower log(profile.event_log);
//   std::vector<EventLogEntry> entries;
//   while (log.Follow(&entries).ok()) { show(entries); entries.clear(); wait(); }
class EventLogFollower {
 public:
  explicit EventLogFollower(std::string host_path) : reader_(std::move(host_path)) {}

  // Appends the new entries to *entries (at most max_bytes of the file read)
  // and adds the records that are not event records to *not_events when
  // given. Fails as RecordLogReader::ReadNew does.
  platform::Status Follow(std::vector<EventLogEntry>* entries, size_t* not_events = nullptr,
                          size_t max_bytes = size_t{1} << 20);
  // Skips what the log holds now: later looks give only what comes after.
  platform::Status SkipToEnd();

  const platform::RecordLogReader& reader() const { return reader_; }

 private:
  platform::RecordLogReader reader_;
};

}  // namespace tarvelle::runtime

#endif  // TARVELLE_EVENTS_EVENT_LOG_H_
