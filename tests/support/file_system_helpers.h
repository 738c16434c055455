// Helpers for the file system tests: a fresh host directory per test, a
// drive C: on the host or in memory for tests run on both, and whole-file
// reads and writes through any FileSystem.
#ifndef TARVELLE_TESTS_SUPPORT_FILE_SYSTEM_HELPERS_H_
#define TARVELLE_TESTS_SUPPORT_FILE_SYSTEM_HELPERS_H_

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/file_system.h"

namespace tarvelle::testing {

// A directory made with mkdtemp under $TMPDIR (or /tmp), removed with all
// its content at destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // Host path of a name below the directory ("Data/File.txt").
  std::string Host(const std::string& relative) const { return path_ + "/" + relative; }
  // Writes a host file directly (parent directories must exist).
  void WriteHost(const std::string& relative, const std::string& content) const;
  void MakeHostDirectory(const std::string& relative) const;
  // The content of a host file, or "<missing>".
  std::string ReadHost(const std::string& relative) const;
  // Whether a host file of that exact name exists.
  bool HostExists(const std::string& relative) const;

 private:
  std::string path_;
};

// Where the drive C: of a test that runs on both file systems lies.
enum class FileSystemKind { kHost, kMemory };

// A file system with drive C: only: the host one over a new directory,
// stored in *dir, which must outlive it, or one in memory.
std::unique_ptr<platform::FileSystem> NewDriveC(FileSystemKind kind, std::unique_ptr<TempDir>* dir);

// "Host" or "Memory": the suffix of a test that runs on both.
std::string FileSystemKindName(const ::testing::TestParamInfo<FileSystemKind>& info);

// Creates or truncates path and writes content; returns the first failure.
platform::Status WriteWhole(platform::FileSystem* fs, const std::string& path,
                            const std::string& content);
// The whole content of path, or "<missing>" when it cannot be opened or read.
std::string ReadWhole(platform::FileSystem* fs, const std::string& path);
// The names that List(pattern, attributes) reports, sorted; "<error>" alone
// when it fails.
std::vector<std::string> ListNames(platform::FileSystem* fs, const std::string& pattern,
                                   uint8_t attributes = 0);

}  // namespace tarvelle::testing

#endif  // TARVELLE_TESTS_SUPPORT_FILE_SYSTEM_HELPERS_H_
