// Conversion of paths between the drive form of this workstation and the
// network form that every workstation can use.
//
// Network form: a path on a local drive is qualified with the client network
// name ("\\NET1\\C:\APPS\EDIT.EXE"); a path on a redirected drive becomes the
// redirection's network name and the rest ("\\SERVER\SYS:\APPS\EDIT.EXE").
// Local form undoes both, over an existing redirection or a new one made on a
// free drive letter:
//
//   std::string p = "\\\\SERVER\\SYS:APPS\\EDIT.EXE";
//   if (ToLocalForm(&p, "NET1", true)) ...  // "Z:APPS\EDIT.EXE" after redirecting Z:
//
// The switch "EnableMapping" of the installation file and of "TARVELL.INI"
// turns both conversions off; it is read once per library context.
#ifndef TARVELLE_INSTALL_PATH_MAPPING_H_
#define TARVELLE_INSTALL_PATH_MAPPING_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/library_context.h"

namespace tarvelle::install {

// The longest path the conversions produce, in bytes without the NUL.
inline constexpr size_t kMaxPath = 260;
// The longest network name a redirection may be made to.
inline constexpr size_t kMaxRedirectName = 127;

// Drive states, one byte per letter.
enum : uint8_t {
  kDriveInUse = 0,      // local, or seen with a redirection
  kDriveConnected = 1,  // redirected by this library
  kDriveFree = 0xFF,    // may receive a new redirection
};

// The library-wide state of the mapping, a state object of the library
// context.
struct MappingState {
  explicit MappingState(platform::LibraryContext& context);

  bool option_read = false;        // whether the switch has been read
  bool mapping_enabled = true;     // the switch
  std::array<uint8_t, 26> drives;  // A to Z: A to C in use, D to Z free at first
};

// Reads the switch into the state of the current context unless it was read
// already; returns whether the mapping is enabled.
bool MappingEnabled();

// True when path is network-qualified: two backslashes, a client network
// name, two backslashes and the rest. Stores the name and the rest.
bool SplitNetworkQualified(std::string_view path, std::string_view* name, std::string_view* rest);

// Converts *path to network form for client_network_name (null or empty:
// none; then a local drive path stays as it is). Returns true on success,
// also when nothing was changed (mapping off, no drive path, a remote drive
// without a redirection). Returns false, leaving *path unchanged, when the
// drive letter is not a letter or the result would be longer than
// max_length bytes.
bool ToNetworkForm(std::string* path, const char* client_network_name,
                   size_t max_length = kMaxPath);

// Converts *path to local form. A qualification for client_network_name (or
// any, when it is null or empty) is dropped; then, with the mapping on, a
// server path (two backslashes, server, volume, ":", directory; or the same
// after three backslashes) becomes a drive path over an existing
// redirection, or, when connect is true, over a new one on the highest free
// letter. Returns true on success or when there was nothing to convert.
// Returns false for a qualification of another client network, a server
// path without ":", no matching redirection without connect, no free
// letter, a refused redirection, a candidate network name over 127 bytes,
// or a result over max_length bytes; *path may then have lost its
// qualification already.
bool ToLocalForm(std::string* path, const char* client_network_name, bool connect,
                 size_t max_length = kMaxPath);

// The same over a NUL-terminated path in a buffer of capacity bytes
// (the NUL included), converted in place.
bool ToNetworkForm(char* path, size_t capacity, const char* client_network_name);
bool ToLocalForm(char* path, size_t capacity, const char* client_network_name, bool connect);

}  // namespace tarvelle::install

#endif  // TARVELLE_INSTALL_PATH_MAPPING_H_
