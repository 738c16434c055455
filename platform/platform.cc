#include "platform/platform.h"

#include <cstdio>
#include <memory>
#include <utility>

#include "platform/host_file_system.h"

namespace tarvelle::platform {

HostServices::HostServices(MachineProfile profile) : profile_(std::move(profile)) {
  file_system_ = NewHostFileSystem(profile_);
  text_ = Text::Create(profile_.code_page, profile_.locale);
  if (!text_) {
    std::fprintf(stderr, "tarvelle: code page %d is not available; using 1252\n",
                 profile_.code_page);
    text_ = Text::Create(1252, profile_.locale);
  }
}

HostServices::~HostServices() = default;

Platform HostServices::platform() const {
  Platform p;
  p.file_system = file_system_.get();
  p.clock = Clock::Host();
  p.text = text_.get();
  p.memory = Memory::Host();
  p.profile = &profile_;
  return p;
}

namespace {

HostServices& DefaultServices() {
  static HostServices* host = [] {
    MachineProfile profile;
    Status s = MachineProfile::FromEnvironment(&profile);
    if (!s.ok()) {
      std::fprintf(stderr, "tarvelle: machine profile: %s; using the default\n",
                   s.ToString().c_str());
      profile = MachineProfile::Default();
    }
    return new HostServices(std::move(profile));
  }();
  return *host;
}

}  // namespace

Text* Text::Host() { return DefaultServices().platform().text; }

Platform Platform::Host() { return DefaultServices().platform(); }

}  // namespace tarvelle::platform
