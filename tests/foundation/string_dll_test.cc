#include <tarvelle/string_dll.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <tarvelle/exceptions.h>

#include "platform/library_context.h"
#include "platform/testing/fault_memory.h"

namespace {

using tarvelle::platform::FaultInjectionMemory;
using tarvelle::platform::FaultInjector;
using tarvelle::platform::FaultKind;
using tarvelle::platform::LibraryContext;
using tarvelle::platform::Memory;
using tarvelle::platform::MemoryWrapper;
using tarvelle::platform::Platform;
using tarvelle::platform::ScopedLibraryContext;
using tarvelle::platform::Text;

// Records the size of every block handed out, so that capacities can be seen.
class SizeRecordingMemory : public MemoryWrapper {
 public:
  SizeRecordingMemory() : MemoryWrapper(Memory::Host()) {}
  void* Allocate(size_t size) override {
    sizes.push_back(size);
    return MemoryWrapper::Allocate(size);
  }
  std::vector<size_t> sizes;
};

// A library context with memory that fails on command and the text services
// of one code page. Every block must be freed by the end of the test.
class StringDllTest : public testing::Test {
 protected:
  explicit StringDllTest(int code_page = 1252)
      : text_(Text::Create(code_page, "en_US")),
        memory_(&recorder_, &faults_),
        context_(MakePlatform()),
        use_(&context_) {}

  void TearDown() override { EXPECT_EQ(0, memory_.live_blocks()); }

  Platform MakePlatform() {
    Platform p;
    p.text = text_.get();
    p.memory = &memory_;
    return p;
  }

  // The size of the last block allocated, or 0 when none was since the mark.
  size_t AllocatedSinceMark() {
    size_t n = recorder_.sizes.size() > mark_ ? recorder_.sizes.back() : 0;
    mark_ = recorder_.sizes.size();
    return n;
  }

  FaultInjector faults_;
  SizeRecordingMemory recorder_;
  std::unique_ptr<Text> text_;
  FaultInjectionMemory memory_;
  LibraryContext context_;
  ScopedLibraryContext use_;
  size_t mark_ = 0;
};

std::string Str(const CStringDll& s) { return std::string(static_cast<LPCSTR>(s), s.GetLength()); }

TEST_F(StringDllTest, DefaultIsEmptyOnTheSharedBuffer) {
  CStringDll a, b;
  EXPECT_EQ(0, a.GetLength());
  EXPECT_EQ(1, a.IsEmpty());
  EXPECT_STREQ("", static_cast<LPCSTR>(a));
  EXPECT_EQ(static_cast<LPCSTR>(a), static_cast<LPCSTR>(b));
  a = "";
  a += "";
  a += static_cast<LPCSTR>(nullptr);
  EXPECT_EQ(static_cast<LPCSTR>(a), static_cast<LPCSTR>(b));
  EXPECT_EQ(0, faults_.calls(FaultKind::kAllocate));
}

TEST_F(StringDllTest, AssignmentOverloads) {
  CStringDll s, other;
  s = "abc";
  EXPECT_EQ("abc", Str(s));
  s = static_cast<LPCSTR>(nullptr);
  EXPECT_EQ(1, s.IsEmpty());
  EXPECT_STREQ("", static_cast<LPCSTR>(s));
  s = 'x';
  EXPECT_EQ("x", Str(s));
  s = std::string("std");
  EXPECT_EQ("std", Str(s));
  other = "copy";
  s = other;
  EXPECT_EQ("copy", Str(s));
  EXPECT_NE(static_cast<LPCSTR>(s), static_cast<LPCSTR>(other));  // deep
  s.SetAt(0, 'C');
  EXPECT_EQ("copy", Str(other));
  EXPECT_EQ('C', s.GetAt(0));
  EXPECT_EQ('o', s[1]);
}

TEST_F(StringDllTest, AppendOverloads) {
  CStringDll s, other;
  other = "-o";
  s += "ab";
  s += 'c';
  s += std::string("de");
  s += other;
  s += static_cast<LPCSTR>(nullptr);
  EXPECT_EQ("abcde-o", Str(s));
  EXPECT_EQ(7, s.GetLength());
}

TEST_F(StringDllTest, CopyAndMove) {
  CStringDll a;
  a = "value";
  CStringDll copy(a);
  copy.SetAt(0, 'V');
  EXPECT_EQ("value", Str(a));
  EXPECT_EQ("Value", Str(copy));
  CStringDll moved(std::move(a));
  EXPECT_EQ("value", Str(moved));
  EXPECT_EQ(0, a.GetLength());  // NOLINT(bugprone-use-after-move): documented as empty
  EXPECT_STREQ("", static_cast<LPCSTR>(a));
}

TEST_F(StringDllTest, GrowsToExactFitAndReusesLargerBuffers) {
  CStringDll s;
  s = "abc";
  EXPECT_EQ(4u, AllocatedSinceMark());
  LPCSTR buffer = s;
  s = "ab";  // fits: reused
  EXPECT_EQ(0u, AllocatedSinceMark());
  EXPECT_EQ(buffer, static_cast<LPCSTR>(s));
  s += 'c';  // fills the capacity exactly: still reused
  EXPECT_EQ(0u, AllocatedSinceMark());
  EXPECT_EQ(buffer, static_cast<LPCSTR>(s));
  s = "";  // an empty text keeps the buffer
  EXPECT_EQ(buffer, static_cast<LPCSTR>(s));
  EXPECT_EQ(0, s.GetLength());
  s = "abcd";
  EXPECT_EQ(5u, AllocatedSinceMark());
  s += "ef";
  EXPECT_EQ(7u, AllocatedSinceMark());
  EXPECT_EQ("abcdef", Str(s));
  EXPECT_EQ(1, memory_.live_blocks());  // the old buffers were freed
  s.Empty();
  EXPECT_EQ(0, memory_.live_blocks());
  CStringDll empty;
  EXPECT_EQ(static_cast<LPCSTR>(empty), static_cast<LPCSTR>(s));
}

TEST_F(StringDllTest, AssignAndAppendFromItself) {
  CStringDll s;
  s = "abcd";
  const CStringDll& same = s;
  s = same;
  EXPECT_EQ("abcd", Str(s));
  s = static_cast<LPCSTR>(s) + 1;  // overlapping, in place
  EXPECT_EQ("bcd", Str(s));
  s += s;  // grows out of its own buffer
  EXPECT_EQ("bcdbcd", Str(s));
  s = "ab";
  s += static_cast<LPCSTR>(s);  // fits in place
  EXPECT_EQ("abab", Str(s));
  s += static_cast<LPCSTR>(s) + 1;  // grows from an inner pointer
  EXPECT_EQ("ababbab", Str(s));
}

// Every operation that may allocate, run on a string holding "hello".
struct MutatingCase {
  const char* name;
  std::function<void(CStringDll&)> op;
};

const std::vector<MutatingCase>& GrowingOperations() {
  static const std::vector<MutatingCase> cases = {
      {"= text", [](CStringDll& s) { s = "a longer text"; }},
      {"= std::string", [](CStringDll& s) { s = std::string("a longer text"); }},
      {"= CStringDll",
       [](CStringDll& s) {
         CStringDll other;
         other = "x";
         other += " longer";
         s = other;
       }},
      {"+= text", [](CStringDll& s) { s += " world"; }},
      {"+= std::string", [](CStringDll& s) { s += std::string(" world"); }},
      {"+= char", [](CStringDll& s) { s += '!'; }},
      {"+= itself", [](CStringDll& s) { s += s; }},
      {"GetBuffer", [](CStringDll& s) { s.GetBuffer(64); }},
      {"GetBufferSetLength", [](CStringDll& s) { s.GetBufferSetLength(64); }},
  };
  return cases;
}

TEST_F(StringDllTest, OutOfMemoryLeavesTheStringAsItWas) {
  for (const MutatingCase& c : GrowingOperations()) {
    SCOPED_TRACE(c.name);
    CStringDll s;
    s = "hello";
    LPCSTR buffer = s;
    faults_.FailNth(FaultKind::kAllocate, 1, /*persistent=*/true);
    EXPECT_THROW(c.op(s), CMemoryException);
    faults_.Clear();
    EXPECT_EQ(buffer, static_cast<LPCSTR>(s));
    EXPECT_EQ("hello", Str(s));
    EXPECT_STREQ("hello", static_cast<LPCSTR>(s));
    c.op(s);  // and works once memory is back
  }
}

TEST_F(StringDllTest, OutOfMemoryInCopiesAndSubstrings) {
  CStringDll s;
  s = "abcdef";
  faults_.FailNth(FaultKind::kAllocate, 1, true);
  EXPECT_THROW(CStringDll copy(s), CMemoryException);
  EXPECT_THROW(s.Mid(1, 2), CMemoryException);
  EXPECT_THROW(s.Left(2), CMemoryException);
  EXPECT_THROW(s.SpanExcluding("d"), CMemoryException);
  EXPECT_EQ(0, s.Mid(2, 0).GetLength());  // an empty result needs no memory
  faults_.Clear();
  EXPECT_EQ("abcdef", Str(s));
}

TEST_F(StringDllTest, LengthsStayWithinSixteenBits) {
  CStringDll s;
  s = std::string(32767, 'x');
  EXPECT_EQ(32767, s.GetLength());
  LPCSTR buffer = s;
  EXPECT_THROW(s += 'y', CMemoryException);
  EXPECT_THROW(s += "yz", CMemoryException);
  EXPECT_THROW(s += s, CMemoryException);
  EXPECT_EQ(32767, s.GetLength());
  EXPECT_EQ(buffer, static_cast<LPCSTR>(s));
  EXPECT_EQ('\0', static_cast<LPCSTR>(s)[32767]);

  CStringDll t;
  t = "keep";
  EXPECT_THROW(t = std::string(32768, 'x'), CMemoryException);
  EXPECT_THROW(t = std::string(70000, 'x').c_str(), CMemoryException);
  EXPECT_THROW(t.GetBuffer(32768), CMemoryException);
  EXPECT_THROW(t.GetBufferSetLength(40000), CMemoryException);
  EXPECT_EQ("keep", Str(t));
}

TEST_F(StringDllTest, GetBufferAndReleaseBuffer) {
  CStringDll s;
  LPSTR p = s.GetBuffer(80);
  EXPECT_EQ(81u, AllocatedSinceMark());
  EXPECT_EQ(0, s.GetLength());
  std::memset(p, 'z', 81);  // the whole area is writable
  std::strcpy(p, "abc");
  s.ReleaseBuffer(-1);
  EXPECT_EQ(3, s.GetLength());
  EXPECT_EQ("abc", Str(s));
  // Shorter requests keep the buffer and the content.
  EXPECT_EQ(p, s.GetBuffer(10));
  EXPECT_EQ(0u, AllocatedSinceMark());
  EXPECT_EQ("abc", Str(s));
  s.ReleaseBuffer(2);
  EXPECT_STREQ("ab", static_cast<LPCSTR>(s));
  // Growing copies the characters and the terminator.
  CStringDll t;
  t = "xyz";
  LPSTR q = t.GetBuffer(5);
  EXPECT_EQ(6u, AllocatedSinceMark());
  EXPECT_STREQ("xyz", q);
  EXPECT_EQ(3, t.GetLength());
}

TEST_F(StringDllTest, ReleaseBufferClampsToTheCapacity) {
  CStringDll s;
  LPSTR p = s.GetBuffer(10);
  std::memset(p, 'q', 11);  // no NUL anywhere in the block
  s.ReleaseBuffer(-1);
  EXPECT_EQ(10, s.GetLength());
  EXPECT_EQ('\0', p[10]);
  s.ReleaseBuffer(50);
  EXPECT_EQ(10, s.GetLength());
  EXPECT_EQ(std::string(10, 'q'), Str(s));
  s.ReleaseBuffer(-5);
  EXPECT_EQ(0, s.GetLength());

  CStringDll empty;
  empty.ReleaseBuffer(5);  // capacity 0: stays empty, shared buffer untouched
  EXPECT_EQ(0, empty.GetLength());
}

TEST_F(StringDllTest, GetBufferSetLength) {
  CStringDll s;
  s = "abc";
  LPSTR p = s.GetBufferSetLength(6);
  EXPECT_EQ(7u, AllocatedSinceMark());
  EXPECT_EQ(6, s.GetLength());
  EXPECT_EQ(0, std::memcmp(p, "abc", 3));
  EXPECT_EQ('\0', p[6]);
  p = s.GetBufferSetLength(2);  // shrinks within the buffer
  EXPECT_EQ(0u, AllocatedSinceMark());
  EXPECT_EQ(2, s.GetLength());
  EXPECT_STREQ("ab", p);
  s.GetBufferSetLength(0);
  EXPECT_EQ(0, s.GetLength());
}

struct SubstringCase {
  const char* source;
  std::function<CStringDll(const CStringDll&)> op;
  const char* expected;
  const char* what;
};

TEST_F(StringDllTest, Substrings) {
  const SubstringCase cases[] = {
      {"abcdefg", [](const CStringDll& s) { return s.Mid(5, 10); }, "fg", "count past the end"},
      {"abcdefg", [](const CStringDll& s) { return s.Mid(8); }, "", "first past the end"},
      {"abcdefg", [](const CStringDll& s) { return s.Mid(7); }, "", "first at the end"},
      {"abcdefg", [](const CStringDll& s) { return s.Mid(2, 3); }, "cde", "inside"},
      {"abcdefg", [](const CStringDll& s) { return s.Mid(2); }, "cdefg", "to the end"},
      {"abcdefg", [](const CStringDll& s) { return s.Mid(3, 0x7fffffff); }, "defg", "huge count"},
      {"abcdefg", [](const CStringDll& s) { return s.Mid(-2, 3); }, "abc", "negative first"},
      {"abc", [](const CStringDll& s) { return s.Left(100); }, "abc", "Left past the end"},
      {"abc", [](const CStringDll& s) { return s.Left(2); }, "ab", "Left"},
      {"abc", [](const CStringDll& s) { return s.Left(-1); }, "", "Left negative"},
      {"abc", [](const CStringDll& s) { return s.Right(2); }, "bc", "Right"},
      {"abc", [](const CStringDll& s) { return s.Right(100); }, "abc", "Right past the start"},
      {"abc", [](const CStringDll& s) { return s.Right(0); }, "", "Right of nothing"},
      {"123abc", [](const CStringDll& s) { return s.SpanIncluding("0123456789"); }, "123",
       "digits"},
      {"abc", [](const CStringDll& s) { return s.SpanIncluding("0123456789"); }, "", "no digit"},
      {"exe|date", [](const CStringDll& s) { return s.SpanExcluding("|"); }, "exe", "bar"},
      {"exe", [](const CStringDll& s) { return s.SpanExcluding("|"); }, "exe", "no bar"},
      {"exe", [](const CStringDll& s) { return s.SpanExcluding(""); }, "exe", "empty set"},
  };
  for (const SubstringCase& c : cases) {
    SCOPED_TRACE(c.what);
    CStringDll s;
    s = c.source;
    AllocatedSinceMark();
    CStringDll result = c.op(s);
    EXPECT_EQ(c.expected, Str(result));
    EXPECT_STREQ(c.expected, static_cast<LPCSTR>(result));
    // Exact fit, and no block at all for an empty result.
    size_t length = std::strlen(c.expected);
    EXPECT_EQ(length ? length + 1 : 0, AllocatedSinceMark());
    EXPECT_EQ(c.source, Str(s));
  }
}

TEST_F(StringDllTest, CaseAndReverse) {
  CStringDll s;
  s = "d\xe9j\xe0 vu \x9a";
  s.MakeUpper();
  EXPECT_EQ("D\xc9J\xc0 VU \x8a", Str(s));
  s.MakeLower();
  EXPECT_EQ("d\xe9j\xe0 vu \x9a", Str(s));
  s = "abc";
  s.MakeReverse();
  EXPECT_EQ("cba", Str(s));
  CStringDll empty;
  empty.MakeUpper();
  empty.MakeReverse();
  EXPECT_EQ(0, empty.GetLength());
}

TEST_F(StringDllTest, ComparisonsAreLanguageAware) {
  CStringDll s;
  s = "a";
  EXPECT_LT(s.Compare("B"), 0);  // bytes would put 'B' first
  EXPECT_LT(s.Collate("B"), 0);
  EXPECT_LT(s.Compare("A"), 0);
  EXPECT_EQ(0, s.Compare("a"));
  EXPECT_EQ(0, s.CompareNoCase("A"));
  EXPECT_GT(s.CompareNoCase(nullptr), 0);
  s = "\xe9t\xe9";
  EXPECT_LT(s.Compare("f"), 0);  // accented e sorts with e
  EXPECT_EQ(0, s.CompareNoCase("\xc9T\xc9"));
  EXPECT_NE(0, s.CompareNoCase("ete"));
}

TEST_F(StringDllTest, Searches) {
  CStringDll path;
  path = "C:\\DIR\\FILE.EXE";
  EXPECT_EQ(-1, path.Find('z'));
  EXPECT_EQ(2, path.Find('\\'));
  EXPECT_EQ(6, path.ReverseFind('\\'));
  EXPECT_EQ(-1, path.ReverseFind('z'));
  EXPECT_EQ(path.GetLength(), path.Find('\0'));
  EXPECT_EQ(2, path.FindOneOf(".\\"));
  EXPECT_EQ(11, path.FindOneOf("."));
  EXPECT_EQ(-1, path.FindOneOf("xyz"));
  EXPECT_EQ(-1, path.FindOneOf(""));
  EXPECT_EQ(7, path.Find("FILE"));
  EXPECT_EQ(12, path.Find("EXE"));
  EXPECT_EQ(-1, path.Find("EXE."));  // would run past the end
  EXPECT_EQ(0, path.Find(""));
  EXPECT_EQ(-1, path.Find("file"));
  CStringDll empty;
  EXPECT_EQ(-1, empty.Find('a'));
  EXPECT_EQ(0, empty.Find('\0'));
  EXPECT_EQ(-1, empty.ReverseFind('a'));
  EXPECT_EQ(-1, empty.Find("a"));
  EXPECT_EQ(-1, empty.FindOneOf("a"));
}

// A '\' (0x5C) or 'A' (0x41) can be the trail byte of a Shift-JIS character;
// the double-byte page must not find them there, the single-byte page must.
class DoubleByteStringTest : public StringDllTest {
 protected:
  DoubleByteStringTest() : StringDllTest(932) {}
};

struct SearchCase {
  const char* text;
  std::function<int(const CStringDll&)> op;
  int single_byte;  // result on code page 1252
  int double_byte;  // result on code page 932
  const char* what;
};

const SearchCase kSearchCases[] = {
    {"\x95\x5c\\", [](const CStringDll& s) { return s.Find('\\'); }, 1, 2, "Find char in a trail"},
    {"\x95\x5c", [](const CStringDll& s) { return s.Find('\\'); }, 1, -1, "only a trail"},
    {"\x95\x5c", [](const CStringDll& s) { return s.Find('\x95'); }, 0, 0, "the lead itself"},
    {"\x95\x5c", [](const CStringDll& s) { return s.Find('\0'); }, 2, 2, "NUL is the length"},
    {"a\\\x95\x5c", [](const CStringDll& s) { return s.ReverseFind('\\'); }, 3, 1,
     "ReverseFind skips trails"},
    {"\x95\x5c", [](const CStringDll& s) { return s.ReverseFind('\\'); }, 1, -1,
     "ReverseFind only a trail"},
    {"\x95\x5c\\", [](const CStringDll& s) { return s.FindOneOf("\\"); }, 1, 2,
     "FindOneOf skips trails"},
    {"\x95\x5c", [](const CStringDll& s) { return s.FindOneOf("\x95\x41"); }, 0, -1,
     "lead matches, trail does not"},
    {"a\x95\x5c", [](const CStringDll& s) { return s.FindOneOf("x\x95\x5c"); }, 1, 1,
     "whole character in set"},
    {"\\", [](const CStringDll& s) { return s.FindOneOf("\x95\x5c"); }, 0, -1,
     "a set's trail byte is no member"},
    {"\x82\x41"
     "A",
     [](const CStringDll& s) { return s.FindOneOf("A"); }, 1, 2, "ASCII after a character"},
    {"\x95\x5c\\", [](const CStringDll& s) { return s.Find("\\"); }, 1, 2, "Find text in a trail"},
    {"\x95\x5c\x5c", [](const CStringDll& s) { return s.Find("\x5c\x5c"); }, 1, -1,
     "a match that starts in a trail"},
    {"ab\x95\x5c", [](const CStringDll& s) { return s.Find("\x95\x5c"); }, 2, 2,
     "a whole character"},
};

TEST_F(StringDllTest, SearchesOnASingleBytePageAreByteWise) {
  for (const SearchCase& c : kSearchCases) {
    SCOPED_TRACE(c.what);
    CStringDll s;
    s = c.text;
    EXPECT_EQ(c.single_byte, c.op(s));
  }
}

TEST_F(DoubleByteStringTest, SearchesStepByWholeCharacters) {
  ASSERT_TRUE(text_->IsDoubleByte());
  for (const SearchCase& c : kSearchCases) {
    SCOPED_TRACE(c.what);
    CStringDll s;
    s = c.text;
    EXPECT_EQ(c.double_byte, c.op(s));
  }
}

TEST_F(DoubleByteStringTest, CaseSkipsDoubleByteCharactersAndReverseIsByteWise) {
  CStringDll s;
  s = "a\x83\x61"
      "b";  // the trail byte is 'a'
  s.MakeUpper();
  EXPECT_EQ(
      "A\x83\x61"
      "B",
      Str(s));
  s = "\x95\x5c";
  s.MakeReverse();
  EXPECT_EQ("\x5c\x95", Str(s));
}

// Strings built without an installed context use the host's services.
TEST(StringDllHostTest, WorksOnTheHostContext) {
  CStringDll s;
  s = "host";
  s += " text";
  s.MakeUpper();
  EXPECT_STREQ("HOST TEXT", static_cast<LPCSTR>(s));
  EXPECT_EQ(0, s.CompareNoCase("host text"));
}

}  // namespace
