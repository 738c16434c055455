#include "platform/redirector.h"

#include <algorithm>
#include <utility>

#include "platform/dos_path.h"

namespace tarvelle::platform {
namespace {

constexpr size_t kMaxNetworkName = 127;  // bytes of a network name, without its NUL

char UpperLetter(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool IsLetter(char c) { return c >= 'A' && c <= 'Z'; }

// The letter of a device name "Z:", or 0 when it is not one.
char DriveOfDevice(const std::string& device) {
  if (device.size() != 2 || device[1] != ':') return 0;
  char letter = UpperLetter(device[0]);
  return IsLetter(letter) ? letter : 0;
}

// True when a piece of the name between separators is "." or "..": such a
// name could leave the share it claims to be on.
bool HasDotComponent(const std::string& name) {
  size_t i = 0;
  while (i <= name.size()) {
    size_t end = name.find_first_of("\\/", i);
    if (end == std::string::npos) end = name.size();
    std::string_view piece(name.data() + i, end - i);
    if (piece == "." || piece == "..") return true;
    i = end + 1;
  }
  return false;
}

}  // namespace

Status TableRedirector::IsRemote(int drive, bool* remote) {
  *remote = false;
  if (drive < 1 || drive > 26) return Status::InvalidArgument("no such drive number");
  std::lock_guard<std::mutex> lock(mu_);
  auto it = drives_.find(static_cast<char>('A' + drive - 1));
  if (it == drives_.end()) return Status::NotFound("invalid drive");
  *remote = !it->second.network_name.empty();
  return Status::OK();
}

Status TableRedirector::GetRedirection(int index, Redirection* entry) {
  std::lock_guard<std::mutex> lock(mu_);
  if (index < 0 || static_cast<size_t>(index) >= order_.size()) {
    return Status::NotFound("no more redirections");
  }
  char letter = order_[static_cast<size_t>(index)];
  const Drive& d = drives_.at(letter);
  entry->device = std::string(1, letter) + ":";
  entry->network_name = ReportedName(d.network_name, d.current);
  entry->type = kDeviceDisk;
  return Status::OK();
}

Status TableRedirector::Redirect(const std::string& device, const std::string& network_name,
                                 const std::string& /*password*/, int type,
                                 uint16_t /*user_value*/) {
  if (type != kDeviceDisk) return Status::InvalidArgument("cannot redirect device " + device);
  return Insert(DriveOfDevice(device), network_name, true);
}

Status TableRedirector::Insert(char letter, const std::string& network_name, bool check_share) {
  if (letter == 0) return Status::InvalidArgument("not a drive letter");
  std::lock_guard<std::mutex> lock(mu_);
  if (drives_.count(letter)) {
    return Status::AlreadyExists("drive in use: " + std::string(1, letter) + ":");
  }
  std::string normal;
  if (!Normalize(network_name, check_share, &normal)) {
    return Status::NotFound("network name not found: " + network_name);
  }
  drives_[letter].network_name = normal;
  order_.push_back(letter);
  return Status::OK();
}

Status TableRedirector::CancelRedirection(const std::string& device) {
  char letter = DriveOfDevice(device);
  std::lock_guard<std::mutex> lock(mu_);
  auto it = letter ? drives_.find(letter) : drives_.end();
  if (it == drives_.end() || it->second.network_name.empty()) {
    return Status::NotFound("not redirected: " + device);
  }
  order_.erase(std::find(order_.begin(), order_.end(), letter));
  drives_.erase(it);  // a local drive is never redirected
  return Status::OK();
}

Status TableRedirector::GetCurrentDirectory(int drive, std::string* path) {
  path->clear();
  if (drive < 1 || drive > 26) return Status::InvalidArgument("no such drive number");
  char letter = static_cast<char>('A' + drive - 1);
  std::lock_guard<std::mutex> lock(mu_);
  auto it = drives_.find(letter);
  if (it == drives_.end()) return Status::NotFound("invalid drive");
  *path = std::string(1, letter) + ":" + it->second.current;
  return Status::OK();
}

Status TableRedirector::ChangeDirectory(const std::string& path) {
  DosPath p;
  if (path.size() < 3 || path[1] != ':' || (path[2] != '\\' && path[2] != '/') ||
      !ParseDosPath(path, {}, &p).ok() || p.is_unc()) {
    return Status::InvalidArgument("not an absolute drive path: " + path);
  }
  std::lock_guard<std::mutex> lock(mu_);
  auto it = drives_.find(p.drive);
  if (it == drives_.end()) return Status::NotFound("invalid drive");
  std::string current;
  for (const std::string& c : p.components) current += "\\" + c;
  it->second.current = current.empty() ? "\\" : current;
  return Status::OK();
}

std::string TableRedirector::NetworkPathOf(char letter) {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = drives_.find(UpperLetter(letter));
  return it == drives_.end() ? std::string() : it->second.network_name;
}

void TableRedirector::AddLocalDrive(char letter) {
  letter = UpperLetter(letter);
  if (!IsLetter(letter)) return;
  std::lock_guard<std::mutex> lock(mu_);
  drives_[letter].local = true;
}

void TableRedirector::AddReachableShare(const std::string& share) {
  DosPath p;
  if (!ParseDosPath(share, {}, &p).ok() || !p.is_unc()) return;
  std::lock_guard<std::mutex> lock(mu_);
  if (std::find(shares_.begin(), shares_.end(), p.share) == shares_.end()) {
    shares_.push_back(p.share);
  }
}

bool TableRedirector::Normalize(const std::string& network_name, bool check_share,
                                std::string* normal) const {
  if (network_name.size() > kMaxNetworkName || HasDotComponent(network_name)) return false;
  DosPath p;
  if (!ParseDosPath(network_name, {}, &p).ok() || !p.is_unc()) return false;
  if (check_share && std::find(shares_.begin(), shares_.end(), p.share) == shares_.end()) {
    return false;
  }
  for (const std::string& c : p.components) {
    if (HasWildcards(c)) return false;
  }
  *normal = p.ToString();
  return true;
}

std::string TableRedirector::ReportedName(const std::string& network_name,
                                          const std::string& /*current_directory*/) const {
  return network_name;
}

namespace {

class HostRedirector : public TableRedirector {
 public:
  explicit HostRedirector(const MachineProfile& profile) {
    for (const auto& [letter, dir] : profile.drives) AddLocalDrive(letter);
    for (const auto& [share, dir] : profile.shares) AddReachableShare(share);
    for (const auto& [letter, target] : profile.redirected) {
      Redirect(std::string(1, letter) + ":", target, "", kDeviceDisk, 0);
    }
    ChangeDirectory(profile.current_directory);
  }
};

}  // namespace

std::unique_ptr<Redirector> NewHostRedirector(const MachineProfile& profile) {
  return std::make_unique<HostRedirector>(profile);
}

TestRedirector::TestRedirector(const std::string& local_drives) {
  for (char c : local_drives) AddLocalDrive(c);
}

void TestRedirector::AddShare(const std::string& share) { AddReachableShare(share); }

Status TestRedirector::AddRedirection(char letter, const std::string& network_name) {
  return Insert(DriveOfDevice(std::string(1, letter) + ":"), network_name, false);
}

std::vector<std::string> TestRedirector::calls() const {
  std::lock_guard<std::mutex> lock(log_mu_);
  return calls_;
}

void TestRedirector::clear_calls() {
  std::lock_guard<std::mutex> lock(log_mu_);
  calls_.clear();
}

void TestRedirector::Log(std::string call) {
  std::lock_guard<std::mutex> lock(log_mu_);
  calls_.push_back(std::move(call));
}

Status TestRedirector::IsRemote(int drive, bool* remote) {
  Log("IsRemote " + std::to_string(drive));
  return TableRedirector::IsRemote(drive, remote);
}

Status TestRedirector::GetRedirection(int index, Redirection* entry) {
  Log("GetRedirection " + std::to_string(index));
  return TableRedirector::GetRedirection(index, entry);
}

Status TestRedirector::Redirect(const std::string& device, const std::string& network_name,
                                const std::string& password, int type, uint16_t user_value) {
  Log("Redirect " + device + " " + network_name);
  if (fail_redirect_) return Status::AccessDenied("redirection refused");
  return TableRedirector::Redirect(device, network_name, password, type, user_value);
}

Status TestRedirector::CancelRedirection(const std::string& device) {
  Log("Cancel " + device);
  return TableRedirector::CancelRedirection(device);
}

Status TestRedirector::GetCurrentDirectory(int drive, std::string* path) {
  Log("GetCurrentDirectory " + std::to_string(drive));
  return TableRedirector::GetCurrentDirectory(drive, path);
}

Status TestRedirector::ChangeDirectory(const std::string& path) {
  Log("ChangeDirectory " + path);
  return TableRedirector::ChangeDirectory(path);
}

std::string TestRedirector::ReportedName(const std::string& network_name,
                                         const std::string& current_directory) const {
  if (show_current_ && current_directory != "\\") return network_name + current_directory;
  return network_name;
}

std::string RedirectedFileSystem::Map(const std::string& path) {
  std::string absolute;
  if (!target()->Absolute(path, &absolute).ok()) return path;
  DosPath p;
  if (!ParseDosPath(absolute, {}, &p).ok() || p.is_unc()) return path;
  std::string network = redirector_->NetworkPathOf(p.drive);
  if (network.empty()) return path;
  DosPath n;
  if (!ParseDosPath(network, {}, &n).ok() || !n.is_unc()) return path;
  n.components.insert(n.components.end(), p.components.begin(), p.components.end());
  return n.ToString();
}

Status RedirectedFileSystem::Open(const std::string& path, const OpenOptions& options,
                                  std::unique_ptr<File>* result) {
  return target()->Open(Map(path), options, result);
}

Status RedirectedFileSystem::GetStatus(const std::string& path, FileStatus* status) {
  return target()->GetStatus(Map(path), status);
}

Status RedirectedFileSystem::SetModificationTime(const std::string& path, int32_t mtime) {
  return target()->SetModificationTime(Map(path), mtime);
}

Status RedirectedFileSystem::List(const std::string& pattern, uint8_t attributes,
                                  std::vector<DirEntry>* entries) {
  return target()->List(Map(pattern), attributes, entries);
}

Status RedirectedFileSystem::Delete(const std::string& path) { return target()->Delete(Map(path)); }

Status RedirectedFileSystem::MakeDirectory(const std::string& path) {
  return target()->MakeDirectory(Map(path));
}

Status RedirectedFileSystem::RemoveDirectory(const std::string& path) {
  return target()->RemoveDirectory(Map(path));
}

Status RedirectedFileSystem::Rename(const std::string& from, const std::string& to) {
  return target()->Rename(Map(from), Map(to));
}

Status RedirectedFileSystem::SyncDirectory(const std::string& path) {
  return target()->SyncDirectory(Map(path));
}

Status RedirectedFileSystem::CreateNew(const std::string& path, std::unique_ptr<File>* result) {
  return target()->CreateNew(Map(path), result);
}

Status RedirectedFileSystem::GetOwner(const std::string& path, FileOwner* owner) {
  return target()->GetOwner(Map(path), owner);
}

Status RedirectedFileSystem::SetOwner(const std::string& path, const FileOwner& owner) {
  return target()->SetOwner(Map(path), owner);
}

}  // namespace tarvelle::platform
