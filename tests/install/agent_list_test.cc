// Agent lists: the agents' INI reader, installation records and their
// message boxes, the record normalisation, building, loading and rewriting
// list files, the lookup by network name, and the deletion routine.
#include "install/agent_list.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "install/path_mapping.h"
#include "objects/host_services.h"
#include "platform/host_file_system.h"
#include "support/install_helpers.h"
#include "support/test_platform.h"

namespace tarvelle::install {
namespace {

using platform::FaultKind;
using testing::MakeAgent;
using testing::MakeDirectories;
using testing::NamesIn;
using testing::TestPlatform;
using testing::WriteFileAt;
using Names = std::vector<std::string>;
using namespace std::string_literals;

constexpr char kIni[] = "F:\\AGENT\\WSAGENT.INI";
constexpr char kProduct[] = "F:\\TARVELLE\\";
constexpr char kWinUser[] = "F:\\TARVELLE\\WSAGENT\\WINUSER\\";

std::string Texts(const GETNAMEHDR& r) {
  return std::string(r.szNodeName) + "|" + r.szNetworkName + "|" + r.szInstallName + "|" +
         r.szInstallDir;
}

// ---------------------------------------------------------------------------
// The INI reader.

struct IniCase {
  std::string content;
  const char* key;
  size_t size;  // of the output buffer
  bool result;
  const char* expected;  // the output
};

TEST(AgentIniReaderTest, ReadsAsAgentsWriteTheirFiles) {
  const IniCase cases[] = {
      {"[Control]\r\nNodeName=PC1\r\n", "NodeName", 32, true, "PC1"},  // no CR kept
      {"[ control ]\nInstallDir = C:\\AGENT\n", "InstallDir", 261, true, " C:\\AGENT"},
      {"[CONTROL]\nnodename=pc1\n", "NodeName", 32, true, "pc1"},
      {"[Control]\nNodeName=  two  words  \n", "NodeName", 32, true, "  two  words  "},
      {"[Control]\nNodeName=a=b\n", "NodeName", 32, true, "a=b"},
      {"[Control]\nNodeName=\n", "NodeName", 32, true, ""},
      {"[Control]\nNodeName=PC1", "NodeName", 32, true, "PC1"},          // no line end
      {"[Control]\nNodeName=PC1\r", "NodeName", 32, true, "PC1"},        // CR at the end
      {"[Control]\nNodeName=PC\x1aJUNK\n", "NodeName", 32, true, "PC"},  // Ctrl-Z ends it
      {"[Control]\nNodeName=PC\r1\n", "NodeName", 32, true, "PC\r1"},    // a lone CR stays
      {"[Con\0trol]\nNodeName=X\n"s, "NodeName", 32, false, "dflt"},     // NUL ends the line
      {"[Control]\nNodeNameX=1\nNodeName=2\n", "NodeName", 32, true, "2"},
      {"[Control]\n;NodeName=1\nNode Name=2\n", "NodeName", 32, true, "2"},  // squeezed
      {"[Control]\nNodeName=1\nNodeName=2\n", "NodeName", 32, true, "1"},    // the first
      {"[Control]\n[Other]\nNodeName=1\n", "NodeName", 32, true, "dflt"},    // next section
      {"[Control]\n  [Other]\nNodeName=1\n", "NodeName", 32, true, "dflt"},
      {"[Other]\nNodeName=1\n", "NodeName", 32, false, "dflt"},  // no section
      {"[Control] ;x\nNodeName=1\n", "NodeName", 32, false, "dflt"},
      {"", "NodeName", 32, false, "dflt"},
      {"[Control]\nNodeName=1234567890\n", "NodeName", 9, true, "12345678"},  // cut
      {"[Control]\nNodeName=1234567890\n", "NodeName", 1, true, ""},
      {"[Control]\nNodeName=PC1\n", "NetworkName", 3, true, "df"},  // default cut
  };
  for (const IniCase& c : cases) {
    TestPlatform tp("CF");
    WriteFileAt(tp, kIni, c.content);
    char out[300];
    std::memset(out, '#', sizeof out);
    EXPECT_EQ(c.result, ReadAgentIniValue(kIni, "Control", c.key, "dflt", out, c.size))
        << c.content;
    EXPECT_EQ(c.expected, std::string(out)) << c.content;
  }
}

TEST(AgentIniReaderTest, LongLinesAreReadInPiecesOf4095Bytes) {
  TestPlatform tp("CF");
  char out[64];
  // A piece that begins a new "line" in the middle of a long one is read
  // like any line.
  WriteFileAt(tp, kIni, "[Control]\n" + std::string(4095, 'X') + "NodeName=PIECE\n");
  EXPECT_TRUE(ReadAgentIniValue(kIni, "Control", "NodeName", "", out, sizeof out));
  EXPECT_STREQ("PIECE", out);
  // A CR LF counts as one byte toward the piece.
  WriteFileAt(tp, kIni, "[Control]\r\n" + std::string(4094, 'X') + "\r\nNodeName=NEXT\r\n");
  EXPECT_TRUE(ReadAgentIniValue(kIni, "Control", "NodeName", "", out, sizeof out));
  EXPECT_STREQ("NEXT", out);
  WriteFileAt(tp, kIni, "[Control]\nNodeName=" + std::string(5000, 'V') + "\n");
  EXPECT_TRUE(ReadAgentIniValue(kIni, "Control", "NodeName", "", out, sizeof out));
  EXPECT_EQ(std::string(63, 'V'), out);
}

TEST(AgentIniReaderTest, SectionAlreadyInBracketsAndMissingFile) {
  TestPlatform tp("CF");
  WriteFileAt(tp, kIni, "[Control]\nNodeName=PC1\n");
  char out[32];
  EXPECT_TRUE(ReadAgentIniValue(kIni, "[Control]", "NodeName", nullptr, out, sizeof out));
  EXPECT_STREQ("PC1", out);
  EXPECT_FALSE(
      ReadAgentIniValue("F:\\NONE\\WSAGENT.INI", "Control", "NodeName", "dflt", out, sizeof out));
  EXPECT_STREQ("dflt", out);
  tp.faults.FailNth(FaultKind::kOpen, 1);
  EXPECT_FALSE(ReadAgentIniValue(kIni, "Control", "NodeName", "", out, sizeof out));
}

// ---------------------------------------------------------------------------
// Installation records.

struct RecordCase {
  const char* content;
  RecordResult result;
  const char* box;  // the message shown; empty for none
};

TEST(InstallationRecordTest, FailuresShowTheirMessageAndSkipTheAgent) {
  const std::string path = "F:\\TARVELLE\\WSAGENT\\WINUSER\\_ANN\\WSAGENT.INI";
  const RecordCase cases[] = {
      {"[Control]\r\nInstallDir=F:\\A\r\nInstallName=G\r\nNodeName=PC1\r\nNetworkName=_ANN\r\n",
       RecordResult::kOk, ""},
      {"[Other]\r\nNodeName=PC1\r\n", RecordResult::kFailed, "Can't get 'InstallDir' from "},
      {"[Control]\r\nNodeName=\r\nNetworkName=_ANN\r\n", RecordResult::kFailed,
       "Can't get 'NodeName' from "},
      {"[Control]\r\nNetworkName=_ANN\r\n", RecordResult::kFailed, "Can't get 'NodeName' from "},
      {"[Control]\r\nNodeName=PC1\r\n", RecordResult::kFailed, "Can't get 'NetworkName' from "},
      {"[Control]\r\nNodeName=PC1\r\nNetworkName=\r\n", RecordResult::kFailed,
       "Can't get 'NetworkName' from "},
      {"[Control]\r\nNodeName=PC1\r\nNetworkName=_ANN\r\n", RecordResult::kOk, ""},
  };
  for (const RecordCase& c : cases) {
    TestPlatform tp("CF");
    WriteFileAt(tp, path, c.content);
    GETNAMEHDR rec = {};
    EXPECT_EQ(c.result, ReadInstallationRecord(path, &rec)) << c.content;
    auto boxes = tp.message_boxes.boxes();
    if (*c.box == '\0') {
      EXPECT_TRUE(boxes.empty()) << c.content;
      continue;
    }
    ASSERT_EQ(1u, boxes.size()) << c.content;
    EXPECT_EQ(c.box + path, boxes[0].text);
    EXPECT_EQ("Error", boxes[0].caption);
    EXPECT_EQ(nullptr, boxes[0].owner);
    EXPECT_EQ(platform::kMbOk, boxes[0].type);
  }
}

TEST(InstallationRecordTest, EachFailedReadHasItsOwnMessage) {
  const char* expected[] = {"InstallDir", "InstallName", "NodeName", "NetworkName"};
  for (int n = 1; n <= 4; ++n) {
    TestPlatform tp("CF");
    MakeAgent(tp, "F:\\AGENT", "PC1", "_ANN", "G", "F:\\A");
    tp.faults.FailNth(FaultKind::kOpen, n);  // one open per value, in this order
    GETNAMEHDR rec = {};
    EXPECT_EQ(RecordResult::kFailed, ReadInstallationRecord(kIni, &rec));
    auto boxes = tp.message_boxes.boxes();
    ASSERT_EQ(1u, boxes.size());
    EXPECT_EQ(std::string("Can't get '") + expected[n - 1] + "' from " + kIni, boxes[0].text);
  }
}

TEST(InstallationRecordTest, MissingFileIsSkippedSilentlyAndValuesAreCutToTheirWidths) {
  TestPlatform tp("CF");
  GETNAMEHDR rec = {};
  EXPECT_EQ(RecordResult::kNoFile, ReadInstallationRecord(kIni, &rec));
  EXPECT_TRUE(tp.message_boxes.boxes().empty());

  rec.wAgentKind = 0x1234;
  rec.wReserved = 0x5678;
  WriteFileAt(tp, kIni,
              "[Control]\r\nInstallDir=" + std::string(300, 'D') +
                  "\r\nInstallName=" + std::string(70, 'I') +
                  "\r\nNodeName=" + std::string(40, 'N') + "\r\nNetworkName=123456789\r\n");
  ASSERT_EQ(RecordResult::kOk, ReadInstallationRecord(kIni, &rec));
  EXPECT_EQ(std::string(260, 'D'), rec.szInstallDir);
  EXPECT_EQ(std::string(64, 'I'), rec.szInstallName);
  EXPECT_EQ(std::string(31, 'N'), rec.szNodeName);
  EXPECT_STREQ("12345678", rec.szNetworkName);
  EXPECT_EQ(0x1234, WORD{rec.wAgentKind});  // copied: the field is unaligned
  EXPECT_EQ(0x5678, WORD{rec.wReserved});
}

TEST(GetNameHdrTest, IsBytePacked) {
  EXPECT_EQ(0u, offsetof(GETNAMEHDR, szNetworkName));
  EXPECT_EQ(9u, offsetof(GETNAMEHDR, szNodeName));
  EXPECT_EQ(41u, offsetof(GETNAMEHDR, szInstallName));
  EXPECT_EQ(106u, offsetof(GETNAMEHDR, szInstallDir));
  EXPECT_EQ(367u, offsetof(GETNAMEHDR, wReserved));
  EXPECT_EQ(369u, offsetof(GETNAMEHDR, wAgentKind));
}

// ---------------------------------------------------------------------------
// Normalisation.

class NormalizeTest : public ::testing::Test {
 protected:
  NormalizeTest() {
    tp_.mem_fs.AddShare("\\\\SERVER\\SYS");
    tp_.redirector.AddShare("\\\\SERVER\\SYS");
  }

  // The record after normalisation of an agent found in kWinUser, for NET1.
  std::string Normalized(const char* node, const char* net, const char* name, const char* dir,
                         WORD kind = kWindowsAgent, const char* network = "NET1") {
    GETNAMEHDR rec = {};
    std::strcpy(rec.szNodeName, node);
    std::strcpy(rec.szNetworkName, net);
    std::strcpy(rec.szInstallName, name);
    std::strcpy(rec.szInstallDir, dir);
    rec.wAgentKind = kind;
    NormalizeRecord(kWinUser, network, &rec);
    return Texts(rec);
  }

  TestPlatform tp_{"CF"};
};

TEST_F(NormalizeTest, CommasWithTheirSpacesAndUnsafeBytesBecomeUnderscores) {
  EXPECT_EQ("PC 1_Sales|0000A1B2|Sales_North|F:\\AGENTS",
            Normalized("PC 1, Sales", "0000A1B2", "Sales,North", "F:\\AGENTS"));
  EXPECT_EQ("Smith_John|_A_B|G_|F:\\AGENTS",
            Normalized("Smith,  John", "_A,B", "G|", "F:\\AGENTS"));
  EXPECT_EQ("a_b_c_|X_Y|G_H|F:\\AGENTS", Normalized("a\tb|c\x7f", "X|Y", "G\x01H", "F:\\AGENTS"));
  EXPECT_EQ("__|N|G|F:\\AGENTS", Normalized(", , ", "N", "G", "F:\\AGENTS"));
}

TEST_F(NormalizeTest, DirectoriesThatMapToAcceptablePathsAreKeptAsGiven) {
  const char* kept[] = {
      "F:\\AGENTS",
      "f:\\agents\\",
      "C:\\",
      "\\\\NET1\\\\F:\\TARVELLE\\WSAGENT\\WINUSER\\",
      "\\\\net1\\\\F:\\TARVELLE",
  };
  for (const char* dir : kept) {
    EXPECT_EQ(std::string("N|_ANN|G|") + dir, Normalized("N", "_ANN", "G", dir)) << dir;
  }
}

TEST_F(NormalizeTest, OtherDirectoriesFallBackToTheDirectoryTheAgentWasFoundIn) {
  const char* refused[] = {
      " C:\\AGENT",   // not absolute: the INI's "InstallDir = C:\AGENT"
      "..\\..\\ETC",  // relative
      "AGENT",
      "C:AGENT",
      "C:\\A\\..\\..\\B",  // dot components
      "C:\\A\\.\\B",
      "C:\\A/../B",  // "/" is a separator too
      "Q:\\AGENT",   // a drive the platform does not have
      "C:\\A*",
      "\\\\NET2\\\\F:\\AGENT",   // another client network
      "\\\\OTHER\\VOL:AGENT",    // a share no redirection can reach
      "\\\\SERVER\\SYS\\AGENT",  // a network path without volume ":"
  };
  for (const char* dir : refused) {
    EXPECT_EQ("N|_ANN|G|\\\\NET1\\\\F:\\TARVELLE\\WSAGENT\\WINUSER\\",
              Normalized("N", "_ANN", "G", dir))
        << dir;
  }
  // Neither the network name nor the agent kind chooses another directory.
  EXPECT_EQ("N|PC1|G|\\\\NET1\\\\F:\\TARVELLE\\WSAGENT\\WINUSER\\",
            Normalized("N", "PC1", "G", ""));
  EXPECT_EQ("N|_ANN|G|\\\\NET1\\\\F:\\TARVELLE\\WSAGENT\\WINUSER\\",
            Normalized("N", "_ANN", "G", "", kOtherAgent));
  // Without a client network name nothing is mapped and nothing qualified.
  EXPECT_EQ("N|PC1|G|F:\\TARVELLE\\WSAGENT\\WINUSER\\",
            Normalized("N", "PC1", "G", "F:\\AGENTS", kWindowsAgent, ""));
}

TEST_F(NormalizeTest, FallbackOnARedirectedDriveIsQualifiedAfterItsNetworkForm) {
  ASSERT_TRUE(tp_.redirector.AddRedirection('G', "\\\\SERVER\\SYS").ok());
  GETNAMEHDR rec = {};
  std::strcpy(rec.szNodeName, "N");
  std::strcpy(rec.szNetworkName, "PC1");
  std::strcpy(rec.szInstallName, "G");
  rec.wAgentKind = kWindowsAgent;
  NormalizeRecord("G:\\TARVELLE\\WSAGENT\\WINAGENT\\", "NET1", &rec);
  EXPECT_STREQ("\\\\NET1\\\\\\\\SERVER\\SYS:\\TARVELLE\\WSAGENT\\WINAGENT\\", rec.szInstallDir);
}

TEST_F(NormalizeTest, ServerPathIsTestedOverANewRedirectionThatStays) {
  EXPECT_EQ("N|_ANN|G|\\\\SERVER\\SYS:AGENTS",
            Normalized("N", "_ANN", "G", "\\\\SERVER\\SYS:AGENTS"));
  EXPECT_EQ("\\\\SERVER\\SYS", tp_.redirector.NetworkPathOf('Z'));
}

TEST_F(NormalizeTest, EmptyInstallationNameGivesThePlaceholders) {
  EXPECT_EQ("N|_ANN|Undefined|Unknown", Normalized("N", "_ANN", "", "F:\\AGENTS"));
  EXPECT_EQ("N|_ANN|Undefined|Unknown", Normalized("N", "_ANN", "", ""));
}

TEST_F(NormalizeTest, ResultsAreCutToTheirWidths) {
  std::string dir = "F:\\" + std::string(240, 'T') + "\\WSAGENT\\WINAGENT\\";
  GETNAMEHDR rec = {};
  std::strcpy(rec.szNodeName, std::string(31, ',').c_str());
  std::strcpy(rec.szNetworkName, "PC1");
  std::strcpy(rec.szInstallName, "G");
  rec.wAgentKind = kWindowsAgent;
  NormalizeRecord(dir, "NET1", &rec);
  EXPECT_EQ(std::string(31, '_'), rec.szNodeName);
  // The network form would be too long; the qualified local path is cut.
  std::string full = "\\\\NET1\\\\" + dir;
  EXPECT_EQ(full.substr(0, 260), rec.szInstallDir);
}

// ---------------------------------------------------------------------------
// Building and loading lists.

class AgentListTest : public ::testing::Test {
 protected:
  AgentListTest() { MakeDirectories(tp_, "F:\\TARVELLE\\WSAGENT\\WINUSER"); }

  std::string Find(AgentList& list, const char* name) {
    GETNAMEHDR rec;
    std::memset(&rec, 'x', sizeof rec);
    bool found = list.FindByNetworkName(name, &rec);
    std::string texts = Texts(rec);
    if (!found) return texts == "|||" ? "<none>" : "<not cleared>";
    return texts;
  }

  TestPlatform tp_{"CF"};
};

TEST_F(AgentListTest, BuildsTheLocalListFromTheAgentDirectories) {
  MakeAgent(tp_, "F:\\TARVELLE\\WSAGENT\\WINUSER\\_ANN", "PC 1, Sales", "0000A1B2", "Sales",
            "F:\\TARVELLE\\WSAGENT\\WINUSER\\");
  MakeAgent(tp_, "F:\\TARVELLE\\WSAGENT\\WINUSER\\_BOB", "Smith,  John", "_BOB", "", "F:\\X");
  MakeDirectories(tp_, "F:\\TARVELLE\\WSAGENT\\WINUSER\\_NOINI");  // no line, no message
  WriteFileAt(tp_, "F:\\TARVELLE\\WSAGENT\\WINUSER\\_BAD\\WSAGENT.INI", "[Other]\r\n");
  MakeAgent(tp_, "F:\\TARVELLE\\WSAGENT\\WINUSER\\.HIDDEN", "H", "_HID", "G", "F:\\");
  WriteFileAt(tp_, "F:\\TARVELLE\\WSAGENT\\WINUSER\\PLAIN.DAT", "not an agent");

  AgentList list("f:\\tarvelle\\wsagent\\winuser", "NET1", false, false);
  EXPECT_EQ(kWinUser, list.directory());
  EXPECT_TRUE(list.built());
  EXPECT_TRUE(list.loaded());
  EXPECT_EQ(
      "PC 1_Sales,0000A1B2,Sales,F:\\TARVELLE\\WSAGENT\\WINUSER\\\r\n"
      "Smith_John,_BOB,Undefined,Unknown\r\n",
      tp_.ReadFile("F:\\TARVELLE\\WSAGENT\\WINUSER\\WSAGENT.LST"));
  auto boxes = tp_.message_boxes.boxes();
  ASSERT_EQ(1u, boxes.size());
  EXPECT_EQ("Can't get 'InstallDir' from F:\\TARVELLE\\WSAGENT\\WINUSER\\_BAD\\WSAGENT.INI",
            boxes[0].text);
  EXPECT_EQ("PC 1_Sales|0000A1B2|Sales|F:\\TARVELLE\\WSAGENT\\WINUSER\\", Find(list, "0000a1b2"));
}

TEST_F(AgentListTest, BuildsThePeerListFromTheFourAgentDirectoriesInOrder) {
  MakeAgent(tp_, "F:\\TARVELLE\\WSAGENT\\BRAGENT\\BR1", "B", "BR1", "G", "");
  MakeAgent(tp_, "F:\\TARVELLE\\WSAGENT\\DOSAGENT\\DOS1", "D", "DOS1", "G", "");
  MakeAgent(tp_, "F:\\TARVELLE\\WSAGENT\\WINUSER\\_ANN", "U", "_ANN", "G", "");
  MakeAgent(tp_, "F:\\TARVELLE\\WSAGENT\\WINAGENT\\PC1", "W", "PC1", "G", "");
  // An agent of the product directory itself is not in the peer list.
  MakeAgent(tp_, "F:\\TARVELLE\\LOOSE", "L", "LOOSE", "G", "");

  AgentList list("F:\\TARVELLE", "NET1", true, false);
  EXPECT_EQ("F:\\TARVELLE\\PEER.LST", list.list_path());
  EXPECT_EQ(
      "W,PC1,G,\\\\NET1\\\\F:\\TARVELLE\\WSAGENT\\WINAGENT\\\r\n"
      "U,_ANN,G,\\\\NET1\\\\F:\\TARVELLE\\WSAGENT\\WINUSER\\\r\n"
      "D,DOS1,G,\\\\NET1\\\\F:\\TARVELLE\\WSAGENT\\DOSAGENT\\\r\n"
      "B,BR1,G,\\\\NET1\\\\F:\\TARVELLE\\WSAGENT\\BRAGENT\\\r\n",
      tp_.ReadFile("F:\\TARVELLE\\PEER.LST"));
}

// An installation directory the library cannot use is replaced by the
// directory the agent was found in, which for a local list is the list's own.
TEST(AgentListFallbackTest, RefusedInstallDirFallsBackToTheDirectoryTheAgentWasFoundIn) {
  struct Case {
    const char* agent;  // the agent's directory
    const char* list;   // the list's directory
    bool peer;
    const char* list_file;
    const char* fallback;
  } cases[] = {
      {"F:\\TARVELLE\\WSAGENT\\WINUSER\\_ANN", kWinUser, false,
       "F:\\TARVELLE\\WSAGENT\\WINUSER\\WSAGENT.LST", "F:\\TARVELLE\\WSAGENT\\WINUSER\\"},
      {"F:\\TARVELLE\\WSAGENT\\WINAGENT\\_ANN", "F:\\TARVELLE\\WSAGENT\\WINAGENT", false,
       "F:\\TARVELLE\\WSAGENT\\WINAGENT\\WSAGENT.LST", "F:\\TARVELLE\\WSAGENT\\WINAGENT\\"},
      {"F:\\TARVELLE\\WSAGENT\\WINUSER\\_ANN", kProduct, true, "F:\\TARVELLE\\PEER.LST",
       "F:\\TARVELLE\\WSAGENT\\WINUSER\\"},
      {"F:\\TARVELLE\\WSAGENT\\WINAGENT\\_ANN", kProduct, true, "F:\\TARVELLE\\PEER.LST",
       "F:\\TARVELLE\\WSAGENT\\WINAGENT\\"},
  };
  for (const Case& c : cases) {
    TestPlatform tp{"CF"};
    MakeAgent(tp, c.agent, "PC1", "_ANN", "G", "Q:\\NOWHERE");
    AgentList list(c.list, "NET1", c.peer, false);
    const std::string dir = "\\\\NET1\\\\"s + c.fallback;
    EXPECT_EQ("PC1,_ANN,G," + dir + "\r\n", tp.ReadFile(c.list_file)) << c.agent << c.peer;
    // The collection reaches the agent's files below that directory.
    std::string local = dir + "_ANN\\WSAGENT.INI";
    ASSERT_TRUE(ToLocalForm(&local, "NET1", false)) << local;
    EXPECT_NE("<missing>", tp.ReadFile(local)) << local;
  }
}

TEST_F(AgentListTest, EmptyListFileIsDeletedAndRebuiltAtOnce) {
  MakeAgent(tp_, "F:\\TARVELLE\\WSAGENT\\WINUSER\\_ANN", "PC1", "_ANN", "G", "F:\\A");
  WriteFileAt(tp_, "F:\\TARVELLE\\WSAGENT\\WINUSER\\WSAGENT.LST", "");
  AgentList list(kWinUser, "NET1", false, false);
  EXPECT_TRUE(list.built());
  EXPECT_EQ("PC1,_ANN,G,F:\\A\r\n", tp_.ReadFile("F:\\TARVELLE\\WSAGENT\\WINUSER\\WSAGENT.LST"));
  EXPECT_EQ("PC1|_ANN|G|F:\\A", Find(list, "_ANN"));
}

TEST_F(AgentListTest, ExistingListIsReadAsItIsAndNotRebuilt) {
  MakeAgent(tp_, "F:\\TARVELLE\\WSAGENT\\WINUSER\\_ANN", "PC1", "_ANN", "G", "F:\\A");
  WriteFileAt(tp_, "F:\\TARVELLE\\WSAGENT\\WINUSER\\WSAGENT.LST", "OLD,_ZED,G,F:\\Z\r\n");
  AgentList list(kWinUser, "NET1", false, false);
  EXPECT_FALSE(list.built());
  EXPECT_EQ("<none>", Find(list, "_ANN"));
  EXPECT_EQ("OLD|_ZED|G|F:\\Z", Find(list, "_ZED"));
}

TEST_F(AgentListTest, NoAgentsGiveNoFileAndAnEmptyList) {
  AgentList list(kWinUser, "NET1", false, false);
  EXPECT_TRUE(list.built());
  EXPECT_FALSE(list.loaded());
  EXPECT_EQ("<none>", Find(list, "_ANN"));
  EXPECT_EQ((Names{}), NamesIn(tp_, "F:\\TARVELLE\\WSAGENT\\WINUSER"));
}

TEST_F(AgentListTest, FailedWriteLeavesNoListAndNoTemporaryFile) {
  MakeAgent(tp_, "F:\\TARVELLE\\WSAGENT\\WINUSER\\_ANN", "PC1", "_ANN", "G", "F:\\A");
  for (FaultKind kind : {FaultKind::kWrite, FaultKind::kSync, FaultKind::kRename}) {
    tp_.faults.FailNth(kind, 1);
    AgentList list(kWinUser, "NET1", false, false);
    EXPECT_TRUE(tp_.faults.fired());
    EXPECT_FALSE(list.built());
    EXPECT_FALSE(list.loaded());
    EXPECT_EQ("<none>", Find(list, "_ANN"));
    EXPECT_EQ((Names{"_ANN"}), NamesIn(tp_, "F:\\TARVELLE\\WSAGENT\\WINUSER"));
    tp_.faults.Clear();
  }
}

TEST_F(AgentListTest, UnreadableListIsNotLoaded) {
  WriteFileAt(tp_, "F:\\TARVELLE\\WSAGENT\\WINUSER\\WSAGENT.LST", "PC1,_ANN,G,F:\\A\r\n");
  tp_.faults.FailNth(FaultKind::kRead, 1);
  AgentList list(kWinUser, "NET1", false, false);
  EXPECT_FALSE(list.loaded());
  EXPECT_EQ("<none>", Find(list, "_ANN"));
}

// ---------------------------------------------------------------------------
// Lookups over a list file written by hand.

class ListLookupTest : public AgentListTest {
 protected:
  void Use(const std::string& content) {
    WriteFileAt(tp_, "F:\\TARVELLE\\WSAGENT\\WINUSER\\WSAGENT.LST", content);
    list_ = std::make_unique<AgentList>(kWinUser, "NET1", false, false);
    ASSERT_TRUE(list_->loaded());
  }
  std::string Find(const char* name) { return AgentListTest::Find(*list_, name); }

  std::unique_ptr<AgentList> list_;
};

TEST_F(ListLookupTest, ConsecutiveLookupsInListOrderAndWrapAround) {
  Use("N1,_A,G,D1\r\nN2,_B,G,D2\r\nN3,_C,G,D3\r\n");
  EXPECT_EQ("N1|_A|G|D1", Find("_A"));
  EXPECT_EQ("N2|_B|G|D2", Find("_B"));
  EXPECT_EQ("N3|_C|G|D3", Find("_C"));
  EXPECT_EQ("N3|_C|G|D3", Find("_C"));  // twice in a row: found again after wrapping
  EXPECT_EQ("N2|_B|G|D2", Find("_b"));  // lower case finds upper case
  EXPECT_EQ("<none>", Find("_X"));
  EXPECT_EQ("N3|_C|G|D3", Find("_C"));  // a miss leaves the position where it was
  EXPECT_EQ("<none>", Find(""));
  EXPECT_EQ("<none>", Find("_"));
}

TEST_F(ListLookupTest, LinesThatAreNotFourNonEmptyFieldsAreNeverFound) {
  Use("N1,_A,G\r\n"  // three fields
      ",_B,G,D\r\n"  // empty node name
      "N,_C,,D\r\n"  // empty installation name
      "N,_D,G,\r\n"  // empty directory
      "N,_E\r\n"     // no second comma
      "_F\r\n"       // no comma
      "\r\n\r\n"
      "N,_AB,G,D\r\n"      // longer than the name
      "N,_\xe4,G,D\r\n");  // only A to Z match without regard to case
  for (const char* name : {"_A", "_B", "_C", "_D", "_E", "_F", "N", "\xc4"}) {
    EXPECT_EQ("<none>", Find(name)) << name;
  }
  EXPECT_EQ("<none>", Find("_\xc4"));
  EXPECT_EQ("N|_\xe4|G|D", Find("_\xe4"));
}

TEST_F(ListLookupTest, DirectoryWithACommaTakesEverythingAfterTheThirdComma) {
  Use("Smith_John,_JS,Sales,F:\\A,B\\C,D\r\nN,_X,G,D\r\n");
  EXPECT_EQ("Smith_John|_JS|Sales|F:\\A,B\\C,D", Find("_JS"));
  EXPECT_EQ("N|_X|G|D", Find("_X"));
}

TEST_F(ListLookupTest, LineEndsAndTheLastLineWithoutOne) {
  Use("N1,_A,G,D1\nN2,_B,G,D2\rN3,_C,G,D3\r\nN4,_D,G,D4");
  EXPECT_EQ("N4|_D|G|D4", Find("_D"));
  EXPECT_EQ("N1|_A|G|D1", Find("_A"));
  EXPECT_EQ("N2|_B|G|D2", Find("_B"));
  EXPECT_EQ("N3|_C|G|D3", Find("_C"));
}

TEST_F(ListLookupTest, FieldsAreCutToTheirWidthsAndUnsafeBytesReplaced) {
  Use(std::string(40, 'N') + ",_A," + std::string(70, 'I') + "," + std::string(300, 'D') +
      "\r\nN|1,_B,G\x01H,D|\x7f\r\n");
  EXPECT_EQ(std::string(31, 'N') + "|_A|" + std::string(64, 'I') + "|" + std::string(260, 'D'),
            Find("_A"));
  EXPECT_EQ("N_1|_B|G_H|D__", Find("_B"));
  // A network name field longer than eight bytes is found, and cut.
  Use("N,123456789,G,D\r\n");
  EXPECT_EQ("N|12345678|G|D", Find("123456789"));
}

TEST(ListImageTest, AnyStartPositionEndsTheSearch) {
  TestPlatform tp("CF");
  const std::string image = "N1,_A,G,D1\r\nN2,_B,G,D2\r\n";
  for (size_t start = 0; start <= image.size() + 2; ++start) {
    GETNAMEHDR rec;
    size_t pos = start;
    EXPECT_FALSE(FindInListImage(image, &pos, "_X", &rec)) << start;
    pos = start;
    EXPECT_TRUE(FindInListImage(image, &pos, "_A", &rec)) << start;
    EXPECT_EQ(12u, pos);
  }
  // A start inside a line never matches the rest of that line.
  const std::string shifted = "PC1,N,_A,G,D\r\n";
  GETNAMEHDR rec;
  size_t pos = 4;
  EXPECT_FALSE(FindInListImage(shifted, &pos, "_A", &rec));
  EXPECT_TRUE(FindInListImage(shifted, &pos, "N", &rec));
  EXPECT_STREQ("G,D", rec.szInstallDir);
}

// ---------------------------------------------------------------------------
// Closing.

TEST_F(AgentListTest, RewriteOnCloseWritesTheImageBackAtomically) {
  const std::string path = "F:\\TARVELLE\\WSAGENT\\WINUSER\\WSAGENT.LST";
  const std::string original = "N1,_A,G,D1\r\n";
  WriteFileAt(tp_, path, original);
  {
    AgentList list(kWinUser, "NET1", false, true);
    tp_.WriteFile(path, "changed by another program\r\n");
  }
  EXPECT_EQ(original, tp_.ReadFile(path));

  {
    AgentList list(kWinUser, "NET1", false, true);
    tp_.WriteFile(path, "changed again\r\n");
    tp_.faults.FailNth(FaultKind::kWrite, 1);
  }
  EXPECT_TRUE(tp_.faults.fired());
  EXPECT_EQ("changed again\r\n", tp_.ReadFile(path));  // the failed write left it whole
  EXPECT_EQ((Names{"WSAGENT.LST"}), NamesIn(tp_, "F:\\TARVELLE\\WSAGENT\\WINUSER"));
  tp_.faults.Clear();

  {
    AgentList list(kWinUser, "NET1", false, false);
    tp_.WriteFile(path, "kept\r\n");
  }
  EXPECT_EQ("kept\r\n", tp_.ReadFile(path));
  {
    AgentList list(kWinUser, "NET1", false, false);
    tp_.WriteFile(path, "");
  }
  EXPECT_EQ("<missing>", tp_.ReadFile(path));  // a list file of size 0 is removed
}

// ---------------------------------------------------------------------------
// The deletion routine.

TEST(DeleteAgentFileTest, RefusesTheSystemFilesOfTheStartUpDrive) {
  TestPlatform tp("CF");
  tp.profile.environment["COMSPEC"] = "F:\\DOS\\COMMAND.COM";
  for (const char* name :
       {"F:\\IO.SYS", "F:\\MSDOS.SYS", "F:\\COMMAND.COM", "C:\\IO.SYS", "F:\\LIST.LST"}) {
    WriteFileAt(tp, name, "x");
  }
  for (const char* name : {"F:\\IO.SYS", "f:\\msdos.sys", "F:\\DOS\\..\\COMMAND.COM"}) {
    EXPECT_EQ(platform::Status::Code::kAccessDenied, DeleteAgentFile(name).code()) << name;
  }
  EXPECT_EQ("x", tp.ReadFile("F:\\IO.SYS"));
  EXPECT_TRUE(DeleteAgentFile("C:\\IO.SYS").ok());  // not the start-up drive
  EXPECT_TRUE(DeleteAgentFile("F:\\LIST.LST").ok());
  EXPECT_EQ("<missing>", tp.ReadFile("F:\\LIST.LST"));
  EXPECT_TRUE(DeleteAgentFile("F:\\LIST.LST").IsNotFound());
}

// ---------------------------------------------------------------------------
// On the host: list files never write through a symbolic link.

TEST(AgentListHostTest, ListFileThatIsASymbolicLinkIsReplacedNotFollowed) {
  testing::HostTempDir dir;
  ASSERT_FALSE(dir.path().empty());
  const std::string f = dir.path() + "/f";
  const std::string agents = f + "/TARVELLE/WSAGENT/WINUSER";
  std::filesystem::create_directories(agents + "/_ANN");
  std::filesystem::create_directories(dir.path() + "/c");
  {
    std::ofstream ini(agents + "/_ANN/WSAGENT.INI");
    ini << "[Control]\r\nInstallDir=F:\\A\r\nInstallName=G\r\nNodeName=PC1\r\n"
           "NetworkName=_ANN\r\n";
    std::ofstream victim(dir.path() + "/victim");
    victim << "N,_OLD,G,D\r\n";
  }
  ASSERT_EQ(0, symlink((dir.path() + "/victim").c_str(), (agents + "/WSAGENT.LST").c_str()));

  platform::MachineProfile profile;
  profile.drives['C'] = dir.path() + "/c";
  profile.drives['F'] = f;
  platform::HostServices host(profile);
  platform::LibraryContext ctx(host.platform());
  platform::ScopedLibraryContext use(&ctx);

  std::unique_ptr<platform::File> file;
  platform::OpenOptions no_follow = platform::OpenOptions::CreateWrite();
  no_follow.no_follow = true;
  EXPECT_EQ(platform::Status::Code::kAccessDenied,
            host.platform()
                .file_system->Open(std::string(kWinUser) + "WSAGENT.LST", no_follow, &file)
                .code());
  {
    AgentList list(kWinUser, "NET1", false, true);
    GETNAMEHDR rec;
    EXPECT_FALSE(list.FindByNetworkName("_OLD", &rec));  // never read through the link
    EXPECT_TRUE(list.FindByNetworkName("_ANN", &rec));   // built anew in its place
  }
  struct stat st;
  ASSERT_EQ(0, lstat((agents + "/WSAGENT.LST").c_str(), &st));
  EXPECT_TRUE(S_ISREG(st.st_mode));
  std::ifstream victim(dir.path() + "/victim");
  std::stringstream content;
  content << victim.rdbuf();
  EXPECT_EQ("N,_OLD,G,D\r\n", content.str());
}

}  // namespace
}  // namespace tarvelle::install
