#include "support/network_helpers.h"

namespace tarvelle::testing {

std::string U16(unsigned v) {
  return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8 & 0xFF)};
}
std::string U32(uint32_t v) { return U16(v & 0xFFFF) + U16(v >> 16); }
std::string Text(const std::string& s) { return U16(static_cast<unsigned>(s.size())) + s; }

std::string MeterRecord(const std::string& path, int32_t file_date, int32_t end, int32_t state,
                        uint8_t packed, uint32_t count) {
  std::string r = U16(24 + (path.empty() ? 0 : static_cast<unsigned>(path.size()) + 1));
  r += U32(static_cast<uint32_t>(file_date)) + U32(static_cast<uint32_t>(end)) + U32(600) + U32(0) +
       U32(0) + U32(static_cast<uint32_t>(state));
  if (!path.empty()) r += path + std::string(1, '\0');
  r += U32(count) + U32(count) + std::string(1, '\x01');
  r += std::string((count + 7) / 8, '\0');
  r[r.size() - (count + 7) / 8] = static_cast<char>(packed);
  return r;
}

std::string MainProduct(const std::string& d, const std::string& vendor,
                        const std::string& file_name, const std::vector<std::string>& meter_keys) {
  std::string b = Text(d);
  b += U16(static_cast<unsigned>(d.size() + vendor.size() + file_name.size()) + 26);
  b += Text(d) + Text("") + Text(vendor) + Text(file_name);
  b += U32(0) + U32(0x7FFFFFFF) + U32(0) + U32(0) + U16(7);
  b += U16(static_cast<unsigned>(meter_keys.size()));
  for (const std::string& k : meter_keys) b += Text(k) + U32(0);
  b += U16(0) + U16(0);  // no meter data, no summary meter
  return b;
}

FixtureNetwork::FixtureNetwork(TestPlatform& t) : tp(t), now(t.clock.Now()) {
  WriteFileAt(tp, kIni,
              "[Network]\r\nClientNetworkName=NET1\r\n[Tarvelle]\r\nProductDir=F:\\TARVELLE\r\n");
  WriteFileAt(tp, kPdt, Definitions());
  AddAgent(kComputers, "PC-7", "PC-7");
  AddAgent(kUsers, "_ANN", "ANN");
  std::string ann = std::string(kUsers) + "\\_ANN";
  WriteFileAt(tp, ann + "\\WSAGENT.MET",
              U32(static_cast<uint32_t>(now - 86400)) +
                  MeterRecord("F:\\APPS\\EDIT.EXE", 0x2F000000, now, 1, 0x01, 144));
  WriteFileAt(tp, ann + "\\WSAGENT.CRF", "F0000|PC-7|\r\n");
}

std::string FixtureNetwork::Definitions() {
  std::string b = U16(6) + U32(0x0008) + U16(7);  // global options
  b += U16(0) + U16(0);                           // no names in this form
  b += U16(1) + Text("#STAFF") + U16(11) + Text("STAFF") + U32(0) + U16(0);
  b += U16(1) + MainProduct("Editor", "ACME", "EDIT.EXE", {"#STAFF", "#GONE", "_OLD"});
  return b;
}

void FixtureNetwork::AddAgent(const std::string& dir, const std::string& network,
                              const std::string& node) {
  WriteFileAt(tp, dir + "\\" + network + "\\WSAGENT.INI",
              "[Control]\r\nInstallDir=" + dir + "\r\nInstallName=SALES\r\nNodeName=" + node +
                  "\r\nNetworkName=" + network + "\r\n");
}

}  // namespace tarvelle::testing
