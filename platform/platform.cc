#include "platform/platform.h"

#include <cstdio>
#include <memory>
#include <utility>

#include "platform/host_file_system.h"
#include "platform/host_files.h"

namespace tarvelle::platform {

HostServices::HostServices(MachineProfile profile) : profile_(std::move(profile)) {
  // Drive redirections, those of the profile and those made later, are the
  // redirector's alone; the file system resolves them through it.
  redirector_ = NewHostRedirector(profile_);
  MachineProfile shares_only = profile_;
  shares_only.redirected.clear();
  host_file_system_ = NewHostFileSystem(shares_only);
  file_system_ = std::make_unique<RedirectedFileSystem>(host_file_system_.get(), redirector_.get());
  message_boxes_ = std::make_unique<StreamMessageBoxes>(stderr);
  text_ = Text::Create(profile_.code_page, profile_.locale);
  if (!text_) {
    std::fprintf(stderr, "tarvelle: code page %d is not available; using 1252\n",
                 profile_.code_page);
    text_ = Text::Create(1252, profile_.locale);
  }
  classes_ = NewHostClassRegistry(profile_.class_registry);
  messages_ = std::make_unique<WindowMessages>();
  global_blocks_ = std::make_unique<GlobalBlocks>(Memory::Host());
}

HostServices::~HostServices() = default;

Platform HostServices::platform() const {
  Platform p;
  p.file_system = file_system_.get();
  p.clock = Clock::Host();
  p.text = text_.get();
  p.memory = Memory::Host();
  p.profile = &profile_;
  p.redirector = redirector_.get();
  p.message_boxes = message_boxes_.get();
  p.modules = Modules::Builtin();
  p.classes = classes_.get();
  p.messages = messages_.get();
  p.global_blocks = global_blocks_.get();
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
    // The embedded default's drive C lives under the user's data directory,
    // which a new user does not have yet.
    if (profile.source.empty()) {
      for (const auto& [letter, dir] : profile.drives) MakeHostDirectories(dir);
    }
    return new HostServices(std::move(profile));
  }();
  return *host;
}

}  // namespace

Text* Text::Host() { return DefaultServices().platform().text; }

Platform Platform::Host() { return DefaultServices().platform(); }

}  // namespace tarvelle::platform
