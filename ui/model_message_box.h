// Message boxes as windows of the dialog model.
//
// While a front end is attached, WindowSystem::MessageBox shows a box as a
// modal window of the model (kind kMessageBox in the snapshot): a static
// text, the buttons of its type numbered with their answers (IDOK, IDYES,
// ...), the default one from MB_DEFBUTTON1 to 3. Escape and the close box
// answer IDCANCEL when there is a Cancel button, IDOK when OK is the only
// one, and nothing otherwise. ModelMessageBoxes gives the platform's
// MessageBoxes interface the same behaviour, so that library code which
// shows boxes through the platform shows them in the model when the UI
// thread calls it with a front end attached:
//
//   ModelMessageBoxes boxes(nullptr, &stream_boxes);  // stream_boxes: otherwise
//   platform.message_boxes = &boxes;
#ifndef TARVELLE_UI_MODEL_MESSAGE_BOX_H_
#define TARVELLE_UI_MODEL_MESSAGE_BOX_H_

#include <string>

#include "platform/message_box.h"
#include "ui/window_system.h"

namespace tarvelle::platform {

class ModelMessageBoxes : public MessageBoxes {
 public:
  // ws and fallback are not owned; ws nullptr stands for the window system
  // of whichever UI thread calls. fallback shows boxes on threads other than
  // the UI thread and whenever no front end is attached.
  ModelMessageBoxes(WindowSystem* ws, MessageBoxes* fallback) : ws_(ws), fallback_(fallback) {}
  int Show(HWND owner, const std::string& text, const char* caption, unsigned type) override;

 private:
  WindowSystem* ws_;
  MessageBoxes* fallback_;
};

}  // namespace tarvelle::platform

#endif  // TARVELLE_UI_MODEL_MESSAGE_BOX_H_
