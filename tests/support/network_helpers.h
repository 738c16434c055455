// A small fixture network for the tests of loading, saving and the shared
// instances: the configuration file, a hand-built main definition file, and
// a user agent and a computer agent with their installation files, written
// into the test platform's memory file system.
//
//   TestPlatform tp;
//   FixtureNetwork net(tp);              // F:\TARVELLE, agents _ANN and PC-7
//   CLicenseData db;
//   db.Load(nullptr);
#ifndef TARVELLE_TESTS_SUPPORT_NETWORK_HELPERS_H_
#define TARVELLE_TESTS_SUPPORT_NETWORK_HELPERS_H_

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <tarvelle/license_data.h>

#include "support/test_platform.h"

namespace tarvelle::testing {

// Little-endian pieces of the definition and meter files.
std::string U16(unsigned v);
std::string U32(uint32_t v);
std::string Text(const std::string& s);  // a 16-bit counted text

// A stored meter record of count one-bit 600-second slots ending at end,
// the newest slots' bits in packed (bit 0: slot 0, the newest).
std::string MeterRecord(const std::string& path, int32_t file_date, int32_t end, int32_t state,
                        uint8_t packed, uint32_t count = 6);

// A product entry of the main-database form: key and description d, vendor
// and file name, and the meter keys (each with state 0).
std::string MainProduct(const std::string& d, const std::string& vendor,
                        const std::string& file_name, const std::vector<std::string>& meter_keys);

struct FixtureNetwork {
  static constexpr const char* kProductDir = "F:\\TARVELLE";
  static constexpr const char* kPdt = "F:\\TARVELLE\\TARVELL.PDT";
  static constexpr const char* kIni = "C:\\WINDOWS\\TARVELL.INI";
  static constexpr const char* kUsers = "F:\\TARVELLE\\WSAGENT\\WINUSER";
  static constexpr const char* kComputers = "F:\\TARVELLE\\WSAGENT\\WINAGENT";

  // Writes TARVELL.INI (NET1, F:\TARVELLE), the definition file of
  // Definitions(), the computer agent PC-7 and the user agent _ANN, whose
  // meter file holds one record of F:\APPS\EDIT.EXE (a day of 600-second
  // slots) used in the newest slot before now, and whose cross-reference
  // file names PC-7.
  explicit FixtureNetwork(TestPlatform& tp);

  // The main-database form with the group STAFF and the product Editor
  // (EDIT.EXE, vendor ACME) with the meter keys "#STAFF" (its group exists),
  // "#GONE" (no such group) and "_OLD" (a name without meter data).
  static std::string Definitions();

  // Adds an agent directory below dir (kUsers or kComputers) with its
  // installation file naming dir as the installation directory.
  void AddAgent(const std::string& dir, const std::string& network, const std::string& node);

  TestPlatform& tp;
  int32_t now;  // the platform's time when the network was made
};

// The keys of a map, sorted.
template <class T>
std::vector<std::string> KeysOf(const CTypedStringMap<T>& map) {
  std::vector<std::string> keys;
  for (POSITION pos = map.GetStartPosition(); pos != nullptr;) {
    CStringDll key;
    T* value = nullptr;
    map.GetNextAssoc(pos, key, value);
    keys.emplace_back(static_cast<LPCSTR>(key));
  }
  std::sort(keys.begin(), keys.end());
  return keys;
}

}  // namespace tarvelle::testing

#endif  // TARVELLE_TESTS_SUPPORT_NETWORK_HELPERS_H_
