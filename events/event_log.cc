#include "events/event_log.h"

#include <cstdio>
#include <cstring>

#include <tarvelle/license_data.h>

namespace tarvelle::runtime {
namespace {

// Takes the field at the front of *text off it: up to the next "|".
std::string_view TakeField(std::string_view* text) {
  size_t bar = text->find('|');
  std::string_view field = text->substr(0, bar);
  *text = bar == std::string_view::npos ? std::string_view() : text->substr(bar + 1);
  return field;
}

std::string FixedField(const char* field, size_t width) {
  return std::string(field, strnlen(field, width));
}

bool ParseDecimal(std::string_view s, WORD* out) {
  if (s.empty() || s.size() > 5) return false;
  unsigned v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<unsigned>(c - '0');
  }
  if (v > 0xFFFF) return false;
  *out = static_cast<WORD>(v);
  return true;
}

bool ParseHex(std::string_view s, DWORD* out) {
  if (s.empty() || s.size() > 8) return false;
  DWORD v = 0;
  for (char c : s) {
    int d;
    if (c >= '0' && c <= '9') {
      d = c - '0';
    } else if (c >= 'A' && c <= 'F') {
      d = c - 'A' + 10;
    } else if (c >= 'a' && c <= 'f') {
      d = c - 'a' + 10;
    } else {
      return false;
    }
    v = (v << 4) | static_cast<DWORD>(d);
  }
  *out = v;
  return true;
}

}  // namespace

bool ParseEventRecord(std::string_view record, EventLogEntry* out) {
  std::string_view t = record;
  bool has_time = t.find('|') != std::string_view::npos;
  if (!ParseDecimal(TakeField(&t), &out->code) || !has_time) return false;
  bool has_third = t.find('|') != std::string_view::npos;
  if (!ParseHex(TakeField(&t), &out->time) || !has_third) return false;
  TakeField(&t);        // always empty
  std::string tail(t);  // product|computer|user|rest
  std::string_view product = TakeField(&t);
  out->record = std::string(record);
  out->computer = std::string(TakeField(&t));
  out->user = std::string(TakeField(&t));
  out->rest = std::string(t);

  EVENTINFO info;
  std::memset(&info, 0, sizeof info);
  out->described = CLicenseData::GetEventInfo(out->code, tail.c_str(), &info) == 1;
  if (out->described) {
    out->severity = info.bSeverity;
    out->source = FixedField(info.szSource, sizeof info.szSource);
    out->category = FixedField(info.szCategory, sizeof info.szCategory);
    out->description = FixedField(info.szDescription, sizeof info.szDescription);
    out->computer = FixedField(info.szComputerName, sizeof info.szComputerName);
    out->user = FixedField(info.szUserName, sizeof info.szUserName);
  } else {
    char code[8];
    std::snprintf(code, sizeof code, "%05u", static_cast<unsigned>(out->code));
    out->severity = 0;
    out->source.clear();
    out->category.clear();
    out->description = "Event " + std::string(code) + ": " + std::string(product);
  }
  return true;
}

size_t ParseEventRecords(const std::vector<std::string>& records, std::vector<EventLogEntry>* out) {
  size_t bad = 0;
  for (const std::string& r : records) {
    EventLogEntry e;
    if (ParseEventRecord(r, &e)) {
      out->push_back(std::move(e));
    } else {
      ++bad;
    }
  }
  return bad;
}

platform::Status EventLogFollower::Follow(std::vector<EventLogEntry>* entries, size_t* not_events,
                                          size_t max_bytes) {
  std::vector<std::string> records;
  platform::Status s = reader_.ReadNew(&records, max_bytes);
  const size_t bad = ParseEventRecords(records, entries);
  if (not_events != nullptr) *not_events += bad;
  return s;
}

platform::Status EventLogFollower::SkipToEnd() {
  std::vector<std::string> records;
  for (;;) {
    records.clear();
    platform::Status s = reader_.ReadNew(&records);
    if (!s.ok() || records.empty()) return s;
  }
}

}  // namespace tarvelle::runtime
