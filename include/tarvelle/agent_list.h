// GETNAMEHDR, the installation record of a workstation agent: the names
// under which it was installed and the directory of its files, as the agent
// lists hold them and CLicenseData::AddInstallGroup takes them.
//
//   GETNAMEHDR rec = {};
//   std::strcpy(rec.szNetworkName, "_ANN");       // "_": a user agent
//   std::strcpy(rec.szInstallDir, "\\\\NET1\\\\F:\\TARVELLE\\WSAGENT\\WINUSER\\");
#ifndef TARVELLE_AGENT_LIST_H_
#define TARVELLE_AGENT_LIST_H_

#include <tarvelle/types.h>

#pragma pack(push, 1)
// Byte-packed; every text is zero-terminated within its field.
struct GETNAMEHDR {
  char szNetworkName[9];   // network name, at most 8 bytes; "_" first for user agents
  char szNodeName[32];     // node name, at most 31 bytes
  char szInstallName[65];  // installation name, at most 64 bytes
  char szInstallDir[261];  // installation directory, at most 260 bytes
  WORD wReserved;          // neither read nor written by the library
  WORD wAgentKind;         // non-zero: a Windows agent (found in WSAGENT\WINUSER or
                           // \WINAGENT); 0: another kind
};
#pragma pack(pop)

static_assert(sizeof(GETNAMEHDR) == 371, "GETNAMEHDR is byte-packed");

#endif  // TARVELLE_AGENT_LIST_H_
