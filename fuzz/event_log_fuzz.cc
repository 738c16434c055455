// Feeds arbitrary bytes to the event log reader of `tarvelle events` as the
// content of a log file: the lines are taken off in chunks as a follower
// would see them arrive, unescaped, and parsed into displayable events with
// GetEventInfo. Checks: the chunked reading gives the records of one whole
// read, every record survives an escape round trip on one line, and parsed
// entries keep the bounds of the fixed fields.
#include <tarvelle/license_data.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "events/event_log.h"
#include "fuzz/fuzz_support.h"
#include "platform/record_log.h"

namespace {

using tarvelle::fuzzing::Check;

std::vector<std::string> ReadInChunks(const std::string& content, size_t chunk) {
  std::string pending;
  bool skipping = false;
  std::vector<std::string> records;
  for (size_t at = 0; at < content.size(); at += chunk) {
    pending.append(content, at, chunk);
    tarvelle::platform::TakeRecords(&pending, &skipping, &records);
    Check(pending.size() <= tarvelle::platform::kMaxRecordLine);
  }
  return records;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  size_t chunk = static_cast<size_t>(data[0]) + 1;
  std::string content(reinterpret_cast<const char*>(data) + 1, size - 1);

  std::vector<std::string> whole = ReadInChunks(content, content.size() + 1);
  std::vector<std::string> records = ReadInChunks(content, chunk);
  Check(records == whole);

  for (const std::string& record : records) {
    std::string line = tarvelle::platform::EscapeRecord(record);
    Check(line.find('\n') == std::string::npos);
    Check(tarvelle::platform::UnescapeRecord(line) == record);

    tarvelle::runtime::EventLogEntry e;
    if (!tarvelle::runtime::ParseEventRecord(record, &e)) continue;
    Check(e.record == record);
    bool known = e.code == 1003 || e.code == 1008 || e.code == 1009;
    Check(e.described == known);
    if (e.described) {
      Check(e.computer.size() <= 64 && e.user.size() <= 64);
      Check(e.description.size() <= 255);
      Check(e.source == "Licensing");
    }
  }

  // GetEventInfo straight on the text, with the first bytes as the code.
  EVENTINFO info;
  std::memset(&info, 0, sizeof info);
  WORD code = size >= 3 ? static_cast<WORD>(1000 + data[1] % 12) : 1008;
  SHORT r = CLicenseData::GetEventInfo(code, content.c_str(), &info);
  Check(info.wEventType == code);
  Check(r == ((code == 1003 || code == 1008 || code == 1009) ? 1 : 0));
  if (r == 1) Check(std::memchr(info.szDescription, 0, sizeof info.szDescription) != nullptr);
  return 0;
}
