#include "platform/platform.h"

#include <cstdio>
#include <memory>

#include "platform/host_file_system.h"

namespace tarvelle::platform {
namespace {

struct HostServices {
  MachineProfile profile;
  std::unique_ptr<FileSystem> file_system;
  std::unique_ptr<Text> text;
};

HostServices* MakeHostServices() {
  auto* host = new HostServices;
  Status s = MachineProfile::FromEnvironment(&host->profile);
  if (!s.ok()) {
    std::fprintf(stderr, "tarvelle: machine profile: %s; using the default\n",
                 s.ToString().c_str());
    host->profile = MachineProfile::Default();
  }
  host->file_system = NewHostFileSystem(host->profile);
  host->text = Text::Create(host->profile.code_page, host->profile.locale);
  if (!host->text) {
    std::fprintf(stderr, "tarvelle: code page %d is not available; using 1252\n",
                 host->profile.code_page);
    host->text = Text::Create(1252, host->profile.locale);
  }
  return host;
}

HostServices& Services() {
  static HostServices* host = MakeHostServices();
  return *host;
}

}  // namespace

Text* Text::Host() { return Services().text.get(); }

Platform Platform::Host() {
  HostServices& host = Services();
  Platform p;
  p.file_system = host.file_system.get();
  p.clock = Clock::Host();
  p.text = host.text.get();
  p.memory = Memory::Host();
  p.profile = &host.profile;
  return p;
}

}  // namespace tarvelle::platform
