#include "objects/host_services.h"

#include <cstdio>
#include <memory>
#include <string>
#include <utility>

#include "platform/host_file_system.h"

namespace tarvelle::platform {

namespace {

void (*g_setup_reporter)(const Status&) = nullptr;

void ReportSetup(const Status& problem) {
  if (g_setup_reporter != nullptr) g_setup_reporter(problem);
}

}  // namespace

void SetHostSetupReporter(void (*reporter)(const Status& problem)) { g_setup_reporter = reporter; }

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
    ReportSetup(Status::NotFound("code page " + std::to_string(profile_.code_page) +
                                 " is not available; using 1252"));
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
      ReportSetup(
          Status::InvalidArgument("machine profile: " + s.ToString() + "; using the default"));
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
