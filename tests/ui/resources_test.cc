// The library's own resources: the administration dialogs' templates, the
// string table, the list pictures and the help file, checked against what the
// dialogs are described to hold, and opened in the dialog model.
#include <cctype>
#include <set>
#include <string>
#include <vector>

#include "events/event_strings.h"
#include "install/install_strings.h"
#include "resources/resource_ids.h"
#include "support/dialog_test_helpers.h"
#include "ui/help_file.h"
#include "ui/resources.h"
#include "ui/ui_constants.h"

namespace tarvelle::testing {
namespace {

using namespace platform;

struct ControlRow {
  int id;
  const char* class_name;
  const char* text;
  int x, y, cx, cy;
  DWORD style;  // bits the control must have; its kind bits must be exactly these
};

struct DialogRow {
  int id;
  const char* caption;  // nullptr: free wording, but not empty
  bool page;            // a property page (WS_CHILD), else a popup with a caption
  int x, y;             // -1: not given
  int cx, cy;
  std::vector<ControlRow> controls;  // every control, in tab order
};

constexpr DWORD kEdit = WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL;
constexpr DWORD kPush = BS_PUSHBUTTON | WS_TABSTOP;
constexpr DWORD kDefault = BS_DEFPUSHBUTTON | WS_TABSTOP;
constexpr DWORD kDropDownList = CBS_DROPDOWNLIST | WS_TABSTOP;
constexpr DWORD kNameList = LBS_NOTIFY | LBS_SORT | LBS_OWNERDRAWVARIABLE | LBS_HASSTRINGS |
                            LBS_USETABSTOPS | LBS_EXTENDEDSEL | LBS_NOINTEGRALHEIGHT | WS_TABSTOP;
constexpr DWORD kDictionaryList = LBS_NOTIFY | LBS_SORT | LBS_OWNERDRAWFIXED | LBS_USETABSTOPS |
                                  LBS_WANTKEYBOARDINPUT | WS_TABSTOP;

const std::vector<DialogRow>& Dialogs() {
  static const std::vector<DialogRow> kDialogs = {
      {5004,
       nullptr,
       false,
       -1,
       -1,
       257,
       188,
       {{-1, "STATIC", "Application Description:", 7, 12, 76, 8, SS_LEFT},
        {1038, "LISTBOX", "", 7, 25, 179, 157, LBS_SORT | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT},
        {1039, "BUTTON", "&Add...", 199, 44, 50, 14, kPush},
        {1040, "BUTTON", "&Modify...", 199, 64, 50, 14, kPush},
        {1041, "BUTTON", "&Delete", 199, 83, 50, 14, kPush},
        {57669, "BUTTON", "&Help", 199, 114, 50, 14, kPush},
        {1, "BUTTON", "&Close", 199, 134, 50, 14, kDefault}}},
      {5001,
       "Metering",
       true,
       -1,
       -1,
       292,
       205,
       {{-1, "STATIC", "&Product Description", 21, 9, 66, 8, SS_LEFT},
        {1006, "EDIT", "", 21, 21, 250, 13, kEdit},
        {-1, "STATIC", "&Vendor", 21, 43, 24, 8, SS_LEFT},
        {1011, "COMBOBOX", "", 21, 55, 250, 56, CBS_DROPDOWN | CBS_SORT | WS_TABSTOP},
        {-1, "STATIC", "&Owner", 21, 80, 22, 8, SS_LEFT},
        {1008, "COMBOBOX", "", 21, 91, 250, 46, CBS_DROPDOWN | CBS_SORT | WS_TABSTOP},
        {-1, "BUTTON", "Product Identification", 19, 117, 191, 82, BS_GROUPBOX},
        {-1, "STATIC", "&File Name", 24, 132, 34, 8, SS_LEFT},
        {1009, "EDIT", "", 24, 144, 163, 13, kEdit},
        {-1, "STATIC", "File Da&te", 24, 166, 31, 8, SS_LEFT},
        {1042, "COMBOBOX", "", 24, 179, 89, 68, kDropDownList},
        {1043, "EDIT", "", 117, 179, 39, 12, kEdit},
        {1091, "STATIC", "", 159, 184, 4, 1, SS_BLACKRECT},
        {1044, "EDIT", "", 166, 179, 39, 12, kEdit},
        {-1, "BUTTON", "Import From", 213, 117, 60, 82, BS_GROUPBOX},
        {1012, "BUTTON", "&Dictionary...", 217, 139, 50, 14, kPush},
        {1010, "BUTTON", "&Browse...", 217, 171, 50, 14, kPush}}},
      {5011,
       "Event Logging",
       true,
       -1,
       -1,
       250,
       162,
       {{1047, "BUTTON", "Log if &product not used for", 45, 136, 98, 10,
         BS_AUTOCHECKBOX | WS_TABSTOP},
        {1037, "EDIT", "", 146, 134, 15, 12, kEdit},
        {-1, "STATIC", "days", 165, 137, 17, 8, SS_LEFT}}},
      {5012,
       "Groups",
       true,
       -1,
       -1,
       250,
       162,
       {{1081, "COMBOBOX", "", 8, 9, 78, 92,
         kDropDownList | CBS_OWNERDRAWVARIABLE | CBS_SORT | CBS_HASSTRINGS},
        {1082, "BUTTON", "&New...", 92, 8, 50, 14, kPush},
        {1083, "BUTTON", "&Remove", 147, 8, 50, 14, kPush},
        {-1, "STATIC", "Users:", 8, 30, 30, 8, SS_LEFT},
        {1085, "LISTBOX", "", 8, 42, 74, 117, kNameList},
        {1039, "BUTTON", "&Add>>", 99, 74, 50, 14, kPush},
        {1041, "BUTTON", "<<&Delete", 99, 95, 50, 14, kPush},
        {-1, "STATIC", "Users in Group:", 168, 30, 52, 8, SS_LEFT},
        {1086, "LISTBOX", "", 168, 42, 74, 117, kNameList}}},
      {5013,
       "Create New Group",
       false,
       -1,
       -1,
       151,
       61,
       {{-1, "STATIC", "&Create a new group named:", 4, 10, 91, 8, SS_LEFT},
        {1089, "EDIT", "", 5, 22, 116, 13, kEdit},
        {1, "BUTTON", "OK", 3, 44, 45, 14, kDefault},
        {2, "BUTTON", "Cancel", 51, 44, 45, 14, kPush},
        {57669, "BUTTON", "&Help", 99, 44, 50, 14, kPush}}},
      {5014,
       "Find",
       false,
       -1,
       -1,
       344,
       50,
       {{-1, "STATIC", "Find What:", 4, 5, 45, 8, SS_LEFT},
        {1098, "EDIT", "", 59, 4, 136, 12, kEdit},
        {-1, "BUTTON", "Search By", 4, 19, 191, 28, BS_GROUPBOX},
        {1099, "BUTTON", "Description", 15, 33, 55, 8, BS_RADIOBUTTON | WS_GROUP},
        {1101, "BUTTON", "Vendor", 77, 33, 50, 8, BS_RADIOBUTTON},
        {1100, "BUTTON", "File Name", 133, 33, 55, 8, BS_RADIOBUTTON},
        {-1, "BUTTON", "Direction", 200, 20, 82, 27, BS_GROUPBOX},
        {1055, "BUTTON", "Up", 208, 34, 27, 8, BS_RADIOBUTTON | WS_GROUP},
        {1056, "BUTTON", "Down", 240, 34, 32, 8, BS_RADIOBUTTON},
        {1094, "BUTTON", "Match Case", 200, 6, 81, 8, BS_AUTOCHECKBOX},
        {1096, "BUTTON", "Find Next", 287, 3, 50, 13, kDefault},
        {2, "BUTTON", "Cancel", 287, 19, 50, 12, kPush},
        {57669, "BUTTON", "Help", 287, 35, 50, 12, kPush}}},
      {5016,
       "Select Item(s) from Software Dictionary",
       false,
       -1,
       -1,
       254,
       142,
       {{-1, "STATIC", "", 0, 1, 254, 141, SS_BLACKFRAME},
        {365, "LISTBOX", "", 6, 7, 240, 105, kDictionaryList},
        {1, "BUTTON", "OK", 27, 121, 50, 14, kDefault},
        {157, "BUTTON", "&Find...", 79, 121, 50, 14, kPush},
        {2, "BUTTON", "Cancel", 131, 121, 50, 14, kPush},
        {57669, "BUTTON", "&Help", 184, 121, 50, 14, kPush}}},
      {5017,
       "Software Dictionary",
       false,
       -1,
       -1,
       317,
       143,
       {{-1, "STATIC", "", 0, 1, 317, 142, SS_BLACKFRAME},
        {365, "LISTBOX", "", 6, 7, 240, 113, kDictionaryList | LBS_EXTENDEDSEL},
        {-1, "BUTTON", "Add", 252, 3, 60, 51, BS_GROUPBOX},
        {154, "BUTTON", "M&anually...", 256, 17, 52, 14, kPush},
        {158, "BUTTON", "&Browse...", 256, 35, 52, 14, kPush},
        {155, "BUTTON", "&Modify...", 252, 59, 60, 14, kPush},
        {156, "BUTTON", "&Delete", 252, 76, 60, 14, kPush},
        {157, "BUTTON", "&Find...", 252, 93, 60, 14, kPush},
        {1, "BUTTON", "Exit", 98, 124, 50, 14, kDefault},
        {57669, "BUTTON", "&Help", 153, 124, 50, 14, kPush}}},
      {5018,
       "Software Dictionary Item",
       false,
       10,
       10,
       196,
       122,
       {{-1, "STATIC", "", 0, 1, 195, 120, SS_BLACKFRAME},
        {-1, "STATIC", "", 4, 5, 186, 88, SS_WHITEFRAME},
        {-1, "STATIC", "&Description:", 7, 9, 42, 10, SS_LEFT},
        {219, "EDIT", "", 51, 8, 137, 12, kEdit},
        {-1, "STATIC", "&Vendor:", 7, 28, 35, 10, SS_LEFT},
        {1003, "EDIT", "", 51, 27, 137, 12, kEdit},
        {-1, "STATIC", "&Filename:", 7, 47, 43, 10, SS_LEFT},
        {1007, "EDIT", "", 51, 46, 137, 12, kEdit},
        {-1, "STATIC", "File Da&te", 7, 66, 31, 8, SS_LEFT},
        {1042, "COMBOBOX", "", 7, 76, 89, 85, kDropDownList},
        {1043, "EDIT", "", 100, 76, 39, 12, kEdit},
        {1091, "STATIC", "", 142, 81, 4, 1, SS_BLACKRECT},
        {1044, "EDIT", "", 149, 76, 39, 12, kEdit},
        {1, "BUTTON", "OK", 19, 99, 50, 14, kDefault},
        {2, "BUTTON", "Cancel", 72, 99, 50, 14, kPush},
        {57669, "BUTTON", "&Help", 125, 99, 50, 14, kPush}}},
      {5019,
       "Select Item(s) from Software Dictionary",
       false,
       -1,
       -1,
       254,
       142,
       {{-1, "STATIC", "", 0, 1, 254, 141, SS_BLACKFRAME},
        {365, "LISTBOX", "", 6, 7, 240, 105, kDictionaryList | LBS_EXTENDEDSEL},
        {1, "BUTTON", "OK", 24, 121, 50, 14, kDefault},
        {157, "BUTTON", "&Find...", 76, 121, 50, 14, kPush},
        {2, "BUTTON", "Cancel", 128, 121, 50, 14, kPush},
        {57669, "BUTTON", "&Help", 180, 121, 50, 14, kPush}}},
  };
  return kDialogs;
}

// The bits of a style that say which kind of control it is.
DWORD KindMask(const std::string& class_name) {
  if (class_name == "BUTTON") return BS_TYPEMASK;
  if (class_name == "STATIC") return SS_TYPEMASK;
  if (class_name == "COMBOBOX") return CBS_TYPEMASK;
  return 0;
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

TEST(LibraryDialogs, TemplatesHoldTheDescribedControls) {
  TestPlatform tp;
  ResourceLookup& lookup = LibraryContext::Current().Get<ResourceLookup>();
  for (const DialogRow& row : Dialogs()) {
    SCOPED_TRACE("dialog " + std::to_string(row.id));
    const DialogTemplate* t = lookup.FindDialog(row.id);
    ASSERT_NE(t, nullptr);
    if (row.caption != nullptr) {
      EXPECT_EQ(t->caption, row.caption);
    } else {
      EXPECT_FALSE(t->caption.empty());
    }
    if (row.page) {
      EXPECT_EQ(t->style & (WS_CHILD | WS_POPUP), WS_CHILD);
    } else {
      EXPECT_EQ(t->style & (WS_POPUP | WS_CAPTION | WS_SYSMENU),
                WS_POPUP | WS_CAPTION | WS_SYSMENU);
    }
    if (row.x >= 0) {
      EXPECT_EQ(t->x, row.x);
      EXPECT_EQ(t->y, row.y);
    }
    EXPECT_EQ(t->cx, row.cx);
    EXPECT_EQ(t->cy, row.cy);
    EXPECT_EQ(t->font_points, 8);
    EXPECT_EQ(t->font_face, "MS Sans Serif");
    ASSERT_EQ(t->controls.size(), row.controls.size());
    for (size_t i = 0; i < row.controls.size(); ++i) {
      const ControlRow& want = row.controls[i];
      const ControlTemplate& got = t->controls[i];
      SCOPED_TRACE("control " + std::to_string(i) + " (" + std::to_string(want.id) + " \"" +
                   want.text + "\")");
      EXPECT_EQ(got.id, want.id);
      EXPECT_EQ(got.class_name, want.class_name);
      EXPECT_EQ(got.text, want.text);
      EXPECT_EQ((std::vector<int>{got.x, got.y, got.cx, got.cy}),
                (std::vector<int>{want.x, want.y, want.cx, want.cy}));
      EXPECT_EQ(got.style & want.style, want.style);
      DWORD mask = KindMask(got.class_name);
      EXPECT_EQ(got.style & mask, want.style & mask);
      EXPECT_TRUE(got.style & WS_VISIBLE);
    }
  }
}

// Every dialog opens in the dialog model, with each numbered control of its
// template, and Enter reaching its default button.
using LibraryDialogsInTheModel = DialogTest;

TEST_F(LibraryDialogsInTheModel, EveryDialogOpensWithItsControls) {
  ResourceLookup& lookup = LibraryContext::Current().Get<ResourceLookup>();
  auto check = [&](int id, const WindowState& w) {
    SCOPED_TRACE("dialog " + std::to_string(id));
    const DialogTemplate* t = lookup.FindDialog(id);
    ASSERT_NE(t, nullptr);
    std::set<int> shown;
    for (const ControlState& c : w.controls) shown.insert(c.id);
    for (const ControlTemplate& c : t->controls) {
      if (c.id == -1) continue;
      const ControlState* s = driver().FindControl(id, c.id);
      ASSERT_NE(s, nullptr) << "control " << c.id << "\n" << driver().Describe();
      EXPECT_EQ(Lower(s->class_name), Lower(c.class_name)) << c.id;
      if (c.class_name == "BUTTON" && (c.style & BS_TYPEMASK) <= BS_DEFPUSHBUTTON) {
        EXPECT_EQ(s->text, c.text) << c.id;
      }
    }
  };
  for (const DialogRow& row : Dialogs()) {
    if (row.page) continue;
    SCOPED_TRACE("dialog " + std::to_string(row.id));
    int result = 0;
    driver().Start([&] {
      CDialog dlg(row.id);
      result = dlg.DoModal();
    });
    const WindowState& w = driver().Dialog(row.id);
    check(row.id, w);
    for (const ControlRow& c : row.controls) {
      if ((c.style & BS_TYPEMASK) == BS_DEFPUSHBUTTON && std::string(c.class_name) == "BUTTON") {
        EXPECT_EQ(w.default_id, c.id);
      }
    }
    ASSERT_TRUE(driver().Close(row.id));
    ASSERT_TRUE(driver().Join());
    EXPECT_EQ(result, IDCANCEL);
  }

  // The pages, each shown once in one sheet.
  driver().Start([&] {
    CPropertyPage metering(5001), events(5011), groups(5012);
    CPropertySheet sheet("Pages");
    sheet.AddPage(&metering);
    sheet.AddPage(&events);
    sheet.AddPage(&groups);
    sheet.DoModal();
  });
  EXPECT_EQ(driver().Control(DialogDriver::kSheet, kIdTabControl).tabs,
            (std::vector<std::string>{"Metering", "Event Logging", "Groups"}));
  const int pages[] = {5001, 5011, 5012};
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(driver().SelectTab(i));
    check(pages[i], driver().Dialog(pages[i]));
  }
  ASSERT_TRUE(driver().Click(DialogDriver::kSheet, IDCANCEL));
  ASSERT_TRUE(driver().Join());
}

TEST(LibraryStrings, EveryNumberedString) {
  TestPlatform tp;
  struct Case {
    UINT id;
    const char* text;  // nullptr: free wording, but not empty
  };
  const Case cases[] = {
      {73, "Can't get 'InstallDir' from %s"},
      {74, "Can't get 'NetworkName' from %s"},
      {75, "Can't get 'NodeName' from %s"},
      {76, "Can't get 'InstallName' from %s"},
      {77, "Unknown"},
      {78, "Undefined"},
      {79, nullptr},
      {80,
       "Empty product description field. Please enter a valid description in the "
       "\"Product Description\" field."},
      {81, "Empty file name field. Please enter a valid file name  in the \"File Name\" field."},
      {82, "Are you sure you want to delete this product definition ?"},
      {101, "Are You Sure ?"},
      {102, "Are you sure you want to remove the selected group ?"},
      {103, "Name in Use"},
      {104,
       "The name you have entered matches another name already in use. Please use a unique "
       "name."},
      {133, "Unable to open source file %s"},
      {135, "Please enter a filename."},
      {136, "Please enter a description."},
      {139,
       "If you delete this item, you will not be able to recover the entry.  Do you wish to "
       "continue?"},
      {140, "Executables (*.EXE) |*.EXE||"},
      {141, "Select File(s)"},
      {142, "Too many files selected.  Please reduce the number of files you wish to add."},
      {143, "Invalid date specification."},
      {146, "Please select between 1 to %d items."},
      {147, nullptr},
      {148, nullptr},
      {149, nullptr},
      {150, nullptr},
      {155,
       "If you intend to designate a file on a specific file server volume, you must use a "
       "UNC name. Do you want this change to be made for you ?"},
      {200, "ERROR:  You need to enter a text string to find."},
      {201, "No match found."},
      {202, "TARVELL.HLP"},
      {2003, "%s:Usage underflow"},
      {2008, "%s:Application started"},
      {2009, "%s:Application closed"},
      {3000, "Licensing"},
      {3001, "Usage"},
      {3004, "Execution"},
      {resources::kAppTitle, ""},
  };
  ResourceLookup& lookup = LibraryContext::Current().Get<ResourceLookup>();
  for (const Case& c : cases) {
    const std::string* s = lookup.FindString(c.id);
    ASSERT_NE(s, nullptr) << c.id;
    if (c.text != nullptr) {
      EXPECT_EQ(*s, c.text) << c.id;
    } else {
      EXPECT_FALSE(s->empty()) << c.id;
    }
  }
}

TEST(LibraryStrings, SameAsTheTablesOfEventsAndInstallation) {
  TestPlatform tp;
  ResourceLookup& lookup = LibraryContext::Current().Get<ResourceLookup>();
  for (UINT id :
       {resources::kUsageUnderflow, resources::kAppStarted, resources::kAppClosed,
        resources::kEventSource, resources::kCategoryUsage, resources::kCategoryExecution}) {
    char buf[128];
    runtime::LoadEventString(id, buf, sizeof buf);
    ASSERT_NE(lookup.FindString(id), nullptr) << id;
    EXPECT_EQ(*lookup.FindString(id), buf) << id;
  }
  for (int id : {resources::kNoInstallDir, resources::kNoNetworkName, resources::kNoNodeName,
                 resources::kNoInstallName, resources::kUnknownDir, resources::kUndefinedName}) {
    ASSERT_NE(lookup.FindString(static_cast<UINT>(id)), nullptr) << id;
    EXPECT_EQ(*lookup.FindString(static_cast<UINT>(id)), install::InstallString(id)) << id;
  }
}

// The pixels of the list pictures' bitmap, as colours.
struct Cells {
  const BitmapResource* b;
  COLORREF At(int x, int y) const { return b->pixels[static_cast<size_t>(y * b->width + x)]; }
};

// The number of 4-connected areas of colour in the cell from x0, rows 0 to
// 14 of the upper half.
int Areas(const Cells& c, int x0, COLORREF colour) {
  bool seen[15][16] = {};
  int areas = 0;
  for (int y = 0; y < 15; ++y) {
    for (int x = 0; x < 16; ++x) {
      if (seen[y][x] || c.At(x0 + x, y) != colour) continue;
      ++areas;
      std::vector<std::pair<int, int>> todo = {{x, y}};
      seen[y][x] = true;
      while (!todo.empty()) {
        auto [px, py] = todo.back();
        todo.pop_back();
        const int next[4][2] = {{px + 1, py}, {px - 1, py}, {px, py + 1}, {px, py - 1}};
        for (const auto& n : next) {
          if (n[0] < 0 || n[0] >= 16 || n[1] < 0 || n[1] >= 15 || seen[n[1]][n[0]]) continue;
          if (c.At(x0 + n[0], n[1]) != colour) continue;
          seen[n[1]][n[0]] = true;
          todo.push_back({n[0], n[1]});
        }
      }
    }
  }
  return areas;
}

TEST(LibraryBitmap, UserAndGroupPicturesOnBlueAndMagenta) {
  TestPlatform tp;
  const COLORREF kBlue = 0x00FF0000, kMagenta = 0x00FF00FF, kFace = RGB(255, 255, 0);
  const BitmapResource* b = LibraryContext::Current().Get<ResourceLookup>().FindBitmap(104);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->width, 32);
  EXPECT_EQ(b->height, 30);
  EXPECT_EQ(b->colours, 16);
  ASSERT_EQ(b->pixels.size(), 32u * 30u);
  Cells c{b};
  const int half = b->height / 2;
  int picture_pixels[2] = {0, 0};
  for (int y = 0; y < half; ++y) {
    for (int x = 0; x < b->width; ++x) {
      COLORREF upper = c.At(x, y), lower = c.At(x, y + half);
      SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
      // The same pictures on both halves: background exactly where the
      // other half has its background too, and no key colour inside them.
      EXPECT_EQ(upper == kBlue, lower == kMagenta);
      EXPECT_NE(upper, kMagenta);
      EXPECT_NE(lower, kBlue);
      if (upper != kBlue) {
        EXPECT_EQ(upper, lower);
        ++picture_pixels[x / 16];
      }
    }
  }
  // The corners of each cell are background, so the pictures stay apart.
  for (int x0 : {0, 16}) {
    EXPECT_EQ(c.At(x0, 0), kBlue);
    EXPECT_EQ(c.At(x0 + 15, 0), kBlue);
    EXPECT_EQ(c.At(x0, half), kMagenta);
    EXPECT_EQ(c.At(x0 + 15, half), kMagenta);
  }
  EXPECT_GT(picture_pixels[0], 30);
  EXPECT_GT(picture_pixels[1], 30);
  EXPECT_EQ(Areas(c, 0, kFace), 1);   // one head, the user
  EXPECT_EQ(Areas(c, 16, kFace), 2);  // two heads, a group
}

TEST(LibraryHelp, TopicForEveryDialogAndTheOpenDialog) {
  std::string_view text = EmbeddedFileData("TARVELL.HLP");
  ASSERT_FALSE(text.empty());
  HelpFile embedded;
  Status s = ParseHelpFile(text, "TARVELL.HLP", &embedded);
  ASSERT_TRUE(s.ok()) << s.ToString();
  // The same file, read from the library's directory as the help system
  // reads it.
  TestPlatform tp;
  ASSERT_TRUE(tp.mem_fs.MakeDirectory("C:\\TARVELLE").ok());
  tp.WriteFile("C:\\TARVELLE\\TARVELL.HLP", std::string(text));
  HelpFile on_disk;
  s = ReadHelpFile(&tp.fault_fs, "C:\\TARVELLE\\TARVELL.HLP", &on_disk);
  ASSERT_TRUE(s.ok()) << s.ToString();
  EXPECT_EQ(on_disk.topics.size(), embedded.topics.size());
  EXPECT_FALSE(embedded.title.empty());

  const int dialogs[] = {5001, 5004, 5011, 5012, 5013, 5014, 5016, 5017, 5018, 5019, 5021};
  for (int id : dialogs) {
    DWORD context = kHidBaseResource + static_cast<DWORD>(id);
    SCOPED_TRACE(id);
    for (const HelpFile* help : {&embedded, &on_disk}) {
      const HelpTopic* topic = help->Find(context);
      ASSERT_NE(topic, nullptr);
      EXPECT_FALSE(topic->title.empty());
      ASSERT_FALSE(topic->paragraphs.empty());
      for (const std::string& p : topic->paragraphs) EXPECT_GT(p.size(), 20u) << p;
    }
  }
  EXPECT_EQ(embedded.Find(0x20000 + 5001)->title, "Metering");
  EXPECT_EQ(embedded.topics.size(), std::size(dialogs));
}

}  // namespace
}  // namespace tarvelle::testing
