// The pieces of CName::CrossRef: a line reader for the cross-reference file
// WSAGENT.CRF, whose lines "time in hex|name|" agents append, and the parse
// of one line.
//
//   CrossRefReader reader(file);
//   std::string line;
//   while (reader.NextLine(&line)) {
//     int32_t when = LeadingHexTime(line);     // 0: not dated, skipped
//     std::string name = CrossRefName(line);
//   }
#ifndef TARVELLE_METERING_CROSS_REF_H_
#define TARVELLE_METERING_CROSS_REF_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/file_system.h"

namespace tarvelle::metering {

// Reads a DOS text file line by line from its position, in 4,096-byte
// chunks. Not copyable.
class CrossRefReader {
 public:
  // The longest line in characters, its line feed counted; a longer line
  // continues as the next one.
  static constexpr size_t kMaxLine = 255;

  // file is not owned and must outlive the reader.
  explicit CrossRefReader(platform::File* file);
  CrossRefReader(const CrossRefReader&) = delete;
  CrossRefReader& operator=(const CrossRefReader&) = delete;
  ~CrossRefReader();

  // Stores the next line in *line and returns true; false at the end of the
  // file, and after a read error, which ends the file there. A CR before an
  // LF counts as the LF alone; the line keeps no LF and no trailing CR, and
  // ends at its first NUL.
  bool NextLine(std::string* line);

 private:
  bool Fill();    // reads the next chunk; false at the end
  int Get();      // the next byte, -1 at the end
  int GetText();  // the next character in text mode, -1 at the end

  platform::File* file_;  // null once the end was reached
  std::unique_ptr<char[]> buffer_;
  size_t size_ = 0;  // bytes in buffer_
  size_t next_ = 0;  // the next byte to hand out
};

// The largest cross-reference file read: 65,536 lines of the longest kind,
// where an agent adds one only when its other name changes.
inline constexpr uint64_t kMaxCrossRefBytes = uint64_t{65536} * (CrossRefReader::kMaxLine + 1);

// The leading hexadecimal number of a line as the C library's strtoul reads
// it with 32-bit longs (blanks, a sign and "0x" taken; a value past 32 bits
// gives FFFFFFFF), as a signed time: 0 when the line has no number.
int32_t LeadingHexTime(const std::string& line);

// The text after the line's first "|" up to the next "|" or the end; the
// whole line when it has no "|".
std::string CrossRefName(const std::string& line);

}  // namespace tarvelle::metering

#endif  // TARVELLE_METERING_CROSS_REF_H_
