#include "database/product_identification.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <tarvelle/license_data.h>

#include "database/date_conditions.h"
#include "support/test_platform.h"

namespace {

using tarvelle::database::ConditionForWindow;
using tarvelle::database::DateWindow;
using tarvelle::database::ParseProductRequest;
using tarvelle::database::ProductRequest;
using tarvelle::database::WindowForCondition;
using tarvelle::platform::Clock;
using tarvelle::platform::LibraryContext;
using tarvelle::platform::Platform;
using tarvelle::platform::ScopedLibraryContext;
using tarvelle::platform::Text;
using tarvelle::testing::TestPlatform;

constexpr LONG kOpen = 2147483647;

// The test platform with one service swapped, current for the fixture's
// lifetime.
struct SwappedPlatform {
  explicit SwappedPlatform(Clock* clock, Text* text = nullptr)
      : context(Swap(tp.context.platform(), clock, text)), use(&context) {}
  static Platform Swap(Platform p, Clock* clock, Text* text) {
    if (clock != nullptr) p.clock = clock;
    if (text != nullptr) p.text = text;
    return p;
  }
  TestPlatform tp;
  LibraryContext context;
  ScopedLibraryContext use;
};

// Sets TZ for the host clock for a scope.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* tz) {
    const char* old = std::getenv("TZ");
    had_old_ = old != nullptr;
    if (had_old_) old_ = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~ScopedTimeZone() {
    if (had_old_) {
      setenv("TZ", old_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  bool had_old_;
  std::string old_;
};

// --- Path matching ---------------------------------------------------------

struct MatchCase {
  const char* path;
  const char* definition;
  bool match;
};

const MatchCase kMatchCases[] = {
    {"C:\\APPS\\TOOLS\\EDITOR.EXE", "EDITOR.EXE", true},
    {"C:\\APPS\\TOOLS\\EDITOR.EXE", "TOOLS\\EDITOR.EXE", true},
    {"C:\\APPS\\TOOLS\\EDITOR.EXE", "C:\\APPS\\TOOLS\\EDITOR.EXE", true},
    {"C:\\APPS\\TOOLS\\EDITOR.EXE", "TOR.EXE", false},  // whole components only
    {"C:\\APPS\\TOOLS\\EDITOR.EXE", "EDITOR.EX", false},
    {"C:\\APPS\\TOOLS\\EDITOR.EXE", "APPS", true},  // a directory is a component
    {"C:\\APPS\\TOOLS\\EDITOR.EXE", "APPS\\", true},
    {"C:\\APPS\\TOOLS\\EDITOR.EXE", "C:", true},  // the drive becomes \C\ .
    {"C:\\APPS\\TOOLS\\EDITOR.EXE", "D:\\APPS\\TOOLS\\EDITOR.EXE", false},
    {"c:\\apps\\editor.exe", "EDITOR.EXE", true},  // case is ignored
    {"C:\\APPS\\EDITOR.EXE", "editor.exe", true},
    {"C:\\APPS\\EDITOR.EXE", ":EDITOR.EXE", true},  // ":" are removed first
    {"C:\\APPS\\EDITOR.EXE", "", true},             // empty: matches every path
    {"", "", true},
    {"", "EDITOR.EXE", false},
    {"\\\\SERVER\\VOL\\APP.EXE", "\\\\SERVER\\VOL\\APP.EXE", true},
    {"\\\\SERVER\\VOL\\APP.EXE", "SERVER\\VOL\\APP.EXE", true},
    {"\\\\SERVER\\VOL\\APP.EXE", "C:\\VOL\\APP.EXE", false},  // no drive-letter match
    {"\\\\SERVER\\VOL:APP.EXE", "VOLAPP.EXE", true},
    {"C:\\D\xc9J\xc0\\VU.EXE", "d\xe9j\xe0\\vu.exe", true},  // code page 1252 case rules
    {"C:\\D\xc9J\xc0\\VU.EXE", "DEJA\\VU.EXE", false},
};

TEST(ComparePathTest, MatchesWholeComponentsWithoutCase) {
  TestPlatform tp;
  for (const MatchCase& c : kMatchCases) {
    EXPECT_EQ(CLicenseData::ComparePathWithDefinition(c.path, c.definition), c.match ? 1 : 0)
        << c.path << " / " << c.definition;
  }
}

// FindProduct normalises on its own fast path; it must agree with the
// definition of a match.
TEST(ComparePathTest, FindProductAgreesWithComparePath) {
  TestPlatform tp;
  for (const MatchCase& c : kMatchCases) {
    CLicenseData db;
    CProduct* p = db.Products.Add("P");
    p->FileName = c.definition;
    EXPECT_EQ(db.FindProduct(c.path, 0, "", "", nullptr) == p, c.match)
        << c.path << " / " << c.definition;
  }
}

// On a double-byte page the search steps by whole characters: the trail
// byte 0x5C of 0x95 0x5C is not a backslash that begins a component.
TEST(ComparePathTest, DoubleBytePageMatchesOnCharacterBoundaries) {
  std::unique_ptr<Text> sjis = Text::Create(932, "ja_JP");
  ASSERT_NE(sjis, nullptr);
  const char* path = "C:\\\x95\\X.EXE";
  {
    TestPlatform tp;
    EXPECT_EQ(CLicenseData::ComparePathWithDefinition(path, "X.EXE"), 1);
  }
  SwappedPlatform sp(nullptr, sjis.get());
  EXPECT_EQ(CLicenseData::ComparePathWithDefinition(path, "X.EXE"), 0);
  EXPECT_EQ(CLicenseData::ComparePathWithDefinition(path, "\x95\\X.EXE"), 1);
  CLicenseData db;
  CProduct* p = db.Products.Add("P");
  p->FileName = "x.exe";
  EXPECT_EQ(db.FindProduct(path, 0, "", "", nullptr), nullptr);
  EXPECT_EQ(db.FindProduct("C:\\\x95\\\\X.EXE", 0, "", "", nullptr), p);
}

// --- FindProduct -----------------------------------------------------------

// Products whose keys fall in buckets 1 ("AB"), 14 ("A", then "R" in front
// of it) and 15 ("B"); map order is AB, R, A, B.
class FindProductTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* key : {"A", "B", "R", "AB"}) {
      CProduct* p = db_.Products.Add(key);
      p->Description = key;
      p->FileName = "APP.EXE";
    }
    db_.Products.Lookup("AB", ab_);
    db_.Products.Lookup("R", r_);
    db_.Products.Lookup("A", a_);
    db_.Products.Lookup("B", b_);
  }
  std::vector<CProduct*> FindAll(const char* path, LONG t) {
    std::vector<CProduct*> found;
    for (CProduct* p = db_.FindProduct(path, t, "ANN", "PC1", nullptr); p != nullptr;
         p = db_.FindProduct(path, t, "ANN", "PC1", p)) {
      found.push_back(p);
    }
    return found;
  }

  TestPlatform tp_;
  CLicenseData db_;
  CProduct* ab_ = nullptr;
  CProduct* r_ = nullptr;
  CProduct* a_ = nullptr;
  CProduct* b_ = nullptr;
};

TEST_F(FindProductTest, VisitsMatchesInMapOrderAfterThePreviousOne) {
  EXPECT_EQ(FindAll("C:\\APP.EXE", 1000), (std::vector<CProduct*>{ab_, r_, a_, b_}));
  EXPECT_EQ(db_.FindProduct("C:\\APP.EXE", 1000, "", "", b_), nullptr);  // after the last
  r_->FileName = "OTHER.EXE";  // a client changes the definition directly
  EXPECT_EQ(FindAll("C:\\APP.EXE", 1000), (std::vector<CProduct*>{ab_, a_, b_}));
  EXPECT_EQ(db_.FindProduct("C:\\APP.EXE", 1000, "", "", r_), a_);  // after a non-match
  EXPECT_EQ(FindAll("D:\\OTHER.EXE", 1000), (std::vector<CProduct*>{r_}));
}

// FindProduct keeps normalised definitions between calls; every change a
// client makes to the map or to a FileName must show in the next call.
TEST_F(FindProductTest, ChangesBetweenCallsShowAtOnce) {
  EXPECT_EQ(FindAll("C:\\APP.EXE", 0).size(), 4u);
  r_->FileName.SetAt(0, 'X');  // in place, same length
  EXPECT_EQ(FindAll("C:\\APP.EXE", 0), (std::vector<CProduct*>{ab_, a_, b_}));
  EXPECT_EQ(FindAll("C:\\XPP.EXE", 0), (std::vector<CProduct*>{r_}));
  ASSERT_TRUE(db_.Products.RemoveKey("AB"));
  CProduct* q = db_.Products.Add("Q");  // bucket 13, before R
  q->FileName = "xpp.exe";
  EXPECT_EQ(FindAll("C:\\XPP.EXE", 0), (std::vector<CProduct*>{q, r_}));
  EXPECT_EQ(FindAll("C:\\APP.EXE", 0), (std::vector<CProduct*>{a_, b_}));

  // Databases used in turn, more of them than are kept, with different
  // definitions at the same places.
  std::vector<std::unique_ptr<CLicenseData>> others;
  for (int i = 0; i < 6; ++i) {
    others.push_back(std::make_unique<CLicenseData>());
    others.back()->Products.Add("A")->FileName = "APP" + std::to_string(i) + ".EXE";
  }
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 6; ++i) {
      std::string path = "C:\\APP" + std::to_string(i) + ".EXE";
      std::string other = "C:\\APP" + std::to_string((i + 1) % 6) + ".EXE";
      EXPECT_NE(others[i]->FindProduct(path.c_str(), 0, "", "", nullptr), nullptr);
      EXPECT_EQ(others[i]->FindProduct(other.c_str(), 0, "", "", nullptr), nullptr);
    }
  }
}

// FindProduct through its index against the definition of a match, walked
// in map order, on random databases that a client keeps changing between
// calls: FileNames assigned, edited in place or through their buffer,
// records replaced, added and removed, date windows moved.
TEST(FindProductDifferentialTest, AgreesWithComparePathInMapOrderAcrossEdits) {
  TestPlatform tp;
  std::mt19937 rng(16);
  const std::vector<std::string> parts = {"APP.EXE", "TOOLS", "C:", "\\",   "\\\\", "",
                                          ":",       "apps",  "X",  "A\\B", "EXE"};
  auto random_text = [&](int most) {
    std::string s;
    for (int n = std::uniform_int_distribution<int>(0, most)(rng); n > 0; --n) {
      s += parts[std::uniform_int_distribution<size_t>(0, parts.size() - 1)(rng)];
      if (rng() % 2 == 0) s += '\\';
    }
    return s;
  };
  auto reference = [](CLicenseData& db, const std::string& path, LONG t, CProduct* after) {
    bool past = after == nullptr;
    POSITION pos = db.Products.GetStartPosition();
    while (pos != nullptr) {
      CStringDll key;
      CProduct* p = nullptr;
      db.Products.GetNextAssoc(pos, key, p);
      if (!past) {
        past = p == after;
        continue;
      }
      if (p == nullptr || t < p->DateFrom || t > p->DateTo) continue;
      if (CLicenseData::ComparePathWithDefinition(path.c_str(), p->FileName)) return p;
    }
    return static_cast<CProduct*>(nullptr);
  };
  for (int round = 0; round < 20; ++round) {
    CLicenseData db;
    std::vector<std::string> keys;
    for (int i = 0; i < 40; ++i) {
      keys.push_back("K" + std::to_string(i));
      db.Products.Add(keys.back().c_str())->FileName = random_text(3);
    }
    for (int step = 0; step < 200; ++step) {
      CProduct* p = nullptr;
      const std::string& key = keys[rng() % keys.size()];
      bool present = db.Products.Lookup(key.c_str(), p) && p != nullptr;
      switch (rng() % 7) {
        case 0:
          if (present) p->FileName = random_text(3);
          break;
        case 1:
          if (present && p->FileName.GetLength() > 0) {
            p->FileName.SetAt(static_cast<int>(rng() % p->FileName.GetLength()),
                              "AX\\:"[rng() % 4]);
          }
          break;
        case 2:
          if (present) {
            std::string t = random_text(2);
            std::strcpy(p->FileName.GetBuffer(static_cast<int>(t.size())), t.c_str());
            p->FileName.ReleaseBuffer();
          }
          break;
        case 3: {
          // The map keeps the new record; the replaced one is the caller's.
          auto fresh = std::make_unique<CProduct>();
          fresh->FileName = random_text(2);
          CProduct* old = nullptr;
          bool had = db.Products.Lookup(key.c_str(), old);
          db.Products.SetAt(key.c_str(), rng() % 5 == 0 ? nullptr : fresh.release());
          if (had) delete old;
          break;
        }
        case 4:
          if (present) {
            db.Products.RemoveKey(key.c_str());
          } else {
            db.Products.Add(key.c_str());
          }
          break;
        case 5:
          if (present) {
            p->DateFrom = static_cast<LONG>(rng() % 3) * 100;
            p->DateTo = p->DateFrom + static_cast<LONG>(rng() % 300);
          }
          break;
        default:
          break;
      }
      std::string path = random_text(5);
      LONG t = static_cast<LONG>(rng() % 400);
      CProduct* after = nullptr;
      for (int hop = 0; hop < 4; ++hop) {
        CProduct* want = reference(db, path, t, after);
        ASSERT_EQ(db.FindProduct(path.c_str(), t, "", "", after), want)
            << "round " << round << " step " << step << " path " << path;
        if (want == nullptr) break;
        after = want;
      }
    }
  }
}

TEST_F(FindProductTest, AfterAProductOfAnotherDatabaseFindsNothing) {
  CProduct stranger;
  EXPECT_EQ(db_.FindProduct("C:\\APP.EXE", 1000, "", "", &stranger), nullptr);
}

TEST_F(FindProductTest, DateWindowIsInclusive) {
  ab_->DateFrom = 1000;
  ab_->DateTo = 2000;
  r_->DateFrom = 1001;
  a_->DateTo = 999;
  EXPECT_EQ(FindAll("C:\\APP.EXE", 999), (std::vector<CProduct*>{a_, b_}));
  EXPECT_EQ(FindAll("C:\\APP.EXE", 1000), (std::vector<CProduct*>{ab_, b_}));
  EXPECT_EQ(FindAll("C:\\APP.EXE", 2000), (std::vector<CProduct*>{ab_, r_, b_}));
  EXPECT_EQ(FindAll("C:\\APP.EXE", 2001), (std::vector<CProduct*>{r_, b_}));
  EXPECT_TRUE(FindAll("C:\\APP.EXE", -1).empty());  // before 1970: below DateFrom 0
}

TEST_F(FindProductTest, PathLongerThan259CharactersMatchesNothing) {
  ab_->FileName = "";  // matches every path
  std::string path = "C:\\" + std::string(259 - 3 - 8, 'D') + "\\APP.EXE";
  ASSERT_EQ(path.size(), 259u);
  EXPECT_EQ(FindAll(path.c_str(), 0), (std::vector<CProduct*>{ab_, r_, a_, b_}));
  path.insert(3, "D");
  EXPECT_TRUE(FindAll(path.c_str(), 0).empty());
  EXPECT_EQ(db_.FindProduct((path + "|0|ANN|PC1").c_str(), nullptr), nullptr);
  // A definition as long as the whole path still matches it.
  b_->FileName = "C:\\" + std::string(259 - 3 - 8, 'd') + "\\app.exe";
  path.erase(3, 1);
  EXPECT_EQ(db_.FindProduct(path.c_str(), 0, "", "", a_), b_);
}

TEST_F(FindProductTest, RequestLineFindsProductsOfItsPathAndTime) {
  r_->FileName = "OTHER.EXE";
  a_->DateFrom = 0x2F5A3C01;
  b_->DateTo = 0x2F5A3BFF;
  // Only AB matches the path and holds 0x2F5A3C00.
  EXPECT_EQ(db_.FindProduct("C:\\APP.EXE|2F5A3C00|JOHN|PC1", nullptr), ab_);
  EXPECT_EQ(db_.FindProduct("C:\\APP.EXE|2F5A3C00|JOHN|PC1", ab_), nullptr);
  EXPECT_EQ(db_.FindProduct("c:\\app.exe|2f5a3c01|JOHN|PC1", ab_), a_);
  EXPECT_EQ(db_.FindProduct("C:\\APP.EXE|2F5A3BFF", ab_), b_);
  EXPECT_EQ(db_.FindProduct("C:\\APP.EXE extra|2F5A3C00|JOHN|PC1", nullptr), ab_);
  EXPECT_EQ(db_.FindProduct("C:\\OTHER.EXE|2F5A3C00|JOHN|PC1", nullptr), r_);
  EXPECT_EQ(db_.FindProduct("", nullptr), nullptr);
}

struct RequestCase {
  const char* request;
  const char* path;
  uint32_t file_time;
  const char* user;
  const char* computer;
};

TEST(ProductRequestTest, SplitsTheFields) {
  TestPlatform tp;
  const RequestCase cases[] = {
      {"C:\\APP.EXE|2F5A3C00|JOHN|PC1", "C:\\APP.EXE", 0x2F5A3C00, "JOHN", "PC1"},
      {"c:\\d\xe9j\xe0.exe|1|ann|pc1", "C:\\D\xc9J\xc0.EXE", 1, "ann", "pc1"},  // path only
      {"C:\\MY APP.EXE|10|JOHN DOE|PC 1", "C:\\MY", 0x10, "JOHN", "PC"},        // blanks end fields
      {"C:\\APP.EXE|2f5a3c00xyz|U|C", "C:\\APP.EXE", 0x2F5A3C00, "U", "C"},
      {"C:\\APP.EXE|zz|U|C", "C:\\APP.EXE", 0, "U", "C"},                  // no digits
      {"C:\\APP.EXE|123456789|U|C", "C:\\APP.EXE", 0x23456789, "U", "C"},  // 32-bit wrap
      {"C:\\APP.EXE||U|C", "C:\\APP.EXE", 0, "U", "C"},
      // A missing "|" leaves the text: the later fields read it again.
      {"C:\\APP.EXE", "C:\\APP.EXE", 0xC, "C:\\APP.EXE", "C:\\APP.EXE"},
      {"C:\\APP.EXE|FF|U", "C:\\APP.EXE", 0xFF, "U", "U"},
      {"|FF||", "", 0xFF, "", ""},
      {"", "", 0, "", ""},
  };
  for (const RequestCase& c : cases) {
    ProductRequest r = ParseProductRequest(c.request, *tp.text);
    EXPECT_EQ(r.path, c.path) << c.request;
    EXPECT_EQ(r.file_time, c.file_time) << c.request;
    EXPECT_EQ(r.user, c.user) << c.request;
    EXPECT_EQ(r.computer, c.computer) << c.request;
  }
}

// --- Product definition strings --------------------------------------------

// Local times of one zone, worked out from the zone's rules outside the
// library.
struct ZoneCase {
  const char* tz;
  LONG midnight_1995_03_14;
  LONG end_1995_03_14;  // 23:59:59
  LONG utc_midnight_1995_07_01;
  const char* utc_midnight_1995_07_01_local;
  LONG midnight_2021_03_28;            // the day summer time begins in Europe
  const char* end_of_2021_03_28_text;  // midnight + 86399 written as a date
  LONG local_2021_03_28_0230;          // in Berlin a time that does not exist
  const char* minus_one_text;
};

void PrintTo(const ZoneCase& z, std::ostream* os) { *os << z.tz; }

const ZoneCase kZones[] = {
    {"UTC", 795139200, 795225599, 804556800, "1995 07/01", 1616889600, "2021 03/28 23:59",
     1616898600, "1969 12/31 23:59"},
    {"Europe/Berlin", 795135600, 795221999, 804556800, "1995 07/01 02:00", 1616886000,
     "2021 03/29 00:59", 1616895000, "1970 01/01 00:59"},
    {"Asia/Kolkata", 795119400, 795205799, 804556800, "1995 07/01 05:30", 1616869800,
     "2021 03/28 23:59", 1616878800, "1970 01/01 05:29"},
};

class ProductStringTest : public ::testing::TestWithParam<ZoneCase> {
 protected:
  ProductStringTest() : zone_(GetParam().tz), host_(Clock::Host()) {}

  static std::string ToString(LPCSTR file_name, LONG from, LONG to) {
    char out[260];
    CLicenseData::ConvertProductToString(out, file_name, from, to);
    return out;
  }
  struct Parsed {
    std::string file_name;
    LONG from;
    LONG to;
  };
  static Parsed FromString(LPCSTR text) {
    char name[260];
    Parsed p{"", 12345, 12345};
    CLicenseData::ConvertProductFromString(text, name, p.from, p.to);
    p.file_name = name;
    return p;
  }

  ScopedTimeZone zone_;
  SwappedPlatform host_;
};

TEST_P(ProductStringTest, WritesBoundsAsLocalDates) {
  const ZoneCase& z = GetParam();
  EXPECT_EQ(ToString("editor.exe", 0, kOpen), "EDITOR.EXE");
  EXPECT_EQ(ToString("editor.exe", z.midnight_1995_03_14, kOpen), "EDITOR.EXE>=1995 03/14");
  EXPECT_EQ(ToString("EDITOR.EXE", 0, z.end_1995_03_14), "EDITOR.EXE<1995 03/14 23:59");
  EXPECT_EQ(ToString("E.EXE", z.midnight_1995_03_14 + 86399, z.midnight_1995_03_14 + 86400 * 2),
            "E.EXE>1995 03/14 23:59<=1995 03/16");
  EXPECT_EQ(ToString("E.EXE", z.utc_midnight_1995_07_01, kOpen),
            std::string("E.EXE>=") + z.utc_midnight_1995_07_01_local);
  EXPECT_EQ(ToString("E.EXE", 0, z.midnight_2021_03_28 + 86399),
            std::string("E.EXE<") + z.end_of_2021_03_28_text);
  // A negative lower bound is no bound; a negative upper bound is written.
  EXPECT_EQ(ToString("E.EXE", -2, -1), std::string("E.EXE<") + z.minus_one_text);
  EXPECT_EQ(ToString("", 0, kOpen), "");
}

TEST_P(ProductStringTest, ReadsBoundsBack) {
  const ZoneCase& z = GetParam();
  Parsed p = FromString("EDITOR.EXE>=1995 03/14");
  EXPECT_EQ(p.file_name, "EDITOR.EXE");
  EXPECT_EQ(p.from, z.midnight_1995_03_14);
  EXPECT_EQ(p.to, kOpen);
  // Seconds are not written: the strict bound reads back a minute earlier,
  // and stays odd.
  p = FromString("EDITOR.EXE<1995 03/14 23:59");
  EXPECT_EQ(p.from, 0);
  EXPECT_EQ(p.to, z.end_1995_03_14 - 60);
  p = FromString("e.exe>1995 03/14 23:59<=1995 03/16");
  EXPECT_EQ(p.file_name, "E.EXE");
  EXPECT_EQ(p.from, z.end_1995_03_14 - 59 + 1);
  EXPECT_EQ(p.to, z.midnight_1995_03_14 + 2 * 86400);
  p = FromString("E.EXE<=1995 03/16>1995 03/14 23:59");  // order of the bounds is free
  EXPECT_EQ(p.from, z.end_1995_03_14 - 59 + 1);
  EXPECT_EQ(p.to, z.midnight_1995_03_14 + 2 * 86400);
  EXPECT_EQ(FromString("E.EXE>=2021 03/28 02:30").from, z.local_2021_03_28_0230);
}

TEST_P(ProductStringTest, EveryMidnightOfAYearRoundTrips) {
  const ZoneCase& z = GetParam();
  Clock* clock = Clock::Host();
  for (int day = 1; day <= 366; ++day) {
    tarvelle::platform::LocalTime lt;
    lt.year = 2021 - 1900;
    lt.month = 0;
    lt.day = day;
    LONG midnight = clock->FromLocal(&lt);
    std::string s = ToString("A.EXE", midnight, midnight + 86399);
    Parsed p = FromString(s.c_str());
    EXPECT_EQ(p.from, midnight) << z.tz << " " << s;
    std::string lower = s.substr(0, s.find('<'));
    EXPECT_EQ(lower.find(':'), std::string::npos) << s;  // a midnight is written without time
    EXPECT_EQ(p.to % 2, 1) << s;
  }
}

TEST_P(ProductStringTest, DateParserTakesNumbersInOrder) {
  const ZoneCase& z = GetParam();
  struct Case {
    const char* text;
    LONG from;
  } cases[] = {
      {"A>=1995 03/14", z.midnight_1995_03_14},
      {"A>=95-3-14", z.midnight_1995_03_14},  // years since 1900; any separator
      {"A>=x1995y03z14", z.midnight_1995_03_14},
      {"A>=1995 03/14 10", z.midnight_1995_03_14 + 10 * 3600},
      {"A>=1995 03/14 10:20:30", z.midnight_1995_03_14 + 10 * 3600 + 20 * 60},  // no seconds
      {"A>=1995 03/13 24:00", z.midnight_1995_03_14},  // normalised as mktime does
      {"A>=1995 03", -1},                              // the day is missing
      {"A>1995 03", 0},                                // -1 + 1
      {"A>", 0},
      {"A>=", -1},
      {"A>=2040 01/01", -1},  // beyond 32 bits
      {"A>=1995 03/99999999999999999999", -1},
  };
  for (const Case& c : cases) EXPECT_EQ(FromString(c.text).from, c.from) << c.text;
  EXPECT_EQ(FromString("A<").to, -2);
  EXPECT_EQ(FromString("A<=1995 03").to, -1);
  Parsed p = FromString("NOTEPAD.EXE");
  EXPECT_EQ(p.file_name, "NOTEPAD.EXE");
  EXPECT_EQ(p.from, 0);
  EXPECT_EQ(p.to, kOpen);
}

INSTANTIATE_TEST_SUITE_P(Zones, ProductStringTest, ::testing::ValuesIn(kZones),
                         [](const ::testing::TestParamInfo<ZoneCase>& info) {
                           std::string name = info.param.tz;
                           for (char& c : name) {
                             if (c == '/') c = '_';
                           }
                           return name;
                         });

TEST(ProductStringBoundsTest, ResultsAreCutTo259Characters) {
  TestPlatform tp;  // manual clock: UTC
  char out[300];
  std::memset(out, 'Z', sizeof out);
  std::string long_name(1000, 'a');
  CLicenseData::ConvertProductToString(out, long_name.c_str(), 2, 2147483646);
  EXPECT_EQ(std::strlen(out), 259u);
  EXPECT_EQ(out[260], 'Z');
  EXPECT_EQ(std::string(out, 259), std::string(259, 'A'));
  // The dates behind a name of 250 characters are cut as well.
  std::memset(out, 'Z', sizeof out);
  CLicenseData::ConvertProductToString(out, std::string(250, 'b').c_str(), 86400, 2147483647);
  EXPECT_EQ(std::string(out), std::string(250, 'B') + ">=1970 01");
  EXPECT_EQ(out[260], 'Z');

  char name[300];
  std::memset(name, 'Z', sizeof name);
  LONG from = 0, to = 0;
  CLicenseData::ConvertProductFromString((long_name + ">=1970 01/02").c_str(), name, from, to);
  EXPECT_EQ(std::strlen(name), 259u);
  EXPECT_EQ(name[260], 'Z');
  EXPECT_EQ(from, 86400);
  EXPECT_EQ(to, kOpen);
}

TEST(ProductStringBoundsTest, CutDoesNotSplitADoubleByteCharacter) {
  std::unique_ptr<Text> sjis = Text::Create(932, "ja_JP");
  ASSERT_NE(sjis, nullptr);
  SwappedPlatform sp(nullptr, sjis.get());
  char out[300];
  std::string name = std::string(258, 'A') + "\x82\xa0" + "B";
  CLicenseData::ConvertProductToString(out, name.c_str(), 0, kOpen);
  EXPECT_EQ(std::string(out), std::string(258, 'A'));
}

// --- File-date conditions ---------------------------------------------------

TEST(DateConditionTest, ConditionsGiveTheirWindows) {
  const LONG d1 = 795139200, d2 = d1 + 10 * 86400;
  struct Case {
    int condition;
    LONG from, to;
  } cases[] = {
      {0, d1 + 86399, kOpen}, {1, d1, kOpen},      {2, 0, d1},    {3, 0, d1 + 86399},
      {4, d1, d1 + 86399},    {5, d1, d2 + 86399}, {6, 0, kOpen}, {7, 0, kOpen},
  };
  for (const Case& c : cases) {
    DateWindow w = WindowForCondition(c.condition, d1, d2);
    EXPECT_EQ(w.from, c.from) << c.condition;
    EXPECT_EQ(w.to, c.to) << c.condition;
    if (c.condition < 7) {
      EXPECT_EQ(ConditionForWindow(&w), c.condition);  // shown as chosen
    }
  }
  EXPECT_STREQ(tarvelle::database::kDateConditionTexts[0], "is newer than");
  EXPECT_STREQ(tarvelle::database::kDateConditionTexts[6], "is ignored");
}

TEST(DateConditionTest, WindowsShowAsConditions) {
  struct Case {
    LONG from, to;
    int condition;
    LONG shown_from, shown_to;
  } cases[] = {
      {-1, kOpen, 6, 0, kOpen},  // a negative bound resets the window
      {100, -2, 6, 0, kOpen},
      {101, kOpen, 0, 101, kOpen},
      {100, kOpen, 1, 100, kOpen},
      {100, 100 + 86399, 4, 100, 100 + 86399},
      {100, 100 + 86400, 5, 100, 100 + 86400},
      {100, 50, 4, 100, 50},  // an inverted window is "is equal to"
      {0, kOpen, 6, 0, kOpen},
      {0, 101, 3, 0, 101},
      {0, 100, 2, 0, 100},
  };
  for (const Case& c : cases) {
    DateWindow w{c.from, c.to};
    EXPECT_EQ(ConditionForWindow(&w), c.condition) << c.from << ".." << c.to;
    EXPECT_EQ(w.from, c.shown_from);
    EXPECT_EQ(w.to, c.shown_to);
  }
  // "is between" the same day shows as "is equal to".
  DateWindow same_day = WindowForCondition(5, 86400, 86400);
  EXPECT_EQ(ConditionForWindow(&same_day), 4);
  // The last day of the 32-bit range keeps its bound within 32 bits.
  DateWindow last = WindowForCondition(3, 2147472000, 0);
  EXPECT_EQ(last.to, kOpen);
}

}  // namespace
