// GetGroups and PutGroups: deep copies of a group map through the groups
// section of the definition file, in the self-contained form that keeps the
// groups made by agent installation.
#include <tarvelle/file.h>
#include <tarvelle/license_data.h>

#include "database/definition_file.h"

namespace {

void CopyGroups(CMapStringToGroupInfo& from, CMapStringToGroupInfo& to) {
  CMemFile file(1024);
  tarvelle::database::WriteGroupsSection(file, from, true);
  file.SeekToBegin();
  // The reader empties the destination first; a failed write leaves it
  // with the groups that were written whole.
  tarvelle::database::ReadGroupsSection(file, to);
}

}  // namespace

void CLicenseData::GetGroups(CMapStringToGroupInfo& groups) { CopyGroups(Groups, groups); }

void CLicenseData::PutGroups(CMapStringToGroupInfo& groups) { CopyGroups(groups, Groups); }
