// The product definition file: a whole product database in five sections
// (global options, computer names, user names, groups, products) of
// little-endian, length-prefixed records.
//
// The main-database form (TARVELL.PDT in the product directory) leaves out
// the names, the groups made by agent installation and all meter data; the
// self-contained form carries everything. Readers tolerate shorter and longer
// records and never read past the end; the writer replaces the file
// atomically, so a failed save leaves the old file whole.
//
//   if (!WriteDefinitionFile(db, "F:\\TARVELLE\\TARVELL.PDT", false)) ...
//   ReadDefinitionFile(db, "F:\\TARVELLE\\TARVELL.PDT", false);
#ifndef TARVELLE_DATABASE_DEFINITION_FILE_H_
#define TARVELLE_DATABASE_DEFINITION_FILE_H_

#include <cstdint>

#include <tarvelle/file.h>
#include <tarvelle/license_data.h>
#include <tarvelle/maps.h>

#include "platform/status.h"

namespace tarvelle::database {

// The longest text a file can hold.
constexpr int kMaxTextBytes = 32767;
// How many text bytes one record can carry so that its 16-bit length fits:
// a product header holds four texts and 26 further bytes, a name record three
// texts and 6 further bytes.
constexpr int kProductTextBudget = 0xFFFF - 26;
constexpr int kNameTextBudget = 0xFFFF - 6;
// The most entries a section or list can count.
constexpr int kMaxEntries = 0xFFFF;

// The largest definition file that is read. Positions in the file interface
// the format is read and written through are signed 32-bit numbers, so no
// writer makes a longer file; a longer one is refused unread.
constexpr uint64_t kMaxDefinitionFileBytes = 0x7FFFFFFF;

// Reads the file at path (a DOS path) into db, section by section. Returns
// true when all five sections were read. A file that cannot be opened, or is
// longer than kMaxDefinitionFileBytes, changes nothing; otherwise the
// sections before the first that fails keep what was read. In the
// main-database form every product read gets a fresh hourly summary meter of
// 30 days ending at the next local midnight. Never throws: running out of
// memory counts as a failed read. When cause is not null it receives OK or
// why the read failed, as "could not read F:\TARVELLE\TARVELL.PDT: ...":
// kNotFound for a missing file (or directory on its way), the file system's
// code where it could not be opened or read, kInvalidArgument for a file too
// long, kIOError for a damaged or cut file (naming the section and the byte),
// kOutOfMemory.
bool ReadDefinitionFile(CLicenseData& db, const char* path, bool self_contained,
                        platform::Status* cause = nullptr);
// The same from an open file, from its position to its end.
bool ReadDefinition(CLicenseData& db, CFile& file, bool self_contained);

// Writes db to path in the chosen form through a temporary file beside it
// that replaces path only once it was written whole and flushed. Returns
// true on success; on failure (including a section of more than 65,535
// entries) returns false and path keeps its old content. Never throws.
// When cause is not null it receives OK or why the write failed, as "could
// not write F:\TARVELLE\TARVELL.PDT: ..." with the file system's code.
bool WriteDefinitionFile(CLicenseData& db, const char* path, bool self_contained,
                         platform::Status* cause = nullptr);
// The same into an open file at its position, in one pass; after a failure
// file holds a part of it.
bool WriteDefinition(CLicenseData& db, CFile& file, bool self_contained);

// Empties groups, then reads the groups section at file's position into it.
// Returns false on a short read, a damaged record or an error; groups then
// holds the groups read before. Never throws.
bool ReadGroupsSection(CFile& file, CMapStringToGroupInfo& groups);
// Writes the groups section of groups at file's position; without
// self_contained the groups made by agent installation are left out. Returns
// false on an error or more than 65,535 groups or members. Never throws.
bool WriteGroupsSection(CFile& file, CMapStringToGroupInfo& groups, bool self_contained);

// The lengths that texts of lengths[0..n) may keep so that their sum stays
// within budget: unchanged when they fit, else the longest are cut to one
// common limit. Stores the results in kept[0..n).
void FitTextLengths(const int* lengths, int n, int budget, int* kept);

// The factor that compresses a product's summary meter to hourly slots after
// a load: 3600 divided by its slot length, or 1 (no change) for a meter
// without slots of positive length, which has nothing to compress.
LONG HourlyCompressFactor(const CMeterData& meter);

// The time of the next local midnight after now, with the local calendar of
// the platform's clock (so half-hour zones and days of 23 or 25 hours come
// out right).
int32_t NextLocalMidnight(int32_t now);

}  // namespace tarvelle::database

#endif  // TARVELLE_DATABASE_DEFINITION_FILE_H_
