// The seats owned per product: how many licences the administrator holds of
// each, in a file of their own in the product directory, "TVSEATS.DAT",
// beside the definition file it goes with. One line a product, in the
// database's code page:
//
//   ; Seats owned per product: seats|description
//   25|Text Editor
//   4|Drawing Board
//
// A file that is not of that form (a line without a count, a count out of
// range, an empty or repeated description) is damaged: it is refused and
// never written over, so that no count the administrator typed is lost.
#ifndef TARVELLE_TOOLS_SEATS_FILE_H_
#define TARVELLE_TOOLS_SEATS_FILE_H_

#include <map>
#include <string>

#include "platform/status.h"

namespace tarvelle::tools {

inline constexpr char kSeatsFileName[] = "TVSEATS.DAT";
inline constexpr long kMostSeats = 1000000;

// By description, as the database spells it.
using SeatsTable = std::map<std::string, long>;

// The DOS path of the seats file of a product directory.
std::string SeatsFilePath(const std::string& product_dir);

// Reads the text of a seats file. Fails (kInvalidArgument) with the number
// of the first line that is not of the form.
platform::Status ParseSeats(const std::string& text, SeatsTable* seats);
std::string FormatSeats(const SeatsTable& seats);

// Reads the seats of a product directory through the current library
// context; a missing file is no seats. A damaged one fails, its message
// naming the file.
platform::Status ReadSeats(const std::string& product_dir, SeatsTable* seats);
// Sets the seats of one product: reads the file (refusing a damaged one),
// changes the line and replaces the file atomically.
platform::Status SetSeats(const std::string& product_dir, const std::string& description,
                          long count);

}  // namespace tarvelle::tools

#endif  // TARVELLE_TOOLS_SEATS_FILE_H_
