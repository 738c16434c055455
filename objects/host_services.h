// The host's services for one machine profile: the host file system with the
// profile's drives and redirections, text, messages, and the object layer's
// class registry and module table, bundled as a Platform.
#ifndef TARVELLE_OBJECTS_HOST_SERVICES_H_
#define TARVELLE_OBJECTS_HOST_SERVICES_H_

#include <memory>

#include "objects/class_registry.h"
#include "objects/modules.h"
#include "platform/platform.h"

namespace tarvelle::platform {

// The host's services set up for one machine profile, for a program that
// works on a profile of its own choosing (the host default reads
// TARVELLE_MACHINE). Platforms taken from it are valid while it lives.
class HostServices {
 public:
  explicit HostServices(MachineProfile profile);
  HostServices(const HostServices&) = delete;
  HostServices& operator=(const HostServices&) = delete;
  ~HostServices();

  Platform platform() const;
  const MachineProfile& profile() const { return profile_; }

 private:
  MachineProfile profile_;
  std::unique_ptr<Redirector> redirector_;
  std::unique_ptr<FileSystem> host_file_system_;  // drives and shares of the profile
  std::unique_ptr<FileSystem> file_system_;       // the above with the redirected drives
  std::unique_ptr<MessageBoxes> message_boxes_;
  std::unique_ptr<Text> text_;
  std::unique_ptr<ClassRegistry> classes_;
  std::unique_ptr<WindowMessages> messages_;
  std::unique_ptr<GlobalBlocks> global_blocks_;
};

}  // namespace tarvelle::platform

#endif  // TARVELLE_OBJECTS_HOST_SERVICES_H_
