// Event records and their delivery: the steps of CLicenseData::Event and
// CLicenseData::GetEventInfo.
//
// An event text is a line of "|"-separated fields, Exe|FileTime|Computer|User
// and whatever follows. Fields are taken one after the other: a field runs up
// to the next "|" or the end, and dropping a field cuts the text after its
// first "|" (without a "|" the text stays, so the last field is taken again).
//
//   EventFields f = SplitEventText("C:\\APP.EXE|2A3F|PC1|ANN|more");
//   // f.computer == "PC1", f.user == "ANN", f.rest == "more"
#ifndef TARVELLE_EVENTS_EVENT_H_
#define TARVELLE_EVENTS_EVENT_H_

#include <cstddef>
#include <string>
#include <string_view>

#include <tarvelle/license_data.h>

#include "objects/com.h"
#include "platform/platform.h"
#include "platform/status.h"

namespace tarvelle::runtime {

// The program identifier of the suite's batch object and the member that
// takes event records.
inline constexpr char kBatchProgID[] = "Tarvelle.NAS_Batch";
inline constexpr char kBatchEventMember[] = "Event";
// The registered message of the broadcast.
inline constexpr char kEventMessageName[] = "Tarvelle License Event";
// The size of the record buffer; longer records are cut to one byte less.
inline constexpr size_t kEventRecordSize = 4096;
// Event types over this one are delivered whatever the masks say.
inline constexpr BYTE kLastSwitchedType = 100;

// The computer, user and rest of an event text (null: all empty).
struct EventFields {
  std::string computer;  // third field
  std::string user;      // fourth field
  std::string rest;      // after the fourth "|"; empty without one
};
EventFields SplitEventText(const char* text);

// The first, second and third fields of text (null: all empty).
struct LeadingFields {
  std::string first, second, third;
};
LeadingFields SplitLeadingFields(const char* text);

// Whether an event of type is delivered for product under the global mask:
// types over 100 always; types 0 to 31 as (product EventMask AND
// EventOverride) OR (global AND NOT EventOverride) says at bit type; types
// 32 to 100 never, as the masks have no bit for them.
bool EventSwitchedOn(DWORD global_mask, const CProduct& product, BYTE type);

// A name made fit for a "|"-separated record: every "|" and control byte
// (below 0x20, and 0x7F) becomes "_".
std::string RecordName(std::string_view name);

// Formats the record of an event into out (size bytes, at least 1), cut to
// size - 1 characters: "%05u|%lX||%s|%s|%s|%s" with the type's code, the
// time, the description, computer, user and rest; the description is
// followed by "(owner)" when owner is not empty. Returns the length written.
size_t FormatEventRecord(BYTE type, LONG time, std::string_view description, std::string_view owner,
                         std::string_view computer, std::string_view user, std::string_view rest,
                         char* out, size_t size);

// Hands record to the batch object's "Event" member through the object
// libraries loaded by name. Returns what the member returned, or S_FALSE when
// it could not be reached (a library, the class, the object or the member
// missing), which drops the record silently.
platform::HRESULT DeliverEventRecord(const platform::Platform& platform, const char* record);

// The steps of CLicenseData::Event on db. Returns a failure when the batch
// object's "Event" member refused the record (an event log that could not be
// appended to); OK when it took it, when the type is switched off, and when
// no batch object could be reached (dropped silently, as Event documents).
platform::Status RaiseEvent(CLicenseData& db, BYTE type, CProduct* product, LPCSTR text, LONG time);

// Sends the registered message to every receiver with wParam type + 1000 and
// in the low word of lParam a shareable block holding text (0 for a null
// text or when no block can be had). The block is freed when all have
// handled it.
void BroadcastEvent(const platform::Platform& platform, BYTE type, const char* text);

}  // namespace tarvelle::runtime

#endif  // TARVELLE_EVENTS_EVENT_H_
