#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/text.h"

namespace tarvelle::platform {
namespace {

char B(int byte) { return static_cast<char>(byte); }
int U(char c) { return static_cast<unsigned char>(c); }

int Sign(int v) { return (v > 0) - (v < 0); }

class TextTest : public testing::Test {
 protected:
  static std::unique_ptr<Text> Make(int code_page, const char* locale = "en_US") {
    std::unique_ptr<Text> text = Text::Create(code_page, locale);
    EXPECT_NE(nullptr, text) << "code page " << code_page;
    return text;
  }
  std::unique_ptr<Text> ansi_ = Make(1252);
};

TEST_F(TextTest, CaseTables1252) {
  struct {
    int byte, upper, lower;
    const char* why;
  } cases[] = {
      {'a', 'A', 'a', "ASCII"},
      {'Z', 'Z', 'z', "ASCII"},
      {'1', '1', '1', "no case"},
      {0xE9, 0xC9, 0xE9, "e acute"},
      {0xC9, 0xC9, 0xE9, "E acute"},
      {0xE0, 0xC0, 0xE0, "a grave"},
      {0xFC, 0xDC, 0xFC, "u diaeresis"},
      {0xF8, 0xD8, 0xF8, "o stroke"},
      {0xFE, 0xDE, 0xFE, "thorn"},
      {0x9A, 0x8A, 0x9A, "s caron, in the 0x80 row"},
      {0x8A, 0x8A, 0x9A, "S caron"},
      {0x9C, 0x8C, 0x9C, "oe ligature"},
      {0x9E, 0x8E, 0x9E, "z caron"},
      {0xFF, 0x9F, 0xFF, "y diaeresis: its capital is 0x9F"},
      {0x9F, 0x9F, 0xFF, "Y diaeresis"},
      {0xDF, 0xDF, 0xDF, "sharp s: its capital is not one byte"},
      {0xB5, 0xB5, 0xB5, "micro sign: capital mu is not in the page"},
      {0xAA, 0xAA, 0xAA, "feminine ordinal"},
      {0xD7, 0xD7, 0xD7, "multiplication sign between capitals"},
      {0xF7, 0xF7, 0xF7, "division sign between small letters"},
      {0x80, 0x80, 0x80, "euro sign"},
      {0x81, 0x81, 0x81, "unassigned"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(c.upper, U(ansi_->ToUpper(B(c.byte))));
    EXPECT_EQ(c.lower, U(ansi_->ToLower(B(c.byte))));
  }
  // Every mapping is a pair: the counterpart maps back.
  for (int b = 1; b < 256; ++b) {
    char up = ansi_->ToUpper(B(b)), low = ansi_->ToLower(B(b));
    if (U(up) != b) {
      EXPECT_EQ(b, U(ansi_->ToLower(up))) << b;
    }
    if (U(low) != b) {
      EXPECT_EQ(b, U(ansi_->ToUpper(low))) << b;
    }
  }
  EXPECT_EQ(0, U(ansi_->ToUpper('\0')));
}

TEST_F(TextTest, UpperAndLowerInPlace) {
  char s[] = "d\xe9j\xe0 vu \xff!";
  EXPECT_EQ(s, ansi_->Upper(s));
  EXPECT_STREQ("D\xc9J\xc0 VU \x9f!", s);
  EXPECT_EQ(s, ansi_->Lower(s));
  EXPECT_STREQ("d\xe9j\xe0 vu \xff!", s);
}

TEST_F(TextTest, CaseFollowsTheCodePage) {
  std::unique_ptr<Text> cyrillic = Make(1251);
  EXPECT_EQ(1251, cyrillic->code_page());
  EXPECT_EQ(1252, ansi_->code_page());
  EXPECT_EQ(0xDF, U(cyrillic->ToUpper(B(0xFF))));  // ya; 0x9F in 1252
  EXPECT_EQ(0xB8, U(cyrillic->ToLower(B(0xA8))));  // IO; a diaeresis in 1252
  EXPECT_EQ(0xA8, U(ansi_->ToLower(B(0xA8))));
  EXPECT_EQ(0x90, U(cyrillic->ToLower(B(0x80))));  // DJE; the euro sign in 1252
}

TEST_F(TextTest, UnknownCodePage) {
  for (int cp : {0, 1, 1234, 65001, -1252}) {
    EXPECT_EQ(nullptr, Text::Create(cp, "en_US")) << cp;
  }
}

TEST_F(TextTest, CompareSortsAsTheLanguageDoes) {
  std::vector<std::string> words = {"f", "\xc9", "B", "Z", "e", "a", "\xe9", "E", "b", "A"};
  std::sort(words.begin(), words.end(), [&](const std::string& x, const std::string& y) {
    return ansi_->Compare(x.c_str(), y.c_str()) < 0;
  });
  // Small before capital, accented letters beside their base letters.
  std::vector<std::string> expected = {"a", "A", "b", "B", "e", "E", "\xe9", "\xc9", "f", "Z"};
  EXPECT_EQ(expected, words);
}

struct CompareCase {
  const char* a;
  const char* b;
  int compare;  // sign of Compare
  int no_case;  // sign of CompareNoCase
  const char* why;
};

TEST_F(TextTest, CompareAndCompareNoCase) {
  const CompareCase cases[] = {
      {"a", "B", -1, -1, "not byte order"},
      {"abc", "abc", 0, 0, "identical"},
      {"", "", 0, 0, "empty"},
      {"", "a", -1, -1, "prefix"},
      {"abc", "ABC", -1, 0, "case only"},
      {"\xe9t\xe9", "\xc9T\xc9", -1, 0, "accented, case only"},
      {"\x9a", "\x8a", -1, 0, "s caron pair"},
      {"e", "\xe9", -1, -1, "accent is more than case"},
      {"\xe9", "f", -1, -1, "accented before the next letter"},
      {"a\x01", "a", 1, 1, "an ignorable control byte still differs"},
      {"x\x81", "x\x8d", -1, -1, "unassigned bytes differ"},
      {"stra\xdf"
       "e",
       "STRASSE", 1, 1, "sharp s is not ss"},
  };
  for (const CompareCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.why << ": \"" << c.a << "\" \"" << c.b << "\"");
    EXPECT_EQ(c.compare, Sign(ansi_->Compare(c.a, c.b)));
    EXPECT_EQ(-c.compare, Sign(ansi_->Compare(c.b, c.a)));
    EXPECT_EQ(c.no_case, Sign(ansi_->CompareNoCase(c.a, c.b)));
    EXPECT_EQ(-c.no_case, Sign(ansi_->CompareNoCase(c.b, c.a)));
  }
}

TEST_F(TextTest, SingleBytePageHasNoLeadBytes) {
  EXPECT_FALSE(ansi_->IsDoubleByte());
  const char s[] = "\x81\x40";
  for (int b = 0; b < 256; ++b) EXPECT_FALSE(ansi_->IsLeadByte(B(b))) << b;
  EXPECT_EQ(s + 1, ansi_->Next(s));
  EXPECT_EQ(s + 2, ansi_->Next(s + 1));
  EXPECT_EQ(s + 2, ansi_->Next(s + 2));
}

TEST_F(TextTest, DoubleBytePages) {
  struct {
    int code_page;
    std::vector<int> leads, singles;
  } pages[] = {
      {932, {0x81, 0x82, 0x9F, 0xE0, 0xFC}, {0x00, 0x40, 0x7F, 0x80, 0xA0, 0xA1, 0xDF, 0xFD}},
      {936, {0x81, 0xB0, 0xFE}, {0x40, 0x7F, 0x80}},
      {949, {0x81, 0xB0, 0xFE}, {0x41, 0x80}},
      {950, {0x81, 0xA4, 0xFE}, {0x41, 0x80}},
  };
  for (const auto& p : pages) {
    SCOPED_TRACE(p.code_page);
    std::unique_ptr<Text> text = Make(p.code_page, "ja_JP");
    ASSERT_NE(nullptr, text);
    EXPECT_TRUE(text->IsDoubleByte());
    for (int b : p.leads) EXPECT_TRUE(text->IsLeadByte(B(b))) << b;
    for (int b : p.singles) EXPECT_FALSE(text->IsLeadByte(B(b))) << b;
  }
}

class ShiftJisTest : public testing::Test {
 protected:
  std::unique_ptr<Text> sjis_ = Text::Create(932, "ja_JP");
};

TEST_F(ShiftJisTest, NextStepsByCharacters) {
  ASSERT_NE(nullptr, sjis_);
  const char s[] =
      "\x95\x5c"
      "a\xb1\x82";  // kanji with a '\' trail, ASCII, katakana, lone lead
  EXPECT_EQ(s + 2, sjis_->Next(s));
  EXPECT_EQ(s + 3, sjis_->Next(s + 2));
  EXPECT_EQ(s + 4, sjis_->Next(s + 3));
  EXPECT_EQ(s + 5, sjis_->Next(s + 4));  // a lead byte before the NUL stands alone
  EXPECT_EQ(s + 5, sjis_->Next(s + 5));
}

TEST_F(ShiftJisTest, CaseLeavesDoubleByteCharactersAlone) {
  ASSERT_NE(nullptr, sjis_);
  char s[] =
      "a\x83\x61"
      "b\x82\x60";  // trail bytes 'a' and '`'
  sjis_->Upper(s);
  EXPECT_STREQ(
      "A\x83\x61"
      "B\x82\x60",
      s);
  char t[] = "A\x82\x41Z";  // trail byte 'A'
  sjis_->Lower(t);
  EXPECT_STREQ("a\x82\x41z", t);
  EXPECT_EQ(0x81, U(sjis_->ToUpper(B(0x81))));  // lead bytes have no case
}

TEST_F(ShiftJisTest, CompareDecodesCharacters) {
  ASSERT_NE(nullptr, sjis_);
  // Hiragana a < i < u, whatever their trail bytes.
  EXPECT_LT(sjis_->Compare("\x82\xa0", "\x82\xa2"), 0);
  EXPECT_LT(sjis_->Compare("\x82\xa2", "\x82\xa4"), 0);
  EXPECT_EQ(0, sjis_->Compare("\x82\xa0z", "\x82\xa0z"));
  // Full-width A and half-width A differ, also without regard to case.
  EXPECT_NE(0, sjis_->Compare("\x82\x60", "A"));
  EXPECT_NE(0, sjis_->CompareNoCase("\x82\x60", "a"));
  EXPECT_EQ(0, sjis_->CompareNoCase("\x82\xa0"
                                    "abc",
                                    "\x82\xa0"
                                    "ABC"));
  EXPECT_LT(sjis_->Compare("a", "B"), 0);
}

}  // namespace
}  // namespace tarvelle::platform
