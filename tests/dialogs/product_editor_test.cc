// The product editor through the driver: the product list with Add, Modify
// and Delete, the Metering page's fields, file-date conditions, checks,
// network names and import from an executable, and what Close, Escape and
// the close box do to the database and its files.
#include <tarvelle/license_data.h>

#include <string>
#include <vector>

#include "database/date_conditions.h"
#include "dialogs/dictionary_select_dialog.h"
#include "dialogs/metering_page.h"
#include "dialogs/open_file_dialog.h"
#include "dialogs/product_list_dialog.h"
#include "resources/resource_ids.h"
#include "support/dialog_test_helpers.h"

namespace tarvelle::testing {
namespace {

using namespace platform;
namespace control = resources::control;
using namespace dialogs;

constexpr char kDefinitionFile[] = "C:\\PRODUCTS.PDT";
constexpr int32_t kNoUpper = 0x7FFFFFFF;

// Little-endian bytes.
struct Bytes {
  std::string b;
  Bytes& U8(unsigned v) {
    b += static_cast<char>(v & 0xFF);
    return *this;
  }
  Bytes& U16(unsigned v) { return U8(v).U8(v >> 8); }
  Bytes& U32(uint32_t v) { return U16(v & 0xFFFF).U16(v >> 16); }
  Bytes& Raw(const std::string& s) {
    b += s;
    return *this;
  }
  Bytes& PadTo(size_t n) {
    if (b.size() < n) b.resize(n, '\0');
    return *this;
  }
  Bytes& Align(size_t n) { return PadTo((b.size() + n - 1) / n * n); }
  void Put16(size_t at, unsigned v) {
    b[at] = static_cast<char>(v & 0xFF);
    b[at + 1] = static_cast<char>(v >> 8);
  }
};

// A block of a 16-bit version resource: length, value length, key, value,
// children, each aligned to 4 bytes.
std::string Block(const std::string& key, const std::string& value,
                  const std::vector<std::string>& children) {
  Bytes out;
  out.U16(0).U16(static_cast<unsigned>(value.size())).Raw(key).U8(0).Align(4).Raw(value);
  for (const std::string& c : children) out.Align(4).Raw(c);
  out.Put16(0, static_cast<unsigned>(out.b.size()));
  return out.b;
}

// A 16-bit executable whose version resource holds the US English strings.
std::string Executable(const std::string& description, const std::string& version) {
  Bytes fixed;
  fixed.U32(0xFEEF04BD).PadTo(52);
  std::string strings = Block(
      "040904E4", "",
      {Block("FileDescription", description + '\0', {}), Block("FileVersion", version + '\0', {})});
  std::string resource =
      Block("VS_VERSION_INFO", fixed.b, {Block("StringFileInfo", "", {strings})});
  Bytes b;
  b.Raw("MZ").PadTo(0x3C).U32(0x40).Raw("NE").PadTo(0x80);
  b.Put16(0x40 + 0x24, 0x40);  // resource table, from the NE header
  Bytes table;
  table.U16(4);  // offsets in units of 16 bytes
  table.U16(0x8010).U16(1).U32(0);
  table.U16(0x100 >> 4)
      .U16(static_cast<unsigned>((resource.size() + 15) / 16))
      .U16(0x30)
      .U16(0x8001)
      .U32(0);
  table.U16(0).U8(0);
  b.Put16(0x40 + 0x26, static_cast<unsigned>(0x40 + table.b.size()));
  b.Raw(table.b).PadTo(0x100).Raw(resource).Align(16);
  return b.b;
}

class ProductEditorTest : public DialogTest {
 protected:
  ProductEditorTest() {
    db_.Name = kDefinitionFile;
    AddProduct("Editor", "ACME", "Ann", "EDIT.EXE");
    AddProduct("Calc", "Numbers Inc", "", "CALC.EXE");
    tp_.mem_fs.MakeDirectory("C:\\APPS");
  }

  CProduct* AddProduct(const char* key, const char* vendor, const char* owner, const char* file) {
    CProduct* p = db_.Products.Add(key);
    p->Description = key;
    p->Vendor = vendor;
    p->Owner = owner;
    p->FileName = file;
    return p;
  }
  CProduct* Product(const std::string& key) {
    CProduct* p = nullptr;
    db_.Products.Lookup(key.c_str(), p);
    return p;
  }
  int32_t Midnight(int year, int month, int day) {
    LocalTime lt;
    lt.year = year - 1900;
    lt.month = month - 1;
    lt.day = day;
    return tp_.clock.FromLocal(&lt);
  }

  void Open() {
    driver().Start([this] { db_.Edit(nullptr); });
    ASSERT_NE(driver().FindDialog(resources::kProductListDialog), nullptr);
  }
  bool Close() { return driver().Click(resources::kProductListDialog, IDOK) && driver().Join(); }
  const ControlState& List(int id = control::kProductList) {
    return driver().Control(resources::kProductListDialog, id);
  }
  const ControlState& Page(int id) { return driver().Control(resources::kMeteringPage, id); }
  // The list's entries, the selected one marked with "*".
  std::vector<std::string> Entries() {
    std::vector<std::string> out;
    const ControlState& list = List();
    for (size_t i = 0; i < list.items.size(); ++i) {
      out.push_back(list.items[i].text + (static_cast<int>(i) == list.cur_sel ? "*" : ""));
    }
    return out;
  }
  std::vector<std::string> Items(int id) {
    std::vector<std::string> out;
    for (const ItemState& item : Page(id).items) out.push_back(item.text);
    return out;
  }
  // Opens the sheet with Add, or with Modify on key.
  void Sheet(const std::string& key = std::string()) {
    if (key.empty()) {
      ASSERT_TRUE(driver().Click(resources::kProductListDialog, control::kAddProductButton));
    } else {
      const ControlState& list = List();
      size_t i = 0;
      while (i < list.items.size() && list.items[i].text != key) ++i;
      ASSERT_LT(i, list.items.size()) << key;
      ASSERT_TRUE(driver().ClickItem(resources::kProductListDialog, control::kProductList,
                                     static_cast<int>(i)));
      ASSERT_TRUE(driver().Click(resources::kProductListDialog, control::kModifyProductButton));
    }
    ASSERT_NE(driver().FindDialog(resources::kMeteringPage), nullptr);
  }
  bool SheetOK() { return driver().Click(DialogDriver::kSheet, IDOK); }
  bool SheetCancel() { return driver().Click(DialogDriver::kSheet, IDCANCEL); }
  bool SheetOpen() { return driver().FindDialog(DialogDriver::kSheet) != nullptr; }
  bool Condition(int index) {
    return driver().ClickItem(resources::kMeteringPage, control::kDateCondition, index);
  }
  bool Set(int id, const std::string& text) {
    return driver().SetText(resources::kMeteringPage, id, text);
  }

  CLicenseData db_;
};

TEST_F(ProductEditorTest, ListAddAndDeleteKeepTheButtonsInStep) {
  Open();
  EXPECT_EQ(Entries(), (std::vector<std::string>{"Calc*", "Editor"}));
  EXPECT_TRUE(List(control::kModifyProductButton).enabled);
  EXPECT_TRUE(List(control::kDeleteProductButton).enabled);

  // No keeps the product; Yes removes it and selects the first entry.
  ASSERT_TRUE(driver().ClickItem(resources::kProductListDialog, control::kProductList, 1));
  ASSERT_TRUE(driver().Click(resources::kProductListDialog, control::kDeleteProductButton));
  ASSERT_TRUE(driver().Answer("Are you sure you want to delete this product definition ?", IDNO));
  EXPECT_EQ(driver().boxes().back().type, MB_YESNO | MB_DEFBUTTON2);
  EXPECT_NE(Product("Editor"), nullptr);
  ASSERT_TRUE(driver().Click(resources::kProductListDialog, control::kDeleteProductButton));
  ASSERT_TRUE(driver().Answer(IDYES));
  EXPECT_EQ(Product("Editor"), nullptr);
  EXPECT_EQ(Entries(), (std::vector<std::string>{"Calc*"}));
  ASSERT_TRUE(driver().Click(resources::kProductListDialog, control::kDeleteProductButton));
  ASSERT_TRUE(driver().Answer(IDYES));
  EXPECT_EQ(Entries(), std::vector<std::string>{});
  EXPECT_FALSE(List(control::kModifyProductButton).enabled);
  EXPECT_FALSE(List(control::kDeleteProductButton).enabled);

  // A new product: its defaults, then its entry selected.
  Sheet();
  EXPECT_EQ(driver().Dialog(DialogDriver::kSheet).caption, "Product");
  EXPECT_EQ(Page(control::kDateCondition).text, "is ignored");
  EXPECT_FALSE(Page(control::kFirstDate).visible);
  EXPECT_FALSE(driver().Control(DialogDriver::kSheet, kIdApplyNow).visible);
  ASSERT_TRUE(Set(control::kDescriptionField, "Viewer"));
  ASSERT_TRUE(Set(control::kVendorBox, "Viewsoft"));
  ASSERT_TRUE(Set(control::kFileNameField, "VIEW.EXE"));
  ASSERT_TRUE(SheetOK());
  EXPECT_FALSE(SheetOpen());
  EXPECT_EQ(Entries(), (std::vector<std::string>{"Viewer*"}));
  EXPECT_TRUE(List(control::kModifyProductButton).enabled);
  EXPECT_TRUE(List(control::kDeleteProductButton).enabled);
  ASSERT_TRUE(Close());
  CProduct* viewer = Product("Viewer");
  ASSERT_NE(viewer, nullptr);
  EXPECT_STREQ(viewer->Description, "Viewer");
  EXPECT_STREQ(viewer->Vendor, "Viewsoft");
  EXPECT_STREQ(viewer->FileName, "VIEW.EXE");
  EXPECT_EQ(viewer->DateFrom, 0);
  EXPECT_EQ(viewer->DateTo, kNoUpper);
  EXPECT_EQ(db_.ReloadNeeded, 1);
}

TEST_F(ProductEditorTest, AddingAnExistingDescriptionChangesThatProduct) {
  CProduct* editor = Product("Editor");
  Open();
  Sheet();
  ASSERT_TRUE(Set(control::kDescriptionField, "Editor"));
  ASSERT_TRUE(Set(control::kFileNameField, "EDIT32.EXE"));
  ASSERT_TRUE(SheetOK());
  EXPECT_EQ(Entries(), (std::vector<std::string>{"Calc*", "Editor"}));
  ASSERT_TRUE(Close());
  EXPECT_EQ(db_.Products.GetCount(), 2);
  EXPECT_EQ(Product("Editor"), editor);
  EXPECT_STREQ(editor->FileName, "EDIT32.EXE");
  EXPECT_STREQ(editor->Vendor, "");  // the page's fields replace all
}

TEST_F(ProductEditorTest, ModifyShowsTheProductAndWritesItBack) {
  AddProduct("Draw", "acme", "Bob", "DRAW.EXE");
  Open();
  Sheet("Editor");
  EXPECT_EQ(Page(control::kDescriptionField).text, "Editor");
  EXPECT_EQ(Items(control::kVendorBox), (std::vector<std::string>{"acme", "ACME", "Numbers Inc"}));
  EXPECT_EQ(Items(control::kOwnerBox), (std::vector<std::string>{"Ann", "Bob"}));
  EXPECT_EQ(Page(control::kVendorBox).text, "ACME");  // the exact spelling
  EXPECT_EQ(Page(control::kOwnerBox).text, "Ann");
  EXPECT_EQ(Page(control::kFileNameField).text, "EDIT.EXE");
  ASSERT_TRUE(Set(control::kOwnerBox, "Carol"));
  ASSERT_TRUE(SheetOK());
  // A product without an owner does not take the first one of the list.
  Sheet("Calc");
  EXPECT_EQ(Page(control::kOwnerBox).text, "");
  EXPECT_EQ(Page(control::kOwnerBox).cur_sel, -1);
  ASSERT_TRUE(SheetOK());
  ASSERT_TRUE(Close());
  EXPECT_STREQ(Product("Editor")->Owner, "Carol");
  EXPECT_STREQ(Product("Editor")->Vendor, "ACME");
  EXPECT_STREQ(Product("Calc")->Owner, "");
  EXPECT_STREQ(Product("Calc")->Vendor, "Numbers Inc");
  EXPECT_EQ(db_.ReloadNeeded, 0);  // no identification changed
}

TEST_F(ProductEditorTest, RenameRekeysTheProductAndRefusesATakenDescription) {
  CProduct* editor = Product("Editor");
  editor->Meters.Add("ANN");
  Open();
  // The description of another product: the sheet stays open.
  Sheet("Editor");
  ASSERT_TRUE(Set(control::kDescriptionField, "Calc"));
  ASSERT_TRUE(SheetOK());
  ASSERT_TRUE(driver().Answer(
      "The name you have entered matches another name already in use. Please use a unique name.",
      IDOK));
  EXPECT_TRUE(SheetOpen());
  EXPECT_TRUE(Page(control::kDescriptionField).focused);
  // A new one (a double click opens Modify too).
  ASSERT_TRUE(SheetCancel());
  ASSERT_TRUE(driver().DoubleClickItem(resources::kProductListDialog, control::kProductList, 1));
  ASSERT_TRUE(Set(control::kDescriptionField, "Writer"));
  ASSERT_TRUE(SheetOK());
  EXPECT_FALSE(SheetOpen());
  EXPECT_EQ(Entries(), (std::vector<std::string>{"Calc", "Writer*"}));
  ASSERT_TRUE(Close());
  EXPECT_EQ(Product("Editor"), nullptr);
  EXPECT_EQ(Product("Writer"), editor);
  EXPECT_STREQ(editor->Description, "Writer");
  CMeterData* meter = nullptr;
  EXPECT_TRUE(editor->Meters.Lookup("ANN", meter));
  EXPECT_STREQ(Product("Calc")->Description, "Calc");
}

TEST_F(ProductEditorTest, FileDateConditionsRoundTrip) {
  const int32_t d1 = Midnight(1995, 7, 14);
  const int32_t d2 = Midnight(1995, 7, 20);
  struct Case {
    int condition;
    int32_t from, to;
  } cases[] = {
      {database::kNewerThan, d1 + 86399, kNoUpper},
      {database::kNewerOrEqual, d1, kNoUpper},
      {database::kOlderThan, 0, d1},
      {database::kOlderOrEqual, 0, d1 + 86399},
      {database::kEqualTo, d1, d1 + 86399},
      {database::kBetween, d1, d2 + 86399},
      {database::kIgnored, 0, kNoUpper},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.condition);
    CProduct* editor = Product("Editor");
    editor->DateFrom = 12345;
    editor->DateTo = 67890;
    db_.ReloadNeeded = 0;
    Open();
    Sheet("Editor");
    ASSERT_TRUE(Condition(c.condition));
    const bool between = c.condition == database::kBetween;
    EXPECT_EQ(Page(control::kFirstDate).visible, c.condition != database::kIgnored);
    EXPECT_EQ(Page(control::kSecondDate).visible, between);
    EXPECT_EQ(Page(control::kDateDash).visible, between);
    if (c.condition != database::kIgnored) {
      ASSERT_TRUE(Set(control::kFirstDate, "7/14/95"));
    }
    if (between) {
      ASSERT_TRUE(Set(control::kSecondDate, "7-20-1995"));
    }
    ASSERT_TRUE(SheetOK());
    EXPECT_EQ(editor->DateFrom, c.from);
    EXPECT_EQ(editor->DateTo, c.to);
    EXPECT_EQ(db_.ReloadNeeded, 1);
    // Shown again as entered.
    Sheet("Editor");
    EXPECT_EQ(Page(control::kDateCondition).cur_sel, c.condition);
    EXPECT_EQ(Page(control::kFirstDate).text, c.condition == database::kIgnored ? "" : "07/14/95");
    EXPECT_EQ(Page(control::kSecondDate).text, between ? "07/20/95" : "");
    EXPECT_EQ(Page(control::kSecondDate).visible, between);
    ASSERT_TRUE(SheetCancel());
    ASSERT_TRUE(Close());
  }
}

TEST_F(ProductEditorTest, NegativeBoundShowsAsIgnored) {
  Product("Editor")->DateFrom = -2;
  Product("Editor")->DateTo = Midnight(1995, 7, 14);
  Open();
  Sheet("Editor");
  EXPECT_EQ(Page(control::kDateCondition).text, "is ignored");
  EXPECT_FALSE(Page(control::kFirstDate).visible);
  EXPECT_EQ(Page(control::kFirstDate).text, "");
  ASSERT_TRUE(SheetOK());
  ASSERT_TRUE(Close());
  EXPECT_EQ(Product("Editor")->DateFrom, 0);
  EXPECT_EQ(Product("Editor")->DateTo, kNoUpper);
}

TEST_F(ProductEditorTest, ChecksKeepTheSheetOpenOnTheField) {
  struct Case {
    const char* what;
    const char* description;
    const char* file_name;
    int condition;
    const char* first;
    const char* second;
    const char* message;
    int field;
  } cases[] = {
      {"no description", "", "EDIT.EXE", database::kIgnored, "", "",
       "Empty product description field. Please enter a valid description in the \"Product "
       "Description\" field.",
       control::kDescriptionField},
      {"no file name", "Editor", "", database::kIgnored, "", "",
       "Empty file name field. Please enter a valid file name  in the \"File Name\" field.",
       control::kFileNameField},
      {"first date", "Editor", "EDIT.EXE", database::kNewerThan, "7/14", "",
       "Invalid date specification.", control::kFirstDate},
      {"second date", "Editor", "EDIT.EXE", database::kBetween, "7/14/95", "7/31",
       "Invalid date specification.", control::kSecondDate},
      {"both dates: the first wins", "Editor", "EDIT.EXE", database::kBetween, "x", "y",
       "Invalid date specification.", control::kFirstDate},
  };
  Open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const size_t beeps = driver().beeps().size();
    Sheet("Editor");
    ASSERT_TRUE(Set(control::kDescriptionField, c.description));
    ASSERT_TRUE(Set(control::kFileNameField, c.file_name));
    ASSERT_TRUE(Condition(c.condition));
    if (*c.first != '\0') {
      ASSERT_TRUE(Set(control::kFirstDate, c.first));
    }
    if (*c.second != '\0') {
      ASSERT_TRUE(Set(control::kSecondDate, c.second));
    }
    ASSERT_TRUE(SheetOK());
    ASSERT_TRUE(driver().Answer(c.message, IDOK));
    EXPECT_EQ(driver().beeps().size(), beeps + 1);
    EXPECT_TRUE(SheetOpen());
    const ControlState& field = Page(c.field);
    EXPECT_TRUE(field.focused);
    if (c.field == control::kFirstDate || c.field == control::kSecondDate) {
      EXPECT_EQ(field.sel_start, 0);
      EXPECT_EQ(field.sel_end, static_cast<int>(field.text.size()));
    }
    ASSERT_TRUE(SheetCancel());
  }
  ASSERT_TRUE(Close());
  EXPECT_STREQ(Product("Editor")->FileName, "EDIT.EXE");
  EXPECT_EQ(Product("Editor")->DateTo, kNoUpper);
}

TEST_F(ProductEditorTest, DriveFileNamesAreOfferedInNetworkForm) {
  struct Case {
    const char* network_name;
    const char* typed;
    int answer;  // 0: no question
    const char* stored;
  } cases[] = {
      {"NET1", "C:\\APPS\\EDIT.EXE", IDYES, "\\\\NET1\\\\C:\\APPS\\EDIT.EXE"},
      {"NET1", "C:\\APPS\\EDIT.EXE", IDNO, "C:\\APPS\\EDIT.EXE"},
      {"NET1", "APPS\\EDIT.EXE", 0, "APPS\\EDIT.EXE"},
      {"", "C:\\APPS\\EDIT.EXE", 0, "C:\\APPS\\EDIT.EXE"},  // the network form is the same
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.network_name) + " " + c.typed);
    db_.ClientNetworkName = c.network_name;
    const size_t boxes = driver().boxes().size();
    Open();
    Sheet("Editor");
    ASSERT_TRUE(Set(control::kFileNameField, c.typed));
    ASSERT_TRUE(SheetOK());
    if (c.answer != 0) {
      ASSERT_TRUE(
          driver().Answer("If you intend to designate a file on a specific file server volume, you "
                          "must use a UNC name. "
                          "Do you want this change to be made for you ?",
                          c.answer));
    }
    EXPECT_FALSE(SheetOpen());
    ASSERT_TRUE(Close());
    EXPECT_EQ(driver().boxes().size(), boxes + (c.answer != 0 ? 1 : 0));
    EXPECT_STREQ(Product("Editor")->FileName, c.stored);
  }
}

TEST_F(ProductEditorTest, BrowseTakesTheExecutablesVersionAndDate) {
  tp_.WriteFile("C:\\APPS\\EDIT.EXE", Executable("Editor", "1.2.3"));
  tp_.WriteFile("C:\\APPS\\PLAIN.EXE", "MZ");
  const int32_t mtime = Midnight(1995, 7, 14) + 10 * 3600 + 30 * 60 + 17;
  for (const char* f : {"C:\\APPS\\EDIT.EXE", "C:\\APPS\\PLAIN.EXE"}) {
    ASSERT_TRUE(tp_.mem_fs.SetModificationTime(f, mtime).ok());
  }
  struct Case {
    const char* network_name;
    const char* typed;
    const char* description;
    const char* file_name;
  } cases[] = {
      {"NET1", "c:\\apps\\edit.exe", "Editor 1.2.3", "\\\\NET1\\\\C:\\APPS\\EDIT.EXE"},
      {"", "C:\\APPS\\PLAIN.EXE", "PLAIN.EXE", "PLAIN.EXE"},  // no version information
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    db_.ClientNetworkName = c.network_name;
    Open();
    Sheet();
    ASSERT_TRUE(Condition(database::kBetween));
    ASSERT_TRUE(driver().Click(resources::kMeteringPage, control::kBrowseButton));
    const WindowState& open = driver().Dialog(kOpenDialogTemplate);
    EXPECT_EQ(open.caption, "Select File(s)");
    EXPECT_EQ(driver().Control(kOpenDialogTemplate, kOpenTypes).text, "Executables (*.EXE) ");
    ASSERT_TRUE(driver().SetText(kOpenDialogTemplate, kOpenFileName, c.typed));
    ASSERT_TRUE(driver().Click(kOpenDialogTemplate, IDOK));
    EXPECT_EQ(driver().FindDialog(kOpenDialogTemplate), nullptr);
    EXPECT_EQ(Page(control::kDescriptionField).text, c.description);
    EXPECT_EQ(Page(control::kFileNameField).text, c.file_name);
    // The file's day is in the first date field, the condition "is ignored".
    EXPECT_EQ(Page(control::kDateCondition).text, "is ignored");
    EXPECT_FALSE(Page(control::kFirstDate).visible);
    EXPECT_FALSE(Page(control::kSecondDate).visible);
    EXPECT_EQ(Page(control::kFirstDate).text, "07/14/95");
    ASSERT_TRUE(Condition(database::kEqualTo));
    ASSERT_TRUE(SheetOK());
    ASSERT_TRUE(Close());
    CProduct* p = Product(c.description);
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p->FileName, c.file_name);
    EXPECT_EQ(p->DateFrom, Midnight(1995, 7, 14));
    EXPECT_EQ(p->DateTo, Midnight(1995, 7, 14) + 86399);
  }
}

TEST_F(ProductEditorTest, BrowseOnAPathTooLongForTheResultOpensTheDialogAgain) {
  std::string dir = "C:";
  for (int i = 0; i < 29; ++i) {
    dir += "\\DIRECTRY";
    ASSERT_TRUE(tp_.mem_fs.MakeDirectory(dir).ok()) << dir;
  }
  const std::string file = dir + "\\EDIT.EXE";
  ASSERT_GT(file.size(), 259u);
  tp_.WriteFile(file, "MZ");
  Open();
  Sheet("Editor");
  ASSERT_TRUE(driver().Click(resources::kMeteringPage, control::kBrowseButton));
  ASSERT_TRUE(driver().SetText(kOpenDialogTemplate, kOpenFileName, file));
  ASSERT_TRUE(driver().Click(kOpenDialogTemplate, IDOK));
  ASSERT_TRUE(driver().Answer(
      "Too many files selected.  Please reduce the number of files you wish to add.", IDOK));
  ASSERT_NE(driver().FindDialog(kOpenDialogTemplate), nullptr);
  ASSERT_TRUE(driver().Click(kOpenDialogTemplate, IDCANCEL));
  EXPECT_EQ(Page(control::kFileNameField).text, "EDIT.EXE");
  EXPECT_EQ(Page(control::kDescriptionField).text, "Editor");
  ASSERT_TRUE(SheetCancel());
  ASSERT_TRUE(Close());
}

TEST_F(ProductEditorTest, DictionaryImportTakesTheEntrysValues) {
  ASSERT_TRUE(tp_.mem_fs.MakeDirectory("C:\\TARVELLE").ok());
  tp_.WriteFile("C:\\TARVELLE\\TVSOFT.DAT",
                "\"Text Editor\", APPS\\EDIT.EXE, \"ACME\", >=1995 07/14<=1995 07/14 23:59\r\n"
                "\"Zip\", ZIP.EXE\r\n");
  Open();
  Sheet();
  ASSERT_TRUE(Set(control::kOwnerBox, "Ann"));
  ASSERT_TRUE(Condition(database::kBetween));
  // Cancel, then OK without a selection: nothing changes.
  for (int button : {IDCANCEL, IDOK}) {
    ASSERT_TRUE(driver().Click(resources::kMeteringPage, control::kDictionaryButton));
    ASSERT_NE(driver().FindDialog(resources::kSelectOneDialog), nullptr);
    ASSERT_TRUE(driver().Click(resources::kSelectOneDialog, button));
    EXPECT_EQ(Page(control::kDescriptionField).text, "");
    EXPECT_EQ(Page(control::kDateCondition).text, "is between");
  }
  ASSERT_TRUE(driver().Click(resources::kMeteringPage, control::kDictionaryButton));
  ASSERT_TRUE(driver().ClickItem(resources::kSelectOneDialog, control::kDictionaryList, 0));
  ASSERT_TRUE(driver().Click(resources::kSelectOneDialog, IDOK));
  EXPECT_EQ(Page(control::kDescriptionField).text, "Text Editor");
  EXPECT_EQ(Page(control::kVendorBox).text, "ACME");
  EXPECT_EQ(Page(control::kOwnerBox).text, "Ann");
  EXPECT_EQ(Page(control::kFileNameField).text, "APPS\\EDIT.EXE");
  EXPECT_EQ(Page(control::kDateCondition).text, "is ignored");
  EXPECT_FALSE(Page(control::kFirstDate).visible);
  EXPECT_FALSE(Page(control::kSecondDate).visible);
  EXPECT_EQ(Page(control::kFirstDate).text, "07/14/95");
  ASSERT_TRUE(Condition(database::kEqualTo));
  ASSERT_TRUE(SheetOK());
  ASSERT_TRUE(Close());
  CProduct* p = Product("Text Editor");
  ASSERT_NE(p, nullptr);
  EXPECT_STREQ(p->Vendor, "ACME");
  EXPECT_STREQ(p->FileName, "APPS\\EDIT.EXE");
  EXPECT_EQ(p->DateFrom, Midnight(1995, 7, 14));
  EXPECT_EQ(p->DateTo, Midnight(1995, 7, 14) + 86399);
}

TEST_F(ProductEditorTest, CloseSavesAndReloadsOnlyAfterAnIdentificationChange) {
  tp_.mem_fs.MakeDirectory("C:\\WINDOWS");
  tp_.WriteFile("C:\\WINDOWS\\TARVELL.INI", "[Tarvelle]\r\nProductDir=F:\\TARVELLE\r\n");
  tp_.mem_fs.MakeDirectory("F:\\TARVELLE");
  constexpr char kPdt[] = "F:\\TARVELLE\\TARVELL.PDT";
  db_.Name = "";
  db_.ProductDir = "F:\\TARVELLE";
  struct Case {
    const char* what;
    int field;  // typed into on Modify of Editor; 0: not opened; -1: Add
    const char* text;
    bool reload;
  } cases[] = {
      {"nothing changed", 0, "", false},
      {"the vendor", control::kVendorBox, "Other Vendor", false},
      {"the file name", control::kFileNameField, "EDITOR.EXE", true},
      {"a new product", -1, "Viewer", true},
  };
  int32_t now = 2000000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(tp_.mem_fs.Delete(kPdt).ok() || tp_.ReadFile(kPdt) == "<missing>");
    tp_.clock.Set(++now);
    db_.LoadTime = 0;
    Open();
    if (c.field > 0) {
      Sheet("Editor");
      ASSERT_TRUE(Set(c.field, c.text));
      ASSERT_TRUE(SheetOK());
    } else if (c.field < 0) {
      Sheet();
      ASSERT_TRUE(Set(control::kDescriptionField, c.text));
      ASSERT_TRUE(Set(control::kFileNameField, "VIEW.EXE"));
      ASSERT_TRUE(SheetOK());
    }
    db_.InstallNames.Add("F:\\AGENT");  // emptied by a main-database load
    ASSERT_TRUE(Close());
    EXPECT_NE(tp_.ReadFile(kPdt), "<missing>");
    EXPECT_EQ(db_.ReloadNeeded, 0);
    EXPECT_EQ(db_.LoadTime, c.reload ? now : 0);
    EXPECT_EQ(db_.InstallNames.GetCount(), c.reload ? 0 : 1);
    if (c.field == control::kFileNameField) {
      EXPECT_STREQ(Product("Editor")->FileName, "EDITOR.EXE");
    }
    if (c.field < 0) {
      EXPECT_NE(Product("Viewer"), nullptr);
    }
  }

  // A self-contained database is saved but never reloaded.
  db_.Name = kDefinitionFile;
  Open();
  Sheet("Editor");
  ASSERT_TRUE(Set(control::kFileNameField, "ED.EXE"));
  ASSERT_TRUE(SheetOK());
  ASSERT_TRUE(Close());
  EXPECT_EQ(db_.ReloadNeeded, 1);
  EXPECT_NE(tp_.ReadFile(kDefinitionFile), "<missing>");
}

TEST_F(ProductEditorTest, EscapeAndTheCloseBoxSaveNothing) {
  for (bool close_box : {false, true}) {
    SCOPED_TRACE(close_box ? "close box" : "escape");
    Open();
    Sheet("Editor");
    ASSERT_TRUE(Set(control::kFileNameField, "OTHER.EXE"));
    ASSERT_TRUE(SheetOK());
    ASSERT_TRUE(close_box ? driver().Close(resources::kProductListDialog)
                          : driver().Key(VK_ESCAPE));
    ASSERT_TRUE(driver().Join());
    EXPECT_EQ(tp_.ReadFile(kDefinitionFile), "<missing>");
  }
  // The sheet's own Escape leaves the product and the list open.
  Open();
  Sheet("Editor");
  ASSERT_TRUE(Set(control::kFileNameField, "THIRD.EXE"));
  ASSERT_TRUE(driver().Key(VK_ESCAPE));
  EXPECT_FALSE(SheetOpen());
  ASSERT_NE(driver().FindDialog(resources::kProductListDialog), nullptr);
  ASSERT_TRUE(Close());
  EXPECT_STREQ(Product("Editor")->FileName, "OTHER.EXE");
  EXPECT_NE(tp_.ReadFile(kDefinitionFile), "<missing>");
}

TEST_F(ProductEditorTest, EditorRunIsGuardedAndRefreshesFromANewerPeerList) {
  db_.ProductDir = "C:\\APPS";
  tp_.WriteFile("C:\\APPS\\PEER.LST", "");
  db_.RefreshTime = tp_.clock.Now() - 1;
  tp_.clock.Advance(100);
  Open();
  EXPECT_EQ(db_.RefreshTime, tp_.clock.Now());
  EXPECT_NE(db_.ProductEditor, nullptr);
  ASSERT_TRUE(Close());
  EXPECT_EQ(db_.ProductEditor, nullptr);
}

}  // namespace
}  // namespace tarvelle::testing
