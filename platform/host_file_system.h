// The host's file system: DOS paths over the directories of the machine
// profile.
#ifndef TARVELLE_PLATFORM_HOST_FILE_SYSTEM_H_
#define TARVELLE_PLATFORM_HOST_FILE_SYSTEM_H_

#include <memory>

#include "platform/file_system.h"
#include "platform/machine_profile.h"

namespace tarvelle::platform {

// A file system whose drive letters and shares are the host directories that
// profile names; relative paths resolve against its current directory. Each
// path component matches an existing host name without regard to case; new
// names are created as given. Sharing modes hold between all opens of the
// process. Opens never wait (O_NONBLOCK until the file is known to be
// regular); with no_follow they go through no symbolic link below the drive
// or share root (openat2 with RESOLVE_NO_SYMLINKS, else one component at a
// time). Delete removes a symbolic link itself, never its target. The
// profile's redirected drives are not resolved here: that is the
// redirector's (RedirectedFileSystem in platform/redirector.h).
std::unique_ptr<FileSystem> NewHostFileSystem(const MachineProfile& profile);

}  // namespace tarvelle::platform

#endif  // TARVELLE_PLATFORM_HOST_FILE_SYSTEM_H_
