// Loads and stores of little-endian integers in byte buffers, the order of
// every binary format the system reads and writes (definition files, meter
// files, cross-reference files, version resources):
//
//   DWORD stamp = LoadLe32(record);
//   StoreLe16(header, size);
#ifndef TARVELLE_PLATFORM_LITTLE_ENDIAN_H_
#define TARVELLE_PLATFORM_LITTLE_ENDIAN_H_

#include <cstdint>

namespace tarvelle::platform {

// The 16, 32 or 64 bits at p, lowest byte first; p need not be aligned.
inline uint16_t LoadLe16(const void* p) {
  const unsigned char* b = static_cast<const unsigned char*>(p);
  return static_cast<uint16_t>(b[0] | b[1] << 8);
}
inline uint32_t LoadLe32(const void* p) {
  const unsigned char* b = static_cast<const unsigned char*>(p);
  return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
         static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
}
inline uint64_t LoadLe64(const void* p) {
  const unsigned char* b = static_cast<const unsigned char*>(p);
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = v << 8 | b[i];
  return v;
}

// Stores v at p, lowest byte first.
inline void StoreLe16(void* p, uint16_t v) {
  unsigned char* b = static_cast<unsigned char*>(p);
  b[0] = static_cast<unsigned char>(v);
  b[1] = static_cast<unsigned char>(v >> 8);
}
inline void StoreLe32(void* p, uint32_t v) {
  unsigned char* b = static_cast<unsigned char*>(p);
  for (int i = 0; i < 4; ++i) b[i] = static_cast<unsigned char>(v >> (8 * i));
}

}  // namespace tarvelle::platform

#endif  // TARVELLE_PLATFORM_LITTLE_ENDIAN_H_
