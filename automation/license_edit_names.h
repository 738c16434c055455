// The names table of the automation object and the name resolution over it.
//
// The object has no type description: the engine asks for the identifier of
// a member by name, together with the names of the member's parameters, and
// the answer comes from one fixed table. Names compare without regard to the
// case of the letters A to Z; the double-quote characters inside some
// parameter names are part of the names.
//
//   OLECHAR* names[] = {name, param};   // "VerifyVersion", "\"script version\""
//   DISPID ids[2];
//   SEditGetIDsOfNames(kEditNames, kEditNameCount, names, 2, 0, ids);  // 5, 5
#ifndef TARVELLE_AUTOMATION_LICENSE_EDIT_NAMES_H_
#define TARVELLE_AUTOMATION_LICENSE_EDIT_NAMES_H_

#include <tarvelle/types.h>

#include "objects/com.h"

namespace tarvelle::runtime {

// The dispatch identifiers of the members.
inline constexpr platform::DISPID kDispClient = 0;
inline constexpr platform::DISPID kDispLocalName = 2;
inline constexpr platform::DISPID kDispTranslate = 4;
inline constexpr platform::DISPID kDispVerifyVersion = 5;
inline constexpr platform::DISPID kDispGetTargetFiles = 6;
inline constexpr platform::DISPID kDispGetBackupFiles = 7;
inline constexpr platform::DISPID kDispGetUndoScript = 8;
inline constexpr platform::DISPID kDispIsWorkstationOnly = 9;
inline constexpr platform::DISPID kDispGetLicense = 10;
inline constexpr platform::DISPID kDispUpdateLicense = 12;
inline constexpr platform::DISPID kDispReleaseLicense = 13;
inline constexpr platform::DISPID kDispEvent = 14;
inline constexpr platform::DISPID kDispReadProduct = 15;
inline constexpr platform::DISPID kDispWriteProduct = 16;
inline constexpr platform::DISPID kDispGetCurrentTime = 17;

#pragma pack(push, 1)
// A parameter of a member.
struct EditParamEntry {
  const char* name;     // parameter name
  platform::DISPID id;  // its identifier
};
// A member with its parameter table.
struct EditMemberEntry {
  const char* name;              // member name
  platform::DISPID id;           // its identifier
  const EditParamEntry* params;  // param_count entries
  WORD param_count;
};
#pragma pack(pop)

// The members of the automation object, in table order.
extern const EditMemberEntry kEditNames[];
extern const UINT kEditNameCount;

}  // namespace tarvelle::runtime

// Resolves names[0] as a member of table (entries members, searched in
// order) and names[1..count) as parameters of that member, storing one
// identifier per name in ids. A name that is not found gets DISPID_UNKNOWN
// (-1); an unknown member name gives -1 for every name. Returns S_OK when
// all were found, DISP_E_UNKNOWNNAME otherwise, and E_INVALIDARG, storing
// nothing, for zero names or a null names, ids or table. A null name is
// found nowhere. The locale is not used.
extern "C" TARVELLE_EXPORT tarvelle::platform::HRESULT SEditGetIDsOfNames(
    const tarvelle::runtime::EditMemberEntry* table, UINT entries,
    tarvelle::platform::OLECHAR** names, UINT count, tarvelle::platform::LCID lcid,
    tarvelle::platform::DISPID* ids);

#endif  // TARVELLE_AUTOMATION_LICENSE_EDIT_NAMES_H_
