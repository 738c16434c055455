#include "tools/seats_file.h"

#include <cstdlib>

#include "platform/bounded_file.h"
#include "platform/file_system.h"
#include "platform/library_context.h"

namespace tarvelle::tools {
namespace {

constexpr uint64_t kMostSeatsFileBytes = 1 << 20;
constexpr char kHeader[] = "; Seats owned per product: seats|description";

platform::FileSystem* Files() { return platform::LibraryContext::Current().platform().file_system; }

}  // namespace

std::string SeatsFilePath(const std::string& product_dir) {
  std::string path = product_dir;
  if (path.empty() || path.back() != '\\') path += '\\';
  return path + kSeatsFileName;
}

platform::Status ParseSeats(const std::string& text, SeatsTable* seats) {
  seats->clear();
  size_t at = 0;
  for (int number = 1; at < text.size(); ++number) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == ';') continue;
    const size_t bar = line.find('|');
    const std::string count = line.substr(0, bar == std::string::npos ? 0 : bar);
    const std::string description = bar == std::string::npos ? "" : line.substr(bar + 1);
    bool digits = !count.empty() && count.size() <= 7 &&
                  count.find_first_not_of("0123456789") == std::string::npos;
    long n = digits ? std::strtol(count.c_str(), nullptr, 10) : -1;
    bool control = false;
    for (char c : description) control |= static_cast<unsigned char>(c) < 0x20;
    if (n < 0 || n > kMostSeats || description.empty() || control ||
        !seats->emplace(description, n).second) {
      seats->clear();
      return platform::Status::InvalidArgument("line " + std::to_string(number) +
                                               " is not \"seats|description\" of a new product");
    }
  }
  return platform::Status::OK();
}

std::string FormatSeats(const SeatsTable& seats) {
  std::string text = std::string(kHeader) + "\r\n";
  for (const auto& [description, n] : seats) text += std::to_string(n) + "|" + description + "\r\n";
  return text;
}

platform::Status ReadSeats(const std::string& product_dir, SeatsTable* seats) {
  seats->clear();
  const std::string path = SeatsFilePath(product_dir);
  std::string text;
  platform::Status s =
      platform::ReadBounded(Files(), path, platform::NoFollowRead(), kMostSeatsFileBytes, &text);
  if (s.IsNotFound()) return platform::Status::OK();
  if (!s.ok()) return platform::Status::IOError("could not read " + path + ": " + s.message());
  s = ParseSeats(text, seats);
  if (!s.ok()) {
    return platform::Status::InvalidArgument(path + " is damaged (" + s.message() +
                                             "); mend or remove it");
  }
  return s;
}

platform::Status SetSeats(const std::string& product_dir, const std::string& description,
                          long count) {
  if (count < 0 || count > kMostSeats) {
    return platform::Status::InvalidArgument("seats must be 0 to " + std::to_string(kMostSeats));
  }
  SeatsTable seats;
  platform::Status s = ReadSeats(product_dir, &seats);
  if (!s.ok()) return s;
  seats[description] = count;
  const std::string text = FormatSeats(seats);
  const std::string path = SeatsFilePath(product_dir);
  s = platform::ReplaceFile(Files(), path,
                            [&](platform::File* f) { return f->Write(text.data(), text.size()); });
  if (!s.ok()) return platform::Status::IOError("could not write " + path + ": " + s.message());
  return s;
}

}  // namespace tarvelle::tools
