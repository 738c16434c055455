// The workstation agent's side of WSAGENT.CRF: a line "time|name|" each time
// the other name of an agent changes (the computer of a user agent, the user
// of a computer agent), appended whole under an exclusive lock from the
// file's end.
//
//   Status s = NoteOtherName("F:\\TARVELLE\\WSAGENT\\WINUSER\\_ANN", "PC7", now, &written);
#ifndef TARVELLE_WORKSTATION_WORKSTATION_AGENT_CROSS_REF_H_
#define TARVELLE_WORKSTATION_WORKSTATION_AGENT_CROSS_REF_H_

#include <string>

#include <tarvelle/types.h>

#include "platform/status.h"

namespace tarvelle::metering {

// The line for name at time t: the time in upper-case hexadecimal, eight
// digits, "|", the name with "|" and control bytes made "_" and cut so that
// the line stays within the reader's 255 characters, "|", CR LF.
std::string CrossRefLine(LONG t, const std::string& name);

// Appends CrossRefLine(t, name) to agent_dir\WSAGENT.CRF (created when
// missing) unless the file's name at t (CName::CrossRef) is that name
// already; a line cut short at the end of the file is ended first, so that
// the new line stands on its own. Stores in *written (may be null) whether a
// line was added. On failure returns non-OK and nothing was added.
platform::Status NoteOtherName(const std::string& agent_dir, const std::string& name, LONG t,
                               bool* written);

}  // namespace tarvelle::metering

#endif  // TARVELLE_WORKSTATION_WORKSTATION_AGENT_CROSS_REF_H_
