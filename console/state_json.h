// The state of the model as the page reads it, written straight into the
// reply's text. Handles become numbers; recorded drawing operations keep
// their kind, rectangles and colours (#rrggbb), and block transfers carry
// their source pixels. Texts of the model, in the code page code_page,
// become UTF-8. An object's members come in the order of their names.
#ifndef TARVELLE_CONSOLE_STATE_JSON_H_
#define TARVELLE_CONSOLE_STATE_JSON_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "ui/ui_snapshot.h"

namespace tarvelle::platform {

// What the state carries besides the snapshot: "usage": {"opened": N,
// "version": V}, when not 0 "number": N (the server's number of the state,
// see console/web_server.h) and, when not empty, "version": "..." (the long
// poll's).
struct StateExtras {
  int usage_version = 0;
  int usage_opened = 0;
  uint64_t number = 0;
  std::string_view version;
};

// The names of kinds as the page reads them.
const char* ControlKindToken(ControlKind kind);
const char* WindowKindToken(WindowKind kind);
const char* OpKindToken(DrawOp::Kind kind);

// A block transfer's or pattern's pixels as the page draws them: rrggbb for
// each pixel of its rectangle, row by row, after the op on a surface of the
// window colour; empty when the rectangle is empty or over 512 by 512.
std::string OpPixels(const DrawOp& op, COLORREF window);

// Appends the state to *out.
void AppendStateJson(const UiSnapshot& s, int code_page, const StateExtras& extras,
                     std::string* out);

// Appends the state as what changed since base, a state the reader has:
// the same object but that each window of base that is unchanged (the same
// handle, equal in every part) is the number of its place in base's
// windows, and a window that base has otherwise carries "same_as", its
// place there, and has each control unchanged at the same place as that
// place's number. With another dialog colour than base's, the whole state.
void AppendStateChanges(const UiSnapshot& s, const UiSnapshot& base, int code_page,
                        const StateExtras& extras, std::string* out);

}  // namespace tarvelle::platform

#endif  // TARVELLE_CONSOLE_STATE_JSON_H_
