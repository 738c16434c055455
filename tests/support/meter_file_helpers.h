// Meter file bytes written by hand for the tests of meter files, the
// cross-reference reader and the export, and durable writes into the test
// platform's memory file system.
#ifndef TARVELLE_TESTS_SUPPORT_METER_FILE_HELPERS_H_
#define TARVELLE_TESTS_SUPPORT_METER_FILE_HELPERS_H_

#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/testing/mem_file_system.h"

namespace tarvelle::testing {

// A fresh host directory under /tmp, its real path, removed with all it
// holds at destruction; path() is empty when it could not be made.
class HostDirectory {
 public:
  HostDirectory() {
    char pattern[] = "/tmp/tarvelle-metering-XXXXXX";
    path_ = mkdtemp(pattern) != nullptr ? std::filesystem::canonical(pattern).string() : "";
  }
  ~HostDirectory() {
    if (!path_.empty()) std::filesystem::remove_all(path_);
  }
  HostDirectory(const HostDirectory&) = delete;
  HostDirectory& operator=(const HostDirectory&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Little-endian bytes.
inline std::string U16(unsigned v) {
  return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8 & 0xFF)};
}
inline std::string U32(uint32_t v) { return U16(v & 0xFFFF) + U16(v >> 16); }
// A 16-bit counted text.
inline std::string Text(const std::string& s) { return U16(static_cast<unsigned>(s.size())) + s; }

// A stored meter record: header words, the product string with its NUL (none
// when empty), and a fine array of count one-bit slots of 600 seconds, all
// defined, holding packed (count 1 to 8: one byte); no coarse array.
inline std::string MeterRecord(const std::string& path, int32_t file_date, int32_t end,
                               int32_t state, uint8_t packed, uint32_t count = 6) {
  std::string r = U16(24 + (path.empty() ? 0 : static_cast<unsigned>(path.size()) + 1));
  r += U32(static_cast<uint32_t>(file_date)) + U32(static_cast<uint32_t>(end)) + U32(600) + U32(0) +
       U32(0) + U32(static_cast<uint32_t>(state));
  if (!path.empty()) r += path + std::string(1, '\0');
  r += U32(count) + U32(count) + std::string(1, '\x01') + std::string(1, static_cast<char>(packed));
  return r;
}

// Writes content to path, creating it, and makes it durable with its
// directory entry, so that a simulated crash keeps it.
inline void WriteDurable(platform::MemFileSystem* fs, const std::string& path,
                         const std::string& content) {
  std::unique_ptr<platform::File> f;
  if (!fs->Open(path, platform::OpenOptions::CreateWrite(), &f).ok()) return;
  f->Write(content.data(), content.size());
  f->Sync();
  f->Close();
  std::string dir = path.substr(0, path.rfind('\\'));
  fs->SyncDirectory(dir.size() == 2 ? dir + "\\" : dir);
}

// Creates or truncates path on any file system and writes content.
inline platform::Status WriteWholeFile(platform::FileSystem* fs, const std::string& path,
                                       const std::string& content) {
  std::unique_ptr<platform::File> f;
  platform::Status s = fs->Open(path, platform::OpenOptions::CreateWrite(), &f);
  if (s.ok()) s = f->Write(content.data(), content.size());
  if (s.ok()) s = f->Close();
  return s;
}

// Makes a directory and its entry durable.
inline void MakeDurableDirectory(platform::MemFileSystem* fs, const std::string& path) {
  fs->MakeDirectory(path);
  std::string parent = path.substr(0, path.rfind('\\'));
  fs->SyncDirectory(parent.size() == 2 ? parent + "\\" : parent);
}

}  // namespace tarvelle::testing

#endif  // TARVELLE_TESTS_SUPPORT_METER_FILE_HELPERS_H_
