#include "ui/resource_format.h"
#include "resources/resource_ids.h"

#include <gtest/gtest.h>

#include "ui/resources.h"
#include "ui/ui_constants.h"

namespace tarvelle::platform {
namespace {

TEST(ResourceFormat, DialogWithControls) {
  const char* text = R"(# a comment line
dialog 5013   # trailing comment
  caption "Create \"New\" Group"
  position 10 12
  size 151 61
  style WS_POPUP | ws_caption | DS_MODALFRAME | 0x100
  font 8 "MS Sans Serif"
  control -1 STATIC "&Create:\t1" 4 10 91 8 SS_LEFT
  control 1089 edit "" 5 22 116 13 WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL
  control 1 BUTTON "OK" 3 44 45 14 BS_DEFPUSHBUTTON | NOT WS_VISIBLE
  control 1042 DateCondition COMBOBOX "" 24 179 89 68
end
)";
  ResourceSet set;
  ASSERT_TRUE(ParseResources(text, "t.txt", &set).ok());
  ASSERT_EQ(set.dialogs.count(5013), 1u);
  const DialogTemplate& d = set.dialogs.at(5013);
  EXPECT_EQ(d.caption, "Create \"New\" Group");
  EXPECT_EQ(d.x, 10);
  EXPECT_EQ(d.y, 12);
  EXPECT_EQ(d.cx, 151);
  EXPECT_EQ(d.cy, 61);
  EXPECT_EQ(d.style, WS_POPUP | WS_CAPTION | DS_MODALFRAME | 0x100u);
  EXPECT_EQ(d.font_points, 8);
  EXPECT_EQ(d.font_face, "MS Sans Serif");
  ASSERT_EQ(d.controls.size(), 4u);
  EXPECT_EQ(d.controls[0].id, -1);
  EXPECT_EQ(d.controls[0].class_name, "STATIC");
  EXPECT_EQ(d.controls[0].text, "&Create:\t1");
  EXPECT_EQ(d.controls[0].style, WS_CHILD | WS_VISIBLE | SS_LEFT);
  EXPECT_EQ(d.controls[1].class_name, "EDIT");
  EXPECT_EQ(d.controls[1].style, WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL);
  EXPECT_EQ(d.controls[1].x, 5);
  EXPECT_EQ(d.controls[1].cy, 13);
  EXPECT_EQ(d.controls[2].style, WS_CHILD | BS_DEFPUSHBUTTON);
  // A named control: the name is the code's and not part of the template.
  EXPECT_EQ(d.controls[3].id, 1042);
  EXPECT_EQ(d.controls[3].class_name, "COMBOBOX");
  EXPECT_EQ(d.controls[3].text, "");
  EXPECT_EQ(d.controls[3].x, 24);
  EXPECT_EQ(d.controls[3].cy, 68);
  EXPECT_EQ(d.controls[3].style, WS_CHILD | WS_VISIBLE);
}

TEST(ResourceFormat, StringsAndBitmaps) {
  const char* text = R"(strings
  79 "Product"
  0xF110 "Please enter an integer."
  7 "caf\xe9"
  80 EmptyDescription "Empty \"here\""
end
bitmap 104 4 2
  colour 0 0x123456
  row "0C0D"
  row "F9a7"
end
)";
  ResourceSet set;
  ASSERT_TRUE(ParseResources(text, "t.txt", &set).ok());
  EXPECT_EQ(set.strings.at(79), "Product");
  EXPECT_EQ(set.strings.at(61712), "Please enter an integer.");
  EXPECT_EQ(set.strings.at(7), "caf\xe9");
  EXPECT_EQ(set.strings.at(80), "Empty \"here\"");
  const BitmapResource& b = set.bitmaps.at(104);
  EXPECT_EQ(b.width, 4);
  EXPECT_EQ(b.height, 2);
  std::vector<COLORREF> expected = {0x123456,         RGB(0, 0, 255),     0x123456,
                                    RGB(255, 0, 255), RGB(255, 255, 255), RGB(255, 0, 0),
                                    RGB(0, 255, 0),   RGB(192, 192, 192)};
  EXPECT_EQ(b.pixels, expected);
}

TEST(ResourceFormat, BadInputNamesTheLine) {
  struct Case {
    const char* text;
    const char* message;  // expected part of the status message
  };
  const Case cases[] = {
      {"frobnicate 1\n", "t.txt:1: unknown statement"},
      {"strings\n  1 \"open\nend\n", "t.txt:2: unterminated string"},
      {"strings\n  1 \"a\\q\"\nend\n", "t.txt:2: unknown escape"},
      {"strings\n  1 \"a\"\n", "strings without end"},
      {"strings\n  1 \"a\"\n  1 \"b\"\nend\n", "t.txt:3: string 1 defined twice"},
      {"strings\n  70000 \"a\"\nend\n", "out of range"},
      {"strings\n  99999999999 \"a\"\nend\n", "number too large"},
      {"strings\n  12ab \"a\"\nend\n", "malformed number"},
      {"strings\n  1 Name\nend\n", "t.txt:2: expected: NUMBER [NAME] \"TEXT\""},
      {"strings\n  1 Two Names \"a\"\nend\n", "t.txt:2: expected: NUMBER [NAME] \"TEXT\""},
      {"dialog 1\n  style WS_BOGUS\nend\n", "t.txt:2: unknown style name WS_BOGUS"},
      {"dialog 1\n  style WS_CHILD |\nend\n", "style ends with |"},
      {"dialog 1\n  style WS_CHILD WS_BORDER\nend\n", "expected | between"},
      {"dialog 1\n  control 5 SLIDER \"\" 0 0 1 1\nend\n", "unknown control class SLIDER"},
      {"dialog 1\n  control 5 EDIT \"\" 0 0 1\nend\n", "t.txt:2: expected: control"},
      {"dialog 1\n  control 5 Name EDIT \"\" 0 0 1\nend\n", "t.txt:2: expected: control"},
      {"dialog 1\n  control 5 Two Names EDIT \"\" 0 0 1 1\nend\n", "t.txt:2: expected: control"},
      {"dialog 1\n  control -1 Name EDIT \"\" 0 0 1 1\nend\n", "out of range: control number"},
      {"dialog 1\n  control 5 Name SLIDER \"\" 0 0 1 1\nend\n", "unknown control class SLIDER"},
      {"dialog 1\n  size -1 3\nend\n", "negative size"},
      {"dialog 1\nend\ndialog 1\nend\n", "t.txt:3: dialog 1 defined twice"},
      {"dialog 1\n  caption \"x\"\n", "dialog without end"},
      {"bitmap 1 2 2\n  row \"00\"\nend\n", "fewer rows"},
      {"bitmap 1 2 1\n  row \"000\"\nend\n", "row length"},
      {"bitmap 1 2 1\n  row \"0G\"\nend\n", "hex digits only"},
      {"bitmap 1 2 1\n  row \"00\"\n  row \"00\"\nend\n", "more rows"},
      {"bitmap 1 2 1\n  row \"00\"\n  colour 1 0\nend\n", "colour after the first row"},
      {"bitmap 1 2000 1\nend\n", "out of range: width"},
      {"strings\n  1 @\nend\n", "unexpected character '@'"},
  };
  for (const Case& c : cases) {
    ResourceSet set;
    Status s = ParseResources(c.text, "t.txt", &set);
    EXPECT_FALSE(s.ok()) << c.text;
    EXPECT_NE(s.message().find(c.message), std::string::npos) << c.text << " -> " << s.message();
  }
}

TEST(ResourceFormat, LongLineIsRefused) {
  std::string text = "strings\n  1 \"" + std::string(kMaxResourceLine, 'a') + "\"\nend\n";
  ResourceSet set;
  EXPECT_NE(ParseResources(text, "t", &set).message().find("line too long"), std::string::npos);
}

TEST(HelpFileFormat, TopicsByContext) {
  const char* text = R"(help "Tarvelle Help"
topic 0x21389 "Metering"
  "First paragraph."
  "Second."
end

topic 136076 "Product list"
end
)";
  HelpFile help;
  ASSERT_TRUE(ParseHelpFile(text, "H", &help).ok());
  EXPECT_EQ(help.title, "Tarvelle Help");
  ASSERT_NE(help.Find(0x20000 + 5001), nullptr);
  EXPECT_EQ(help.Find(0x20000 + 5001)->title, "Metering");
  EXPECT_EQ(help.Find(0x20000 + 5001)->paragraphs,
            (std::vector<std::string>{"First paragraph.", "Second."}));
  EXPECT_TRUE(help.Find(0x20000 + 5004)->paragraphs.empty());
  EXPECT_EQ(help.Find(5), nullptr);
}

TEST(HelpFileFormat, BadFilesLeaveItEmpty) {
  const char* cases[] = {
      "",
      "topic 1 \"x\"\nend\n",                                  // no title line
      "help \"t\"\ntopic 1 \"x\"\n  \"p\"\n",                  // topic without end
      "help \"t\"\ntopic 1 \"x\"\n  12\nend\n",                // not a text line
      "help \"t\"\ntopic 1 \"x\"\nend\ntopic 1 \"y\"\nend\n",  // twice
      "help \"t\"\ndialog 5\nend\n",                           // not a topic
  };
  for (const char* c : cases) {
    HelpFile help;
    help.title = "stale";
    EXPECT_FALSE(ParseHelpFile(c, "H", &help).ok()) << c;
    EXPECT_TRUE(help.title.empty());
    EXPECT_TRUE(help.topics.empty());
  }
  HelpFile help;
  EXPECT_FALSE(ParseHelpFile(std::string(kMaxHelpText + 1, ' '), "H", &help).ok());
}

TEST(EmbeddedResources, EveryFileParses) {
  EXPECT_TRUE(LibraryResourcesStatus().ok()) << LibraryResourcesStatus().ToString();
  ASSERT_GT(kEmbeddedFileCount, 0u);
  EXPECT_EQ(LibraryResources().strings.at(resources::kParseInt), "Please enter an integer.");
  EXPECT_EQ(LibraryResources().strings.at(resources::kParseIntRange),
            "Please enter an integer between %1 and %2.");
  EXPECT_EQ(LibraryResources().strings.at(resources::kParseStringSize),
            "Please enter no more than %1 characters.");
  EXPECT_FALSE(EmbeddedFileData("FRAMEWORK.TXT").empty());
  // The header the build generated from resources/ holds what the parser reads.
  for (const resources::NamedString& s : resources::kNamedStrings) {
    auto found = LibraryResources().strings.find(s.id);
    ASSERT_NE(found, LibraryResources().strings.end()) << s.id;
    EXPECT_EQ(found->second, s.text) << s.id;
  }
  EXPECT_TRUE(EmbeddedFileData("README.md").empty());
  EXPECT_TRUE(EmbeddedFileData("missing.txt").empty());
}

}  // namespace
}  // namespace tarvelle::platform
