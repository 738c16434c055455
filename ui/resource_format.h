// The resource text format: dialog templates, the string table and bitmaps,
// and the help file, which uses the same lines and tokens. resources/README.md
// describes the format with examples.
//
//   ResourceSet set;
//   Status s = ParseResources(text, "dialogs.txt", &set);
//   const DialogTemplate& d = set.dialogs.at(5013);
//   d.controls[1].id;   // 1089
#ifndef TARVELLE_UI_RESOURCE_FORMAT_H_
#define TARVELLE_UI_RESOURCE_FORMAT_H_

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <tarvelle/types.h>

#include "platform/status.h"
#include "ui/ui_types.h"

namespace tarvelle::platform {

// One control of a dialog template.
struct ControlTemplate {
  int id = -1;             // control number; -1 for none
  std::string class_name;  // BUTTON, EDIT, STATIC, LISTBOX or COMBOBOX (upper case)
  std::string text;        // initial text
  DWORD style = 0;         // window and control style bits
  int x = 0, y = 0;        // position in dialog units
  int cx = 0, cy = 0;      // size in dialog units
};

// A dialog template: the dialog's frame and its controls in tab order.
struct DialogTemplate {
  int id = 0;           // resource number
  std::string caption;  // title bar text; a property page's tab caption
  DWORD style = 0;      // window and dialog style bits
  int x = 0, y = 0;     // position in dialog units (relative to the owner)
  int cx = 0, cy = 0;   // client size in dialog units
  int font_points = 8;  // font size in points
  std::string font_face = "MS Sans Serif";
  std::vector<ControlTemplate> controls;
};

// A bitmap with its pixels, top row first, as colours.
struct BitmapResource {
  int id = 0;
  int width = 0;
  int height = 0;
  int colours = 16;              // colours of the palette the pixels came from
  std::vector<COLORREF> pixels;  // width * height, row by row
};

// One topic of a help file.
struct HelpTopic {
  DWORD context = 0;  // context number (0x20000 + a dialog's number)
  std::string title;
  std::vector<std::string> paragraphs;  // the topic's text
};

// A help file: its title and topics by context number.
struct HelpFile {
  std::string title;
  std::map<DWORD, HelpTopic> topics;
  // The topic of context, or nullptr.
  const HelpTopic* Find(DWORD context) const;
};

// What a resource text defines. Numbers are unique per kind.
struct ResourceSet {
  std::map<int, DialogTemplate> dialogs;
  std::map<UINT, std::string> strings;
  std::map<int, BitmapResource> bitmaps;
};

// Limits of both readers; longer input is refused.
inline constexpr size_t kMaxResourceText = 4 << 20;  // bytes of one file
inline constexpr size_t kMaxHelpText = 1 << 20;      // bytes of one help file
inline constexpr size_t kMaxResourceLine = 8192;     // bytes of one line
inline constexpr int kMaxBitmapSide = 1024;          // pixels
inline constexpr size_t kMaxHelpTopics = 4096;

// Parses a resource text and adds what it defines to *set. name labels
// messages ("dialogs.txt:12: ..."). On failure returns InvalidArgument with
// the line and reason; *set then holds what was added before the bad line.
Status ParseResources(std::string_view text, const std::string& name, ResourceSet* set);

// Parses a help file's text (it must begin with a "help" line) into *out,
// which is cleared first. On failure returns InvalidArgument and leaves *out
// empty. Never reads past text; refuses texts over kMaxHelpText.
Status ParseHelpFile(std::string_view text, const std::string& name, HelpFile* out);

// The value of a style name ("WS_TABSTOP", "LBS_SORT"), as the format
// accepts it. Returns false for an unknown name.
bool LookupStyleName(std::string_view name, DWORD* value);

}  // namespace tarvelle::platform

#endif  // TARVELLE_UI_RESOURCE_FORMAT_H_
