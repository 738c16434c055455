// CBitData, a fixed-length array of small unsigned counters (slots) packed bit
// by bit, with slot 0 the most recent time slot. The packed bytes live in the
// library's meter storage pool; element access goes through the proxy
// CBitData::CBitValue.
//
//   CBitData days;
//   days.Init(30, 30, 8, 0);   // thirty 8-bit slots, all defined
//   days[0] = 144;             // write slot 0
//   LONG v = days[3];          // read slot 3: 0
//   days <<= 1;                // a new day: every value one slot older
#ifndef TARVELLE_BIT_DATA_H_
#define TARVELLE_BIT_DATA_H_

#include <tarvelle/file.h>
#include <tarvelle/types.h>

// The element proxy, reached as CBitData::CBitValue: selecting a slot stores
// its index, and the slot is then read by converting to LONG or written by
// assigning a LONG.
class TARVELLE_EXPORT CBitData_CBitValue {
 public:
  // No storage, null Locked, every other field 0. Inline, so that a record
  // holding arrays is set up without a call per array.
  CBitData_CBitValue()
      : Storage(0), Index(0), Locked(nullptr), Count(0), Defined(0), Width(0) {}
  CBitData_CBitValue(const CBitData_CBitValue&) = delete;
  // Frees Storage through the pool.
  ~CBitData_CBitValue();

  // Writes value into slot Index, cut to the slot's width. Ignored when the
  // value is negative, there is no storage, or Index is outside 0..Defined-1.
  CBitData_CBitValue& operator=(LONG value);
  // Copies the value of another slot.
  CBitData_CBitValue& operator=(const CBitData_CBitValue& other) {
    return *this = static_cast<LONG>(other);
  }
  // The value of slot Index; -1 without storage or outside 0..Defined-1.
  operator LONG() const;

  DWORD Storage;  // pool handle of the packed slots; 0 = no storage
  LONG Index;     // slot selected for the next read or write
  BYTE* Locked;   // the packed slots while held by Lock; null otherwise
  LONG Count;     // number of slots
  LONG Defined;   // slots from 0 that hold data; the rest read -1
  BYTE Width;     // bits per slot, 1 to 25
};

// The proxy is the first part of the array and owns every field but the last.
class TARVELLE_EXPORT CBitData : public CBitData_CBitValue {
 public:
  using CBitValue = CBitData_CBitValue;
  CBitData() : Allocated(0) {}
  CBitData(const CBitData&) = delete;
  CBitData& operator=(const CBitData&) = delete;

  // Selects slot index for the proxy.
  CBitValue& operator[](LONG index) {
    Index = index;
    return *this;
  }

  // Gives the array count slots of width bits, defined slots 0..defined-1,
  // every slot holding fill. Returns 1, or 0 and changes nothing when count is
  // not positive, width is 0 or above 25, defined is negative or above count,
  // the packed slots do not fit in one pool block, or the pool has no block.
  BOOL Init(LONG count, LONG defined, BYTE width, LONG fill);
  // Sets Defined; returns 0 and changes nothing unless 0 <= defined <= Count.
  BOOL Define(LONG defined);
  // Merges groups of factor adjacent slots into one holding their peak.
  // Nothing for a factor below 2 or a Count below the factor.
  void Compress(LONG factor);
  // Moves every value n slots toward the past; slots 0..n-1 become 0 and
  // values pushed past the last slot are lost. Defined grows by n, up to Count.
  CBitData& operator<<=(LONG n);
  // Moves every value n slots toward the present; the last n slots become 0.
  // Defined shrinks by n, not below 0.
  CBitData& operator>>=(LONG n);
  // Reads a record written by Save. Returns 1, or 0 when the record is cut
  // short or its header is not one Init would accept; on 0 the array keeps
  // what it held before.
  BOOL Load(CFile& file);
  // Writes the 9-byte header and the packed slots; returns 1. Write errors
  // surface as the file's exception.
  BOOL Save(CFile& file);
  // Holds the packed slots at one address until Unlock; null without storage.
  BYTE* Lock();
  void Unlock();

  LONG Allocated;  // bytes of the storage block: packed size + 3
};

#endif  // TARVELLE_BIT_DATA_H_
