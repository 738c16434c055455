// The services of the host that the library uses, in one bundle.
//
// The library never reaches the host but through the Platform it was given.
// Host() is the real machine; tests assemble one from memory and
// fault-injecting implementations.
#ifndef TARVELLE_PLATFORM_PLATFORM_H_
#define TARVELLE_PLATFORM_PLATFORM_H_

#include <memory>

#include "platform/clock.h"
#include "platform/cursor.h"
#include "platform/file_system.h"
#include "platform/global_blocks.h"
#include "platform/machine_profile.h"
#include "platform/memory.h"
#include "platform/message_box.h"
#include "platform/redirector.h"
#include "platform/text.h"
#include "platform/window_messages.h"

namespace tarvelle::platform {

// Services of the object layer, which the bundle carries for it.
class ClassRegistry;
class Modules;

struct Platform {
  FileSystem* file_system = nullptr;        // files over DOS paths
  Clock* clock = nullptr;                   // time and local time
  Text* text = nullptr;                     // case mapping and collation
  Memory* memory = nullptr;                 // global memory blocks
  const MachineProfile* profile = nullptr;  // directories and environment
  Redirector* redirector = nullptr;         // network drives and shares
  MessageBoxes* message_boxes = nullptr;    // modal messages to the user
  Modules* modules = nullptr;               // modules loaded by name
  ClassRegistry* classes = nullptr;         // classes of the object services
  WindowMessages* messages = nullptr;       // registered messages and broadcasts
  GlobalBlocks* global_blocks = nullptr;    // blocks reached by 16-bit handles
  Cursor* cursor = nullptr;                 // the pointer's shape; null: none shown

  // The host's services, set up from the machine profile on first use; they
  // are assembled with the object layer's (objects/host_services.cc). A
  // profile that cannot be read leaves the default profile in place, and the
  // reason goes to the reporter set with SetHostSetupReporter. The library
  // creates no directory: a drive of the default profile that does not exist
  // makes the opens below it fail.
  static Platform Host();
};

// Receives, once, what went wrong while the host's services were set up (an
// unreadable machine profile, a code page that is not available), so that a
// program can say it; the library itself prints nothing. Set it before the
// first use of the library; without one the reasons are dropped.
void SetHostSetupReporter(void (*reporter)(const Status& problem));

}  // namespace tarvelle::platform

#endif  // TARVELLE_PLATFORM_PLATFORM_H_
