// CLicenseData::Event: the record texts, the field rule, the switches and the
// broadcast; CLicenseData::GetEventInfo.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <tarvelle/license_data.h>

#include "events/event.h"
#include "objects/com.h"
#include "support/fake_batch_helpers.h"
#include "support/test_platform.h"

namespace tarvelle::testing {
namespace {

constexpr LONG kTime = 0x2F000000;

// What one broadcast carried.
struct Sent {
  UINT msg;
  platform::WPARAM wparam;
  WORD handle;
  WORD high;
  bool had_block;
  std::string text;  // the block's text, copied while the message is handled
};

class EventTest : public ::testing::Test {
 protected:
  EventTest() : batch_(&tp_) {
    product_ = db_.Products.Add("Editor");
    product_->Description = "Editor";
    tp_.messages.AddReceiver(nullptr,
                             [this](HWND, UINT msg, platform::WPARAM w, platform::LPARAM l) {
                               Sent s{msg, w, platform::LOWORD(l), platform::HIWORD(l), false, ""};
                               if (void* p = tp_.global_blocks.Lock(s.handle)) {
                                 s.had_block = true;
                                 s.text = static_cast<const char*>(p);
                                 tp_.global_blocks.Unlock(s.handle);
                               }
                               sent_.push_back(s);
                               return platform::LRESULT{0};
                             });
  }

  void AddName(CMapStringToNameInfo& map, const char* key, const char* display) {
    map.Add(key)->DisplayName = display;
  }

  // The one record delivered by the last Event, or "<none>".
  std::string Record() const {
    return batch_.records().empty() ? "<none>" : batch_.records().back();
  }

  TestPlatform tp_;
  FakeBatch batch_;
  CLicenseData db_;
  CProduct* product_ = nullptr;
  std::vector<Sent> sent_;
};

TEST_F(EventTest, RecordsOfTheTwoFormats) {
  AddName(db_.ComputerNames, "K1", "PC-7");
  AddName(db_.UserNames, "U1", "Ann Smith");
  AddName(db_.ComputerNames, "U1", "PC-U1");
  struct Case {
    const char* owner;
    const char* text;
    const char* record;
  } cases[] = {
      {"Sales", "C:\\APP.EXE|2A3F|K1|K2", "01008|2F000000||Editor(Sales)|PC-7|K2|"},
      {"Sales", "C:\\APP.EXE|2A3F|K1|K2|more|data",
       "01008|2F000000||Editor(Sales)|PC-7|K2|more|data"},
      // Three fields: the last is taken as computer and as user, each
      // translated through its own map.
      {"", "C:\\APP.EXE|2A3F|U1", "01008|2F000000||Editor|PC-U1|Ann Smith|"},
      {"", "C:\\APP.EXE", "01008|2F000000||Editor|C:\\APP.EXE|C:\\APP.EXE|"},
      // Keys are translated only through their own map.
      {"", "X|Y|K2|K1", "01008|2F000000||Editor|K2|K1|"},
  };
  product_->EventOverride = product_->EventMask = 1u << 8;
  for (const Case& c : cases) {
    product_->Owner = c.owner;
    db_.Event(8, product_, c.text, kTime);
    EXPECT_EQ(Record(), c.record) << c.text;
  }
}

TEST_F(EventTest, FieldRuleForZeroToFiveBarsAndNullText) {
  struct Case {
    const char* text;
    const char* tail;  // fields 5 to 7 of the record
  } cases[] = {
      {nullptr, "||"},   {"", "||"},          {"A", "A|A|"},          {"A|B", "B|B|"},
      {"A|B|C", "C|C|"}, {"A|B|C|D", "C|D|"}, {"A|B|C|D|E", "C|D|E"}, {"A|B|C|D|E|F", "C|D|E|F"},
      {"A||||B", "||B"},
  };
  for (const Case& c : cases) {
    db_.Event(120, product_, c.text, kTime);
    EXPECT_EQ(Record(), std::string("01120|2F000000||Editor|") + c.tail)
        << (c.text ? c.text : "(null)");
  }
}

TEST_F(EventTest, TimeZeroIsNowAndTimesPrintAsUnsignedHex) {
  db_.Event(3, product_, "E|T|C|U", 0);
  EXPECT_EQ(Record(), "01003|F4240||Editor|C|U|");  // the clock says 1,000,000
  db_.Event(3, product_, "E|T|C|U", -1);
  EXPECT_EQ(Record(), "01003|FFFFFFFF||Editor|C|U|");
  db_.Event(255, product_, "E|T|C|U", 1);
  EXPECT_EQ(Record(), "01255|1||Editor|C|U|");
}

TEST_F(EventTest, NamesLoseBarsAndControlBytesButRestIsKept) {
  product_->Description = "Word|Excel\tSuite";
  product_->Owner = "IT|Ops";
  AddName(db_.ComputerNames, "PC1", "Front\ndesk|1");
  db_.Event(3, product_, "E|T|PC1|ann\x7f\x01|rest|with\nbreak", kTime);
  EXPECT_EQ(Record(),
            "01003|2F000000||Word_Excel_Suite(IT_Ops)|Front_desk_1|ann__|rest|with\nbreak");
}

TEST_F(EventTest, LongRecordIsCutToTheBuffer) {
  std::string description(5000, 'D');
  product_->Description = description.c_str();
  db_.Event(3, product_, "E|T|C|U|rest", kTime);
  std::string expected =
      ("01003|2F000000||" + description).substr(0, runtime::kEventRecordSize - 1);
  EXPECT_EQ(Record(), expected);
  // The broadcast still carries the whole raw text.
  ASSERT_EQ(sent_.size(), 1u);
  EXPECT_EQ(sent_[0].text, "E|T|C|U|rest");
}

TEST_F(EventTest, SwitchesDecideDelivery) {
  struct Case {
    BYTE type;
    DWORD global, mask, override_bits;
    bool delivered;
  } cases[] = {
      {8, 0x0008, 0, 0, false},             // default: starts are not logged
      {3, 0x0008, 0, 0, true},              // default: underflow is
      {9, 0x0208, 0, 0, true},              // the global mask switches on
      {8, 0x0008, 1u << 8, 1u << 8, true},  // the product decides for itself
      {8, 0x0100, 0, 1u << 8, false},       // ... also to switch off
      {3, 0x0008, 0, 1u << 3, false},
      {8, 0x0008, 1u << 8, 0, false},  // its mask counts only under override
      {0, 0x0001, 0, 0, true},
      {31, 0x80000000, 0, 0, true},
      {31, 0x7FFFFFFF, 0xFFFFFFFF, 0x7FFFFFFF, false},
      {32, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, false},  // beyond the masks
      {32, 0xFFFFFFFF, 0xFFFFFFFF, 0, false},
      {100, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, false},
      {101, 0, 0, 0, true},  // over 100: always
      {101, 0, 0, 0xFFFFFFFF, true},
      {120, 0, 0, 0, true},
      {255, 0, 0, 0xFFFFFFFF, true},
  };
  for (const Case& c : cases) {
    db_.EventMask = c.global;
    product_->EventMask = c.mask;
    product_->EventOverride = c.override_bits;
    size_t before = batch_.records().size();
    sent_.clear();
    db_.Event(c.type, product_, "E|T|C|U", kTime);
    EXPECT_EQ(batch_.records().size() - before, c.delivered ? 1u : 0u)
        << "type " << int(c.type) << " global " << std::hex << c.global << " mask " << c.mask
        << " override " << c.override_bits;
    ASSERT_EQ(sent_.size(), 1u) << "type " << int(c.type);
    EXPECT_EQ(sent_[0].wparam, c.type + 1000u);
  }
}

TEST_F(EventTest, NullProductGivesNoRecordButTheBroadcast) {
  db_.Event(120, nullptr, "E|T|C|U", kTime);
  EXPECT_TRUE(batch_.records().empty());
  ASSERT_EQ(sent_.size(), 1u);
  EXPECT_EQ(sent_[0].wparam, 1120u);
  EXPECT_EQ(sent_[0].text, "E|T|C|U");
}

TEST_F(EventTest, BroadcastCarriesTheRawTextInASharedBlock) {
  db_.Event(8, product_, "C:\\APP.EXE|2A3F|K1|K2", kTime);    // not delivered
  db_.Event(3, product_, "C:\\APP.EXE|2A3F|K1|K2|x", kTime);  // delivered
  ASSERT_EQ(sent_.size(), 2u);
  UINT msg = tp_.messages.RegisterWindowMessage("TARVELLE LICENSE EVENT");
  EXPECT_GE(msg, platform::kFirstRegisteredMessage);
  for (const Sent& s : sent_) {
    EXPECT_EQ(s.msg, msg);
    EXPECT_TRUE(s.had_block);
    EXPECT_NE(s.handle, 0);
    EXPECT_EQ(s.high, 0);
  }
  EXPECT_EQ(sent_[0].wparam, 1008u);
  EXPECT_EQ(sent_[0].text, "C:\\APP.EXE|2A3F|K1|K2");
  EXPECT_EQ(sent_[1].wparam, 1003u);
  EXPECT_EQ(sent_[1].text, "C:\\APP.EXE|2A3F|K1|K2|x");  // the text, not the record
  // The sender frees the block once every receiver has handled it.
  EXPECT_EQ(tp_.global_blocks.live_blocks(), 0u);
  EXPECT_EQ(tp_.global_blocks.Lock(sent_[0].handle), nullptr);
}

TEST_F(EventTest, BroadcastWithoutTextOrMemorySendsHandleZero) {
  db_.Event(8, product_, nullptr, kTime);
  tp_.faults.FailNth(platform::FaultKind::kAllocate, 1, /*persistent=*/true);
  db_.Event(8, product_, "E|T|C|U", kTime);
  tp_.faults.Clear();
  ASSERT_EQ(sent_.size(), 2u);
  for (const Sent& s : sent_) {
    EXPECT_EQ(s.handle, 0);
    EXPECT_FALSE(s.had_block);
    EXPECT_EQ(s.wparam, 1008u);
  }
}

TEST_F(EventTest, BroadcastReachesWindowsAndListenersInOrder) {
  std::vector<std::string> order;
  HWND window = reinterpret_cast<HWND>(0x1234);
  int id_window =
      tp_.messages.AddReceiver(window, [&](HWND h, UINT, platform::WPARAM, platform::LPARAM) {
        order.push_back(h == window ? "window" : "?");
        return platform::LRESULT{0};
      });
  int id_gone = 0;
  tp_.messages.AddReceiver(nullptr, [&](HWND, UINT, platform::WPARAM, platform::LPARAM) {
    order.push_back("listener");
    tp_.messages.RemoveReceiver(id_gone);  // removed while the broadcast runs
    return platform::LRESULT{0};
  });
  id_gone = tp_.messages.AddReceiver(nullptr, [&](HWND, UINT, platform::WPARAM, platform::LPARAM) {
    order.push_back("removed");
    return platform::LRESULT{0};
  });
  db_.Event(9, product_, "x", kTime);
  EXPECT_EQ(order, (std::vector<std::string>{"window", "listener"}));
  EXPECT_EQ(sent_.size(), 1u);  // the fixture's listener came first
  tp_.messages.RemoveReceiver(id_window);
}

// GetEventInfo.

// An EVENTINFO with bytes after it, to see that nothing is written past it.
struct GuardedInfo {
  EVENTINFO info;
  char guard[32];
};

GuardedInfo Filled() {
  GuardedInfo g;
  std::memset(&g, 0xAB, sizeof g);
  return g;
}

bool GuardIntact(const GuardedInfo& g) {
  for (char c : g.guard) {
    if (static_cast<unsigned char>(c) != 0xAB) return false;
  }
  return true;
}

std::string Fixed(const char* field) { return std::string(field, strnlen(field, 64)); }

TEST(GetEventInfoTest, DescribesTheThreeCodes) {
  struct Case {
    WORD code;
    BYTE severity;
    const char* category;
    const char* description;
  } cases[] = {
      {1003, 2, "Usage", "Editor:Usage underflow"},
      {1008, 3, "Execution", "Editor:Application started"},
      {1009, 3, "Execution", "Editor:Application closed"},
  };
  for (const Case& c : cases) {
    GuardedInfo g = Filled();
    ASSERT_EQ(CLicenseData::GetEventInfo(c.code, "Editor|PC-7|K2|rest", &g.info), 1);
    EXPECT_EQ(g.info.wEventType, c.code);
    EXPECT_EQ(g.info.bSeverity, c.severity);
    EXPECT_STREQ(g.info.szSource, "Licensing");
    EXPECT_STREQ(g.info.szCategory, c.category);
    EXPECT_STREQ(g.info.szComputerName, "PC-7");
    EXPECT_STREQ(g.info.szUserName, "K2");
    EXPECT_STREQ(g.info.szDescription, c.description);
    // Fixed fields are zero-filled to their width.
    EXPECT_EQ(g.info.szComputerName[63], '\0');
    EXPECT_EQ(g.info.szSource[63], '\0');
    EXPECT_TRUE(GuardIntact(g));
  }
}

TEST(GetEventInfoTest, OtherCodesStoreOnlyTheCode) {
  for (WORD code : {WORD{0}, WORD{1004}, WORD{1007}, WORD{1010}, WORD{1120}, WORD{65535}}) {
    GuardedInfo g = Filled();
    GuardedInfo before = g;
    EXPECT_EQ(CLicenseData::GetEventInfo(code, "Editor|PC-7|K2", &g.info), 0);
    EXPECT_EQ(g.info.wEventType, code);
    EXPECT_EQ(std::memcmp(reinterpret_cast<char*>(&g) + 2, reinterpret_cast<char*>(&before) + 2,
                          sizeof g - 2),
              0)
        << code;
  }
}

TEST(GetEventInfoTest, NameFieldsOf63To65Characters) {
  for (size_t n : {63u, 64u, 65u, 300u}) {
    std::string computer(n, 'C'), user(n, 'U');
    GuardedInfo g = Filled();
    std::string text = "Editor|" + computer + "|" + user;
    ASSERT_EQ(CLicenseData::GetEventInfo(1008, text.c_str(), &g.info), 1);
    std::string expect_c(std::min<size_t>(n, 64), 'C');
    std::string expect_u(std::min<size_t>(n, 64), 'U');
    EXPECT_EQ(Fixed(g.info.szComputerName), expect_c) << n;
    EXPECT_EQ(Fixed(g.info.szUserName), expect_u) << n;
    if (n < 64) {
      EXPECT_EQ(g.info.szComputerName[n], '\0');
    }
    EXPECT_STREQ(g.info.szDescription, "Editor:Application started") << n;
    EXPECT_TRUE(GuardIntact(g)) << n;
  }
}

TEST(GetEventInfoTest, LongProductIsCutToTheDescription) {
  std::string product(300, 'P');
  GuardedInfo g = Filled();
  ASSERT_EQ(CLicenseData::GetEventInfo(1009, (product + "|PC|U").c_str(), &g.info), 1);
  std::string expected = (product + ":Application closed").substr(0, 255);
  EXPECT_EQ(std::string(g.info.szDescription), expected);
  EXPECT_TRUE(GuardIntact(g));
}

TEST(GetEventInfoTest, ShortAndNullTexts) {
  GuardedInfo g = Filled();
  ASSERT_EQ(CLicenseData::GetEventInfo(1003, nullptr, &g.info), 1);
  EXPECT_STREQ(g.info.szComputerName, "");
  EXPECT_STREQ(g.info.szUserName, "");
  EXPECT_STREQ(g.info.szDescription, ":Usage underflow");
  // One field: it is the product, the computer and the user.
  g = Filled();
  ASSERT_EQ(CLicenseData::GetEventInfo(1003, "Editor", &g.info), 1);
  EXPECT_STREQ(g.info.szComputerName, "Editor");
  EXPECT_STREQ(g.info.szUserName, "Editor");
  // A "%" in the product is text, not a format.
  g = Filled();
  ASSERT_EQ(CLicenseData::GetEventInfo(1008, "100%s %n|PC|U", &g.info), 1);
  EXPECT_STREQ(g.info.szDescription, "100%s %n:Application started");
  EXPECT_EQ(CLicenseData::GetEventInfo(1008, "x", nullptr), 0);
}

}  // namespace
}  // namespace tarvelle::testing
