// What the members of the automation object do with the product database,
// apart from the argument and result handling of Invoke.
//
// A product text is "Exe|FileTime|Computer|User"; products are matched with
// CLicenseData::FindProduct on the whole text, and the running user is kept
// in each matching product's InUse under the user key "Computer|User".
//
//   UpdateLicense(*db, "C:\\APPS\\EDITOR.EXE|2F5A3C00|PC1|_ANN");   // "Y" or "?"
//   ReleaseLicense(*db, "C:\\APPS\\EDITOR.EXE|2F5A3C00|PC1|_ANN");
//
// Every member that raises events is safe against a receiver of the event's
// broadcast that calls back into the database (even one that reloads it):
// the matching products are found first, and each is looked up again by its
// key before it is used.
#ifndef TARVELLE_AUTOMATION_LICENSE_EDIT_MEMBERS_H_
#define TARVELLE_AUTOMATION_LICENSE_EDIT_MEMBERS_H_

#include <string>
#include <string_view>

#include <tarvelle/license_data.h>

#include "platform/status.h"

namespace tarvelle::runtime {

// The script interface version that VerifyVersion accepts.
inline constexpr char kScriptVersion[] = "1.00.00";
// The reply of GetLicense when a product matches.
inline constexpr char kLicenseGranted[] = "Y|2147483647";

// The InUse key of a product text: the text after its second "|" (the last
// field when it has fewer), the computer up to its first "|" and the user
// after it, with every other "|" and every control byte in either replaced
// by "_" as in event records, so that the key has the form "Computer|User"
// of the keys that agent data collection makes.
std::string ProductUserKey(std::string_view text);

// The executable of a product text (its first field) in upper case, with
// control bytes replaced by "_".
std::string ProductProgram(std::string_view text);

// "Y|2147483647" when a product matches text, else "?". Changes nothing.
const char* GetLicense(CLicenseData& db, const char* text);

// For every matching product: a new InUse entry for the user key (Start and
// LastSeen now, Program the executable) and event 8 with the whole text, or
// LastSeen of the existing entry set to now. LastSeen is set before the
// event is raised. "Y" when a product matched, else "?".
const char* UpdateLicense(CLicenseData& db, const char* text);

// For every matching product: the user key's InUse entry removed (if there
// is one) and event 9 with the whole text. "Y" when a product matched, else
// "?".
const char* ReleaseLicense(CLicenseData& db, const char* text);

// The Event member: spec is "Type|Time|" and an event text. Type is a
// signed decimal number (blanks and tabs before it skipped) cut to 8 bits,
// Time a hexadecimal number (0: now). Raises the event for every product
// that matches the event text. "Y" when a product matched, else "?". When
// delivery is not null it receives OK, or the first refusal of the batch
// object (a record that did not reach the event log; see RaiseEvent).
const char* PostEvents(CLicenseData& db, const char* spec, platform::Status* delivery = nullptr);

// Imports the self-contained definition file at path: loads it, and only
// when it was read whole saves the database to the product directory, and
// only when that save succeeded (the export to the agents included) deletes
// the file; then reloads the main database in any case, so that a file that
// could not be read or saved leaves the database as it was on disk and the
// file in place. An empty path names no file: nothing is done, OK. Returns
// OK when the file was imported and deleted, otherwise the reason (a failed
// read, save or deletion). Raises CMemoryException when memory runs out.
platform::Status ReadProduct(CLicenseData& db, const char* path);

// Writes the database with CLicenseData::Save(path).
void WriteProduct(CLicenseData& db, const char* path);

// The current time of the platform's clock in lower-case hexadecimal
// without leading zeros.
std::string CurrentTimeText();

}  // namespace tarvelle::runtime

#endif  // TARVELLE_AUTOMATION_LICENSE_EDIT_MEMBERS_H_
