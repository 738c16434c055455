#include "automation/license_edit_names.h"

namespace tarvelle::runtime {
namespace {

using platform::DISPID;

// Every member has one parameter entry, with the member's own identifier.
constexpr EditParamEntry kClientParam[] = {{"IUnknown", kDispClient}};
constexpr EditParamEntry kLocalNameParam[] = {{"LOCALNAME", kDispLocalName}};
constexpr EditParamEntry kTranslateParam[] = {{"License Object Script", kDispTranslate}};
constexpr EditParamEntry kVerifyVersionParam[] = {{"\"script version\"", kDispVerifyVersion}};
constexpr EditParamEntry kGetTargetFilesParam[] = {{"\"method, -data\"", kDispGetTargetFiles}};
constexpr EditParamEntry kGetBackupFilesParam[] = {{"\"method, -data\"", kDispGetBackupFiles}};
constexpr EditParamEntry kGetUndoScriptParam[] = {{"\"method, -data\"", kDispGetUndoScript}};
constexpr EditParamEntry kIsWorkstationOnlyParam[] = {
    {"\"method, -data\"", kDispIsWorkstationOnly}};
constexpr EditParamEntry kGetLicenseParam[] = {{"\"Exe|FileTime|User\"", kDispGetLicense}};
constexpr EditParamEntry kUpdateLicenseParam[] = {{"\"Exe|FileTime|User\"", kDispUpdateLicense}};
constexpr EditParamEntry kReleaseLicenseParam[] = {{"\"Exe|FileTime|User\"", kDispReleaseLicense}};
constexpr EditParamEntry kEventParam[] = {{"\"Type|Time|Exe|FileTime|User\"", kDispEvent}};
constexpr EditParamEntry kReadProductParam[] = {{"\"File\"", kDispReadProduct}};
constexpr EditParamEntry kWriteProductParam[] = {{"\"File\"", kDispWriteProduct}};
constexpr EditParamEntry kGetCurrentTimeParam[] = {{"\"\"", kDispGetCurrentTime}};

// Equal without regard to the case of A to Z only, as the table has always
// been searched.
bool SameName(const char* a, const char* b) {
  if (a == nullptr || b == nullptr) return false;
  for (;; ++a, ++b) {
    char x = *a, y = *b;
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
    if (x == '\0') return true;
  }
}

}  // namespace

const EditMemberEntry kEditNames[] = {
    {"CLIENT", kDispClient, kClientParam, 1},
    {"LOCALNAME", kDispLocalName, kLocalNameParam, 1},
    {"Translate", kDispTranslate, kTranslateParam, 1},
    {"VerifyVersion", kDispVerifyVersion, kVerifyVersionParam, 1},
    {"GetTargetFiles", kDispGetTargetFiles, kGetTargetFilesParam, 1},
    {"GetBackupFiles", kDispGetBackupFiles, kGetBackupFilesParam, 1},
    {"GetUndoScript", kDispGetUndoScript, kGetUndoScriptParam, 1},
    {"IsWorkstationOnly", kDispIsWorkstationOnly, kIsWorkstationOnlyParam, 1},
    {"GetLicense", kDispGetLicense, kGetLicenseParam, 1},
    {"UpdateLicense", kDispUpdateLicense, kUpdateLicenseParam, 1},
    {"ReleaseLicense", kDispReleaseLicense, kReleaseLicenseParam, 1},
    {"Event", kDispEvent, kEventParam, 1},
    {"ReadProduct", kDispReadProduct, kReadProductParam, 1},
    {"WriteProduct", kDispWriteProduct, kWriteProductParam, 1},
    {"GetCurrentTime", kDispGetCurrentTime, kGetCurrentTimeParam, 1},
};
const UINT kEditNameCount = sizeof kEditNames / sizeof kEditNames[0];

}  // namespace tarvelle::runtime

extern "C" tarvelle::platform::HRESULT SEditGetIDsOfNames(
    const tarvelle::runtime::EditMemberEntry* table, UINT entries,
    tarvelle::platform::OLECHAR** names, UINT count, tarvelle::platform::LCID,
    tarvelle::platform::DISPID* ids) {
  using namespace tarvelle::platform;
  using tarvelle::runtime::SameName;
  // Without a name there is nothing to resolve, and nothing is stored.
  if (count == 0 || names == nullptr || ids == nullptr || (table == nullptr && entries > 0)) {
    return E_INVALIDARG;
  }
  const tarvelle::runtime::EditMemberEntry* member = nullptr;
  for (UINT i = 0; i < entries && member == nullptr; ++i) {
    if (SameName(names[0], table[i].name)) member = &table[i];
  }
  if (member == nullptr) {
    for (UINT i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
    return DISP_E_UNKNOWNNAME;
  }
  HRESULT hr = S_OK;
  ids[0] = member->id;
  for (UINT i = 1; i < count; ++i) {
    ids[i] = DISPID_UNKNOWN;
    for (WORD p = 0; p < member->param_count; ++p) {
      if (SameName(names[i], member->params[p].name)) {
        ids[i] = member->params[p].id;
        break;
      }
    }
    if (ids[i] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
  }
  return hr;
}
