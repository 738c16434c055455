// CLicenseData::EditGlobal: the global options sheet, the Event Logging and
// Groups pages, as an editor run for the caller's window.
#include <tarvelle/license_data.h>

#include "dialogs/editor_run.h"
#include "dialogs/event_logging_page.h"
#include "dialogs/groups_page.h"
#include "dialogs/tab_dialog.h"
#include "resources/resource_ids.h"

void CLicenseData::EditGlobal(HWND parent) {
  using namespace tarvelle::dialogs;
  EditorRun run(*this, &CLicenseData::GlobalEditor, parent);
  if (run.FocusedOpenEditor()) return;
  run.RefreshIfPeerListNewer();
  CTabDialog sheet(tarvelle::resources::kGlobalOptionsCaption, run.owner(), 0);
  CEventLoggingPage events(this);
  CGroupsPage groups(this);
  sheet.AddPage(&events);
  sheet.AddPage(&groups);
  if (run.Run(sheet) != tarvelle::platform::IDOK) return;
  events.WriteBack();
  groups.WriteBack();
  Save(Name);
}
