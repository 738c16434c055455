// EVENTINFO: the description of one event for the programs that show events.
//
// CLicenseData::GetEventInfo fills it from an event code and the tail of an
// event record (product|computer|user). The layout is byte-packed and shared
// with those programs.
//
//   EVENTINFO info;
//   if (CLicenseData::GetEventInfo(1008, "Editor|PC-7|ANN", &info))
//     puts(info.szDescription);   // "Editor:Application started"
#ifndef TARVELLE_EVENT_INFO_H_
#define TARVELLE_EVENT_INFO_H_

#include <cstddef>

#include <tarvelle/types.h>

#pragma pack(push, 1)
struct EVENTINFO {
  WORD wEventType;          // the event code (1003, 1008, 1009)
  BYTE bSeverity;           // 2 for 1003, 3 for 1008 and 1009
  char szSource[64];        // "Licensing"
  char szCategory[64];      // "Usage" or "Execution"
  char szComputerName[64];  // zero-filled; 64 characters leave no terminator
  char szUserName[64];      // zero-filled; 64 characters leave no terminator
  char szDescription[256];  // the formatted description, cut to 255 characters
};
#pragma pack(pop)

static_assert(offsetof(EVENTINFO, bSeverity) == 2, "EVENTINFO is byte-packed");
static_assert(offsetof(EVENTINFO, szSource) == 3, "EVENTINFO is byte-packed");
static_assert(offsetof(EVENTINFO, szDescription) == 259, "EVENTINFO is byte-packed");
static_assert(sizeof(EVENTINFO) == 515, "EVENTINFO is byte-packed");

#endif  // TARVELLE_EVENT_INFO_H_
