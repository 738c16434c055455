#include "support/file_system_helpers.h"

#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "platform/host_file_system.h"
#include "platform/machine_profile.h"
#include "platform/testing/mem_file_system.h"

namespace tarvelle::testing {

using platform::File;
using platform::FileSystem;
using platform::OpenOptions;
using platform::Status;

TempDir::TempDir() {
  const char* tmp = std::getenv("TMPDIR");
  std::string base = (tmp && *tmp) ? tmp : "/tmp";
  std::string templ = base + "/tarvelle-fs-XXXXXX";
  if (mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = templ;
}

TempDir::~TempDir() {
  nftw(
      path_.c_str(),
      [](const char* p, const struct stat*, int, struct FTW*) { return std::remove(p); }, 16,
      FTW_DEPTH | FTW_PHYS);
}

void TempDir::WriteHost(const std::string& relative, const std::string& content) const {
  std::ofstream out(Host(relative), std::ios::binary | std::ios::trunc);
  out << content;
}

void TempDir::MakeHostDirectory(const std::string& relative) const {
  mkdir(Host(relative).c_str(), 0777);
}

std::string TempDir::ReadHost(const std::string& relative) const {
  std::ifstream in(Host(relative), std::ios::binary);
  if (!in) return "<missing>";
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool TempDir::HostExists(const std::string& relative) const {
  struct stat st;
  return lstat(Host(relative).c_str(), &st) == 0;
}

std::unique_ptr<FileSystem> NewDriveC(FileSystemKind kind, std::unique_ptr<TempDir>* dir) {
  if (kind == FileSystemKind::kMemory) return std::make_unique<platform::MemFileSystem>("C");
  *dir = std::make_unique<TempDir>();
  platform::MachineProfile profile;
  profile.drives['C'] = (*dir)->path();
  return platform::NewHostFileSystem(profile);
}

std::string FileSystemKindName(const ::testing::TestParamInfo<FileSystemKind>& info) {
  return info.param == FileSystemKind::kHost ? "Host" : "Memory";
}

Status WriteWhole(FileSystem* fs, const std::string& path, const std::string& content) {
  std::unique_ptr<File> f;
  Status s = fs->Open(path, OpenOptions::CreateWrite(), &f);
  if (s.ok()) s = f->Write(content.data(), content.size());
  if (s.ok()) s = f->Close();
  return s;
}

std::string ReadWhole(FileSystem* fs, const std::string& path) {
  std::unique_ptr<File> f;
  if (!fs->Open(path, OpenOptions::Read(), &f).ok()) return "<missing>";
  std::string content;
  char buf[4096];
  for (;;) {
    size_t got = 0;
    if (!f->Read(buf, sizeof buf, &got).ok()) return "<missing>";
    if (got == 0) break;
    content.append(buf, got);
  }
  return content;
}

std::vector<std::string> ListNames(FileSystem* fs, const std::string& pattern, uint8_t attributes) {
  std::vector<platform::DirEntry> entries;
  if (!fs->List(pattern, attributes, &entries).ok()) return {"<error>"};
  std::vector<std::string> names;
  for (const auto& e : entries) names.push_back(e.name);
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace tarvelle::testing
