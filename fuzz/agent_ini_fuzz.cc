// Feeds arbitrary bytes to the agents' INI reader as a "WSAGENT.INI". The
// first byte picks the size of the output buffer (1 to 256) and the key; the
// rest is the file. Checks: the value agrees with a plain reading of the
// whole text in pieces of at most 4,095 bytes (which the reader does
// streaming, in blocks), the output ends within its buffer, and the
// installation record read and normalised from the same file has every
// text within its field, no "|" or control byte, no "," in the node and
// installation names, and a message box exactly when it was refused.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include <tarvelle/agent_list.h>

#include "fuzz/fuzz_support.h"
#include "install/agent_list.h"
#include "install/path_mapping.h"
#include "platform/file_system.h"

namespace {

namespace platform = tarvelle::platform;
using tarvelle::fuzzing::Check;
using tarvelle::fuzzing::MemoryFilesContext;
using tarvelle::install::MappingState;
using tarvelle::install::NormalizeRecord;
using tarvelle::install::ReadAgentIniValue;
using tarvelle::install::ReadInstallationRecord;
using tarvelle::install::RecordResult;

constexpr char kPath[] = "F:\\TARVELLE\\WSAGENT\\WINUSER\\_ANN\\WSAGENT.INI";
constexpr const char* kKeys[] = {"InstallDir", "InstallName", "NodeName", "NetworkName"};

// Drives C: and F: with the agent's directory on F:, and a share to map.
MemoryFilesContext& Context() {
  static MemoryFilesContext* fuzz = [] {
    auto* c = new MemoryFilesContext("CF", true);
    for (const char* d : {"F:\\TARVELLE", "F:\\TARVELLE\\WSAGENT", "F:\\TARVELLE\\WSAGENT\\WINUSER",
                          "F:\\TARVELLE\\WSAGENT\\WINUSER\\_ANN"}) {
      c->fs.MakeDirectory(d);
    }
    c->fs.AddShare("\\\\SERVER\\SYS");
    c->redirector.AddShare("\\\\SERVER\\SYS");
    c->profile.environment["COMSPEC"] = "C:\\COMMAND.COM";
    return c;
  }();
  return *fuzz;
}

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

std::string Squeeze(std::string_view line) {
  std::string out;
  for (char c : line.substr(0, line.find('\0'))) {
    auto u = static_cast<unsigned char>(c);
    if (u >= 0x21 && u <= 0x7E) out.push_back(Upper(c));
  }
  return out;
}

// The value by a reading of the whole text: CR LF (and a CR at the end)
// become LF, then pieces of at most 4,095 bytes through each LF.
bool Reference(std::string text, const std::string& key, std::string* value) {
  std::string t;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] == '\n')) continue;
    t.push_back(text[i]);
  }
  size_t p = 0;
  auto next = [&](std::string_view* piece) {
    if (p >= t.size()) return false;
    size_t lf = t.find('\n', p);
    size_t end = lf == std::string::npos ? t.size() : lf + 1;
    if (end - p > 4095) end = p + 4095;
    *piece = std::string_view(t).substr(p, end - p);
    p = end;
    return true;
  };
  std::string_view piece;
  for (;;) {
    if (!next(&piece)) return false;
    if (Squeeze(piece) == "[CONTROL]") break;
  }
  std::string wanted;
  for (char c : key) wanted.push_back(Upper(c));
  wanted += "=";
  while (next(&piece)) {
    std::string s = Squeeze(piece);
    if (!s.empty() && s[0] == '[') break;
    if (s.compare(0, wanted.size(), wanted) != 0) continue;
    std::string_view raw = piece.substr(0, piece.find('\0'));
    raw = raw.substr(0, raw.find_first_of("\n\x1a"));
    size_t eq = raw.find('=');
    *value = eq == std::string_view::npos ? "" : std::string(raw.substr(eq + 1));
    return true;
  }
  return true;
}

template <size_t N>
void CheckText(const char (&field)[N], bool no_comma) {
  size_t n = strnlen(field, N);
  Check(n < N);
  for (size_t i = 0; i < n; ++i) {
    auto u = static_cast<unsigned char>(field[i]);
    Check(field[i] != '|' && u >= 0x20 && u != 0x7F);
    Check(!no_comma || field[i] != ',');
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  MemoryFilesContext& ctx = Context();
  const size_t out_size = (data[0] & 0x3F) * 4 + 1;  // 1 to 253
  const std::string key = kKeys[data[0] >> 6];
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  std::unique_ptr<platform::File> f;
  Check(ctx.fs.Open(kPath, platform::OpenOptions::CreateWrite(), &f).ok());
  Check(f->Write(text.data(), text.size()).ok());
  Check(f->Close().ok());

  std::string out(out_size + 8, '#');
  bool ok = ReadAgentIniValue(kPath, "Control", key.c_str(), "dflt", out.data(), out_size);
  size_t n = strnlen(out.data(), out_size);
  Check(n < out_size);
  std::string got = out.substr(0, n);
  std::string expected = "dflt";
  bool expected_ok = Reference(text, key, &expected);
  Check(ok == expected_ok);
  expected = expected.substr(0, strnlen(expected.c_str(), expected.size()));
  Check(got == expected.substr(0, out_size - 1));

  ctx.boxes.clear();
  GETNAMEHDR rec = {};
  rec.wAgentKind = data[0] & 1;
  RecordResult r = ReadInstallationRecord(kPath, &rec);
  Check(r != RecordResult::kNoFile);
  Check((r == RecordResult::kFailed) == (ctx.boxes.boxes().size() == 1));
  if (r == RecordResult::kOk) {
    NormalizeRecord("F:\\TARVELLE\\WSAGENT\\WINUSER\\", "NET1", &rec);
    CheckText(rec.szNetworkName, true);
    CheckText(rec.szNodeName, true);
    CheckText(rec.szInstallName, true);
    CheckText(rec.szInstallDir, false);
    Check(rec.szNodeName[0] != '\0' && rec.szNetworkName[0] != '\0');
    Check(rec.szInstallDir[0] != '\0' && rec.szInstallName[0] != '\0');
  }
  // Redirections the mapping test made are undone, so that every input
  // starts from the same drives.
  for (char c = 'D'; c <= 'Z'; ++c) ctx.redirector.CancelRedirection(std::string(1, c) + ":");
  MappingState& state = ctx.context.Get<MappingState>();
  state.drives = MappingState(ctx.context).drives;
  ctx.redirector.clear_calls();
  ctx.boxes.clear();
  return 0;
}
