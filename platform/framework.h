// The dialog framework in one include, for the dialogs' code: windows,
// controls, dialogs, property sheets, data exchange, the application object
// and its services, and drawing.
//
//   #include "platform/framework.h"
//   using namespace tarvelle::platform;
//   CPropertySheet sheet(79, this);
//   sheet.AddPage(&metering);
//   if (sheet.DoModal() == IDOK) ...
#ifndef TARVELLE_PLATFORM_FRAMEWORK_H_
#define TARVELLE_PLATFORM_FRAMEWORK_H_

#include "platform/device_context.h"
#include "platform/framework_app.h"
#include "platform/framework_controls.h"
#include "platform/framework_ddx.h"
#include "platform/framework_dialog.h"
#include "platform/framework_sheet.h"
#include "platform/framework_window.h"
#include "platform/ui_constants.h"
#include "platform/ui_types.h"

#endif  // TARVELLE_PLATFORM_FRAMEWORK_H_
