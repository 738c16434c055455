// The dialog framework in one include, for the dialogs' code: windows,
// controls, dialogs, property sheets, data exchange, the application object
// and its services, and drawing.
//
//   #include "framework/framework.h"
//   using namespace tarvelle::platform;
//   CPropertySheet sheet(79, this);
//   sheet.AddPage(&metering);
//   if (sheet.DoModal() == IDOK) ...
#ifndef TARVELLE_FRAMEWORK_FRAMEWORK_H_
#define TARVELLE_FRAMEWORK_FRAMEWORK_H_

#include "framework/framework_app.h"
#include "framework/framework_controls.h"
#include "framework/framework_ddx.h"
#include "framework/framework_dialog.h"
#include "framework/framework_sheet.h"
#include "framework/framework_window.h"
#include "ui/device_context.h"
#include "ui/ui_constants.h"
#include "ui/ui_types.h"

#endif  // TARVELLE_FRAMEWORK_FRAMEWORK_H_
