// CMeterData, a usage meter: it maps absolute times (seconds) onto the slots
// of a fine and an optional coarse bit array that end at the same instant,
// End, and keeps a per-day usage summary. Writing after End moves End forward
// and shifts older slots toward the past. Element access goes through the
// proxy CMeterData::CMeterValue, selected by a time.
//
//   CMeterData m;
//   m.Init("EDITOR.EXE", 0, now - 30 * 86400, now, 4320, 600, 0, 0, 1);
//   m[now - 1] = 1;                          // used in the newest slot
//   LONG used = m.GetUsage(now - 3600, now);  // 600 seconds
#ifndef TARVELLE_METER_DATA_H_
#define TARVELLE_METER_DATA_H_

#include <cstddef>

#include <tarvelle/bit_data.h>
#include <tarvelle/file.h>
#include <tarvelle/types.h>

// The element proxy, reached as CMeterData::CMeterValue; it owns every field
// of the meter. Selecting a time stores it in Cursor.
class TARVELLE_EXPORT CMeterData_CMeterValue {
 public:
  // Three arrays without storage, HeaderSize 24, every other field 0.
  // Inline, so that making a meter costs no calls.
  CMeterData_CMeterValue()
      : UsageSlot(0),
        UsageUnit(0),
        Cursor(0),
        HeaderSize(24),
        Path(0),
        FileDate(0),
        End(0),
        FineSlot(0),
        CoarseSlot(0),
        Options(0),
        State(0) {}
  CMeterData_CMeterValue(const CMeterData_CMeterValue&) = delete;
  // Frees Path, then the three arrays.
  ~CMeterData_CMeterValue();

  // Records value at time Cursor (see the class comment); negative values are
  // ignored, and so is a write that would move End past 2^31 - 1.
  CMeterData_CMeterValue& operator=(LONG value);
  // Copies the value at another meter's cursor.
  CMeterData_CMeterValue& operator=(const CMeterData_CMeterValue& other) {
    return *this = static_cast<LONG>(other);
  }
  // The value at time Cursor: 0 after End, -1 where no slot is defined.
  operator LONG() const;

  CBitData Fine;    // fine slots; slot 0 is the newest
  CBitData Coarse;  // coarse slots; used only when CoarseSlot != 0
  CBitData Usage;   // usage summary, 8-bit slots of UsageSlot seconds
  LONG UsageSlot;   // seconds of one Usage slot; 0 = no usage summary
  LONG UsageUnit;   // seconds that one unit of a Usage slot stands for
  LONG Cursor;      // time selected for the next read or write
  WORD HeaderSize;  // stored header size: 24, plus path length + 1
  DWORD Path;       // pool handle of the product string; 0 = none
  LONG FileDate;    // file date of the metered program; 0 = none
  LONG End;         // the second just after the newest slot
  LONG FineSlot;    // seconds of a Fine slot; 0 = the meter has no slots
  LONG CoarseSlot;  // seconds of a Coarse slot; 0 = no coarse array
  LONG Options;     // carried unchanged in the stored header
  LONG State;       // per-name state word written by the agent
};

class TARVELLE_EXPORT CMeterData : public CMeterData_CMeterValue {
 public:
  using CMeterValue = CMeterData_CMeterValue;
  CMeterData() = default;
  CMeterData(const CMeterData&) = delete;
  CMeterData& operator=(const CMeterData&) = delete;
  // Meters come from shared slabs, those made one after another side by
  // side; each is freed on its own.
  static void* operator new(std::size_t size);
  static void operator delete(void* p, std::size_t size) noexcept;
  // Placement in the caller's memory, as for any class.
  static void* operator new(std::size_t, void* where) noexcept { return where; }
  static void operator delete(void*, void*) noexcept {}

  // Selects time t for the proxy.
  CMeterValue& operator[](LONG t) {
    Cursor = t;
    return *this;
  }

  // Sets the meter up for product string path (may be empty; cut to 259
  // characters), file date, the interval start..end and the two resolutions
  // (a slot length of 0 or below leaves that array as it was); the shorter
  // slots always become Fine. An array that cannot be had (a refused shape,
  // or no pool block) is dropped and its slot length set to 0; without a pool
  // block for the path the meter keeps none. Returns 1.
  BOOL Init(LPCSTR path, LONG file_date, LONG start, LONG end, LONG fine_count, LONG fine_slot,
            LONG coarse_count, LONG coarse_slot, BYTE width);
  // Defines the slots from start to End. Returns 0 when the meter has no slots
  // or an array refuses the count, else 1.
  BOOL Define(LONG start);
  // Merges factor fine slots into one holding their peak; FineSlot grows by
  // the factor only when the slots did.
  void Compress(LONG factor);
  // Adds the other meter's peak in each of this meter's slots into this one,
  // saturating at the slot width. Only other's Cursor changes.
  CMeterData& operator+=(CMeterData& other);
  // Seconds of use from from to to.
  LONG GetUsage(LONG from, LONG to);
  // The peak value from from up to to, or -1 when nothing is defined there.
  LONG GetRange(LONG from, LONG to);
  // Copies the product string into buffer (at most size - 1 characters) and
  // fills the rest of the size bytes with NULs; no path gives "".
  void GetPath(LPSTR buffer, WORD size);
  // Read and write the stored meter record. Return 1, or 0 on failure; a
  // record that Load refuses (cut short, a bad path, a bad array, a slot
  // length below 0, slots reaching outside 32-bit time) leaves the meter as
  // it was.
  BOOL Load(CFile& file);
  BOOL Save(CFile& file);
  // Read and write the usage summary record. Return 1, or 0 on failure; on 0
  // LoadUsage leaves the summary as it was.
  BOOL LoadUsage(CFile& file);
  BOOL SaveUsage(CFile& file);
  // Builds the usage summary: slots of usage_slot seconds counting
  // usage_unit-second units of use from the fine slots.
  void BuildUsage(LONG usage_slot, LONG usage_unit);
};

#endif  // TARVELLE_METER_DATA_H_
