// The help file on disk: read, bounded, into topics by context number.
//
//   HelpFile help;
//   Status s = ReadHelpFile(fs, "C:\\TARVELLE\\TARVELL.HLP", &help);
//   if (s.ok() && help.Find(0x20000 + 5001)) ...
#ifndef TARVELLE_UI_HELP_FILE_H_
#define TARVELLE_UI_HELP_FILE_H_

#include <string>

#include "platform/file_system.h"
#include "platform/status.h"
#include "ui/resource_format.h"

namespace tarvelle::platform {

// Reads the help file at path (a DOS path) through fs into *out. Files over
// kMaxHelpText bytes are refused without reading them whole. On failure
// returns the file system's status or InvalidArgument for a malformed file,
// and leaves *out empty.
Status ReadHelpFile(FileSystem* fs, const std::string& path, HelpFile* out);

}  // namespace tarvelle::platform

#endif  // TARVELLE_UI_HELP_FILE_H_
