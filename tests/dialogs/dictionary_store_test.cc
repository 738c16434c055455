// The software dictionary store: reading and writing "TVSOFT.DAT" byte for
// byte, the keys and lists of entries, LookupDesc's name and date matching,
// the exported calls on the library's one store, and the save at shut-down.
#include <gtest/gtest.h>
#include <tarvelle/license_data.h>

#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dialogs/library_app.h"
#include "dialogs/software_dictionary.h"
#include "support/test_platform.h"

namespace tarvelle::testing {
namespace {

using namespace platform;
using namespace dialogs;
using namespace std::string_view_literals;

constexpr char kHelpFile[] = "C:\\TARVELLE\\TARVELL.HLP";
constexpr char kFile[] = "C:\\TARVELLE\\TVSOFT.DAT";

class DictionaryStoreTest : public ::testing::Test {
 protected:
  DictionaryStoreTest() {
    EXPECT_TRUE(tp_.mem_fs.MakeDirectory("C:\\TARVELLE").ok());
    tp_.profile.module_directory = "C:\\TARVELLE";
  }

  // A store over the file content given, or without a file.
  CSoftwareDictionary& Load(std::string_view content, bool exists = true) {
    if (exists) tp_.WriteFile(kFile, std::string(content));
    store_.emplace(&tp_.context.platform(), kHelpFile);
    EXPECT_EQ(store_->LoadDictionary(), exists ? 1 : 0);
    return *store_;
  }

  // Every entry as "desc|file|vendor|spec", in store order.
  std::vector<std::string> Entries() {
    std::vector<std::string> out;
    store_->ForEach([&](CDictionaryItem* i) {
      out.push_back(i->Description + "|" + i->FileName + "|" + i->Vendor + "|" + i->DateSpec);
    });
    return out;
  }

  std::vector<std::string> BoxTexts() {
    std::vector<std::string> out;
    for (const auto& box : tp_.message_boxes.boxes()) out.push_back(box.text);
    return out;
  }

  TestPlatform tp_;
  std::optional<CSoftwareDictionary> store_;
};

TEST_F(DictionaryStoreTest, ReadsLinesAsTheyAreWritten) {
  struct Case {
    std::string_view line;
    const char* want;  // "desc|file|vendor|spec", or null for a line that is skipped
  } cases[] = {
      {"\"Editor\", C:\\APPS\\EDIT.EXE, \"Maker\", >=1994 03/01<=1994 12/31\r\n",
       "Editor|C:\\APPS\\EDIT.EXE|Maker|>=1994 03/01<=1994 12/31"},
      {"\"Editor\", EDIT.EXE, >=1994 03/01\n", "Editor|EDIT.EXE||>=1994 03/01"},  // no vendor
      {"\"Editor\", EDIT.EXE", "Editor|EDIT.EXE||"},                              // end of text
      {"\"Editor  \", edit.exe  , \"(Unknown)\"\n",
       "Editor|EDIT.EXE|(Unknown)|"},  // trimmed, upper
      {"\"Editor\" junk, EDIT.EXE, \"M\" junk,   <1995 01/01  \n",
       "Editor|EDIT.EXE|M|<1995 01/01  "},
      {"\"Editor\", EDIT.EXE, \"M\"\r\n", "Editor|EDIT.EXE|M|"},
      {" \"Editor\", EDIT.EXE\n", nullptr},          // quote not in the first column
      {"\"Editor, EDIT.EXE\n", nullptr},             // no closing quote
      {"\"Editor\" EDIT.EXE\n", nullptr},            // no comma
      {"\"Editor\",   , \"M\"\n", nullptr},          // empty file name
      {"\"Editor\", EDIT.EXE, \"Maker\n", nullptr},  // vendor without its closing quote
      {"\"Editor\", \0EDIT.EXE\n"sv, nullptr},       // a NUL ends the line: no file name
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.line));
    Load(c.line);
    EXPECT_EQ(Entries(),
              c.want != nullptr ? std::vector<std::string>{c.want} : std::vector<std::string>{});
  }
}

TEST_F(DictionaryStoreTest, LongLinesAreReadInPiecesAndCtrlZEndsTheText) {
  // 2047 bytes make one piece; the rest of the line is a piece of its own.
  std::string first = "\"Long\", LONG.EXE, \"" + std::string(2047 - 20, 'v') + "\"";
  ASSERT_EQ(first.size(), 2047u);
  std::string content =
      first + "\"Tail\", TAIL.EXE\r\n\"After\", AFTER.EXE\r\n\x1A\"Gone\", GONE.EXE\r\n";
  Load(content);
  EXPECT_EQ(Entries(), (std::vector<std::string>{"After|AFTER.EXE||",
                                                 "Long|LONG.EXE|" + std::string(2027, 'v') + "|",
                                                 "Tail|TAIL.EXE||"}));
}

TEST_F(DictionaryStoreTest, WritesEveryEntryAndReadsItBack) {
  CSoftwareDictionary& store = Load("");
  store.AddItem("C:\\APPS\\EDIT.EXE", ">=1994 03/01", "Editor", "Maker");
  store.AddItem("EDIT.EXE", "", "Plain editor", nullptr);
  store.AddItem("CALC.EXE", "<1995 01/01 10:00", "Calculator", "");
  ASSERT_TRUE(store.SaveDictionary());
  const char kWant[] =
      "\"Calculator\", CALC.EXE, \"(Unknown)\", <1995 01/01 10:00\r\n"
      "\"Editor\", C:\\APPS\\EDIT.EXE, \"Maker\", >=1994 03/01\r\n"
      "\"Plain editor\", EDIT.EXE, \"(Unknown)\"\r\n";
  EXPECT_EQ(tp_.ReadFile(kFile), kWant);
  Load(kWant);
  EXPECT_EQ(Entries(), (std::vector<std::string>{"Calculator|CALC.EXE|(Unknown)|<1995 01/01 10:00",
                                                 "Editor|C:\\APPS\\EDIT.EXE|Maker|>=1994 03/01",
                                                 "Plain editor|EDIT.EXE|(Unknown)|"}));
}

TEST_F(DictionaryStoreTest, EntriesOfOneKeyKeepTheirOrderAndReplaceTheirTwins) {
  CSoftwareDictionary& store = Load(
      "\"One\", C:\\A\\EDIT.EXE, \"V1\", >=1994 03/01\r\n"
      "\"Two\", EDIT.EXE\r\n"
      "\"Three\", D:\\EDIT.EXE\r\n"
      "\"One again\", c:\\a\\edit.exe, \"V2\", >=1994 03/01\r\n");  // the same file and spec
  EXPECT_EQ(Entries(), (std::vector<std::string>{"One again|C:\\A\\EDIT.EXE|V2|>=1994 03/01",
                                                 "Two|EDIT.EXE||", "Three|D:\\EDIT.EXE||"}));
  EXPECT_EQ(store.Key(" c:\\a\\edit.exe  "), "EDIT.EXE");
  // Found without regard to case; a spec differing only in case is the same.
  ASSERT_NE(store.FindItem("c:\\a\\edit.exe ", ">=1994 03/01"), nullptr);
  EXPECT_EQ(store.FindItem("EDIT.EXE", ">=1994 03/01"), nullptr);
  EXPECT_EQ(store.AddItem("EDIT.EXE", "", "Two, renamed", nullptr)->Description, "Two, renamed");
  EXPECT_EQ(store.size(), 3u);

  EXPECT_EQ(store.RemoveItem("C:\\A\\EDIT.EXE", ">=1994 03/01"), 1);  // the first of three
  EXPECT_EQ(store.RemoveItem("D:\\EDIT.EXE", ""), 1);                 // the last
  EXPECT_EQ(store.RemoveItem("D:\\EDIT.EXE", ""), 0);
  EXPECT_EQ(Entries(), (std::vector<std::string>{"Two, renamed|EDIT.EXE||"}));
  EXPECT_EQ(store.RemoveItem("EDIT.EXE", ""), 1);  // the key goes too
  EXPECT_EQ(store.size(), 0u);
  EXPECT_NE(store.AddItem("EDIT.EXE", "", "Back", nullptr), nullptr);
  EXPECT_EQ(Entries(), (std::vector<std::string>{"Back|EDIT.EXE||"}));
}

TEST_F(DictionaryStoreTest, LookupMatchesNamesAndDates) {
  CSoftwareDictionary& store = Load(
      "\"Dated\", DATED.EXE, \"V\", >=1994 03/01<=1994 12/31\r\n"
      "\"Strict\", STRICT.EXE, \"V\", >1994 03/01<1994 04/01 12:00\r\n"
      "\"Apps editor\", APPS\\EDIT.EXE\r\n"
      "\"Full\", C:\\TOOLS\\EDIT.EXE\r\n"
      "\"Any editor\", EDIT.EXE\r\n");
  struct Case {
    const char* path;
    const char* time;
    int want;
    const char* description;
  } cases[] = {
      {"C:\\APPS\\EDIT.EXE", "1995 01/01 00:00", 1, "Apps editor"},
      {"c:\\tools\\edit.exe ", "1995 01/01 00:00", 1, "Full"},  // lower case, trailing space
      {"D:\\X\\EDIT.EXE", "1995 01/01 00:00", 1, "Any editor"},
      {"D:\\X\\MYEDIT.EXE", "1995 01/01 00:00", 0, ""},   // not after a backslash
      {"edit.exe", "1995 01/01 00:00", 1, "Any editor"},  // equal to the whole path
      {"F:\\DATED.EXE", "1994 12/31 23:59", 1, "Dated"},  // date-only bounds compare the date
      {"F:\\DATED.EXE", "1994 03/01 00:00", 1, "Dated"},
      {"F:\\DATED.EXE", "1995 01/01 00:00", 0, ""},
      {"F:\\DATED.EXE", "1994 02/28 23:59", 0, ""},
      {"F:\\STRICT.EXE", "1994 03/01 10:00", 0, ""},  // equal over the bound's length
      {"F:\\STRICT.EXE", "1994 03/02 00:00", 1, "Strict"},
      {"F:\\STRICT.EXE", "1994 04/01 11:59", 1, "Strict"},
      {"F:\\STRICT.EXE", "1994 04/01 12:00", 0, ""},
      {"F:\\NONE.EXE", "1994 04/01 12:00", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " " + c.time);
    std::string description;
    EXPECT_EQ(store.LookupDesc(c.path, c.time, &description), c.want);
    EXPECT_EQ(description, c.description);
  }
}

TEST_F(DictionaryStoreTest, AMissingFileIsReportedAtEveryTryAndLoadsLater) {
  CSoftwareDictionary& store = Load("", false);
  std::string description;
  EXPECT_EQ(store.LookupDesc("C:\\EDIT.EXE", "1995 01/01 00:00", &description), -1);
  EXPECT_EQ(store.FindKey("EDIT.EXE", "", &description), -1);
  EXPECT_EQ(BoxTexts(),
            std::vector<std::string>(3, "Unable to open source file C:\\TARVELLE\\TVSOFT.DAT"));
  EXPECT_EQ(tp_.message_boxes.boxes()[0].type, static_cast<unsigned>(kMbOk | kMbIconExclamation));
  tp_.WriteFile(kFile, "\"Editor\", EDIT.EXE\r\n");
  EXPECT_EQ(store.FindKey("edit.exe", "", &description), 1);
  EXPECT_EQ(description, "Editor");
  // Loaded once: a change of the file is not seen again.
  tp_.WriteFile(kFile, "");
  EXPECT_EQ(store.FindKey("EDIT.EXE", "", &description), 1);
  EXPECT_EQ(store.FindKey("EDIT.EXE", ">=1994 03/01", &description), 0);
}

TEST_F(DictionaryStoreTest, AFailedSaveKeepsTheOldFileWhole) {
  const char kOld[] = "\"Old\", OLD.EXE\r\n";
  CSoftwareDictionary& store = Load(kOld);
  store.AddItem("NEW.EXE", "", "New", nullptr);
  for (FaultKind kind : {FaultKind::kOpen, FaultKind::kWrite}) {
    tp_.message_boxes.clear();
    tp_.faults.FailNth(kind, 1);
    EXPECT_FALSE(store.SaveDictionary());
    tp_.faults.Clear();
    EXPECT_EQ(tp_.ReadFile(kFile), kOld);
    EXPECT_EQ(BoxTexts(),
              std::vector<std::string>{"Unable to open source file C:\\TARVELLE\\TVSOFT.DAT"});
  }
  EXPECT_TRUE(store.SaveDictionary());
  EXPECT_EQ(tp_.ReadFile(kFile),
            "\"New\", NEW.EXE, \"(Unknown)\"\r\n\"Old\", OLD.EXE, \"(Unknown)\"\r\n");
}

TEST_F(DictionaryStoreTest, WithoutADirectoryNothingIsReadOrWritten) {
  store_.emplace(&tp_.context.platform(), "TARVELL.HLP");
  EXPECT_EQ(store_->LoadDictionary(), 1);
  store_->AddItem("EDIT.EXE", "", "Editor", nullptr);
  EXPECT_FALSE(store_->SaveDictionary());
  EXPECT_TRUE(tp_.message_boxes.boxes().empty());
}

TEST_F(DictionaryStoreTest, TheLibrarysStoreAnswersTheExportedCallsAndIsSavedAtShutDown) {
  tp_.WriteFile(kFile, "\"Editor\", C:\\APPS\\EDIT.EXE, \"Maker\", >=1994 03/01\r\n");
  char description[64] = "unchanged";
  EXPECT_EQ(CLicenseData::LookupDesc("c:\\apps\\edit.exe", "1994 03/01 09:00", description), 1);
  EXPECT_STREQ(description, "Editor");
  EXPECT_EQ(CLicenseData::FindKey("C:\\APPS\\EDIT.EXE", ">=1994 03/01", description), 1);
  strcpy(description, "unchanged");
  EXPECT_EQ(CLicenseData::FindKey("C:\\APPS\\EDIT.EXE", "", description), 0);
  EXPECT_STREQ(description, "unchanged");

  // A library of its own that goes away while current: unchanged, then
  // changed.
  for (bool modified : {false, true}) {
    std::optional<LibraryContext> library;
    library.emplace(tp_.context.platform());
    ScopedLibraryContext use(&*library);
    CSoftwareDictionary& store = library->Get<CLibraryApp>().dictionary();
    ASSERT_EQ(store.LoadDictionary(), 1);
    store.AddItem("CALC.EXE", "", "Calculator", nullptr);
    store.m_bModified = modified ? 1 : 0;
    library.reset();
    EXPECT_EQ(tp_.ReadFile(kFile).find("CALC.EXE") != std::string::npos, modified);
  }
}

}  // namespace
}  // namespace tarvelle::testing
