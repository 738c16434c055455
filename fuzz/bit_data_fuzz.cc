// Feeds arbitrary bytes to CBitData::Load through a memory file. The bytes
// after the record drive reads, writes, shifts, Compress and Save on what
// loaded. Checks: a failed load changes nothing, a loaded array saves back
// the record it read (bits past the last slot cleared), slots read only
// values that fit their width, and no pool block is left behind.
#include <tarvelle/bit_data.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "metering/meter_pool.h"
#include "platform/library_context.h"
#include "platform/memory.h"

namespace {

using tarvelle::metering::MeterPool;

using tarvelle::fuzzing::Check;
using tarvelle::fuzzing::Context;
using tarvelle::fuzzing::Script;

std::vector<uint8_t> Saved(CBitData& a) {
  CMemFile f;
  Check(a.Save(f) == 1);
  return std::vector<uint8_t>(f.GetData(), f.GetData() + f.GetLength());
}

// Reads a few slots and checks what they may hold.
void CheckSlots(CBitData& a, LONG from, LONG to) {
  const LONG max = a.Width == 0 ? 0 : (LONG{1} << a.Width) - 1;
  for (LONG i = from; i < to; ++i) {
    LONG v = a[i];
    if (i < 0 || i >= a.Defined || a.Storage == 0) {
      Check(v == -1);
    } else {
      Check(v >= 0 && v <= max);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MeterPool& pool = Context().Get<MeterPool>();
  {
    CMemFile file;
    if (size > 0) file.Write(data, static_cast<UINT>(size));
    file.SeekToBegin();
    CBitData a;
    Check(a.Init(3, 2, 8, 5) == 1);
    const std::vector<uint8_t> before = Saved(a);
    if (!a.Load(file)) {
      Check(Saved(a) == before);
      Check(pool.GetStats().live_blocks == 1);
      return 0;
    }
    const size_t record = file.GetPosition();
    Check(record >= 9);
    std::vector<uint8_t> saved = Saved(a);
    Check(saved.size() == record);
    // The same bytes, but for the meaningless bits of the last packed byte.
    const size_t bits = static_cast<size_t>(a.Count) * a.Width;
    for (size_t i = 0; i < record; ++i) {
      uint8_t mask = 0xFF;
      if (i == record - 1 && i >= 9 && bits % 8 != 0)
        mask = static_cast<uint8_t>((1u << (bits % 8)) - 1);
      Check(saved[i] == (data[i] & mask));
    }
    CheckSlots(a, -1, a.Count < 64 ? a.Count + 1 : 64);

    Script script{data + record, size - record};
    for (int step = 0; step < 64 && script.left > 0; ++step) {
      uint32_t op = script.Next();
      LONG n = static_cast<LONG>(script.Next16());
      if (op & 0x80) n = a.Count - static_cast<LONG>(op & 0x7F) + 3;  // near Count
      switch (op % 8) {
        case 0: {
          uint32_t high = script.Next16();
          a[n % (a.Count + 2) - 1] = static_cast<LONG>(high << 10 | script.Next());
          break;
        }
        case 1:
          a <<= n;
          break;
        case 2:
          a >>= n;
          break;
        case 3:
          a.Compress(static_cast<LONG>(op >> 3 & 0x0F));
          break;
        case 4:
          a.Define(n);
          break;
        case 5:
          if (a.Locked != nullptr) {
            a.Unlock();
          } else {
            Check(a.Lock() != nullptr);
          }
          break;
        case 6: {
          // Saved and loaded again: the same record.
          std::vector<uint8_t> bytes = Saved(a);
          CMemFile f;
          f.Write(bytes.data(), static_cast<UINT>(bytes.size()));
          f.SeekToBegin();
          CBitData b;
          Check(b.Load(f) == 1);
          Check(Saved(b) == bytes);
          break;
        }
        default:
          CheckSlots(a, n % (a.Count + 2) - 1, n % (a.Count + 2) + 16);
      }
      Check(a.Defined >= 0 && a.Defined <= a.Count);
      Check(a.Storage != 0);
    }
    CheckSlots(a, a.Count - 16, a.Count + 1);
  }
  Check(pool.GetStats().live_blocks == 0);
  return 0;
}
