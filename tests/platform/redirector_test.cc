// The platform's redirector and message boxes: what the host's redirector
// takes from the machine profile, which redirections it makes, that
// redirected drives resolve on the host, and the boxes without a user
// interface.
#include "platform/redirector.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "objects/host_services.h"
#include "platform/message_box.h"
#include "platform/platform.h"
#include "support/install_helpers.h"

namespace tarvelle::platform {
namespace {

using Code = Status::Code;

std::string List(Redirector* r) {
  std::string out;
  Redirection e;
  for (int i = 0; r->GetRedirection(i, &e).ok(); ++i) {
    out += e.device + "=" + e.network_name + " ";
  }
  return out;
}

MachineProfile Profile() {
  MachineProfile p;
  p.drives['C'] = "/nonexistent/c";
  p.drives['F'] = "/nonexistent/f";
  p.shares["\\\\SERVER\\SYS"] = "/nonexistent/sys";
  p.redirected['G'] = "\\\\server\\sys";
  p.redirected['H'] = "\\\\OTHER\\VOL";         // a share the profile does not list
  p.redirected['F'] = "\\\\SERVER\\SYS";        // a local drive keeps its letter
  p.redirected['I'] = "\\\\SERVER\\SYS\\APPS";  // a directory below a share
  p.current_directory = "C:\\TARVELLE";
  return p;
}

TEST(HostRedirectorTest, TakesDrivesSharesAndRedirectionsFromTheProfile) {
  auto r = NewHostRedirector(Profile());
  EXPECT_EQ("G:=\\\\SERVER\\SYS I:=\\\\SERVER\\SYS\\APPS ", List(r.get()));
  bool remote = true;
  EXPECT_TRUE(r->IsRemote(3, &remote).ok());
  EXPECT_FALSE(remote);
  EXPECT_TRUE(r->IsRemote(7, &remote).ok());
  EXPECT_TRUE(remote);
  EXPECT_EQ(Code::kNotFound, r->IsRemote(8, &remote).code());  // H: does not exist
  EXPECT_EQ(Code::kInvalidArgument, r->IsRemote(27, &remote).code());
  std::string current;
  ASSERT_TRUE(r->GetCurrentDirectory(3, &current).ok());
  EXPECT_EQ("C:\\TARVELLE", current);
  ASSERT_TRUE(r->GetCurrentDirectory(6, &current).ok());
  EXPECT_EQ("F:\\", current);
}

TEST(HostRedirectorTest, RedirectsFreeLettersOnlyToSharesOfTheProfile) {
  auto r = NewHostRedirector(Profile());
  struct Case {
    const char* device;
    const char* name;
    Code code;
  } cases[] = {
      {"Z:", "\\\\SERVER\\SYS", Code::kOk},
      {"Z:", "\\\\SERVER\\SYS", Code::kAlreadyExists},  // already redirected
      {"C:", "\\\\SERVER\\SYS", Code::kAlreadyExists},  // a local drive
      {"y:", "\\\\SERVER\\SYS\\APPS\\BIN", Code::kOk},
      {"X:", "\\\\SERVER", Code::kNotFound},       // no share
      {"X:", "\\\\EVIL\\SHARE", Code::kNotFound},  // named by a file, not the profile
      {"X:", "\\\\SERVER\\SYS\\..\\..\\EVIL\\S", Code::kNotFound},
      {"X:", "\\\\SERVER\\SYS\\.\\A", Code::kNotFound},
      {"X:", "\\\\SERVER\\SYS\\*", Code::kNotFound},
      {"X:", "C:\\", Code::kNotFound},
      {"X:", "", Code::kNotFound},
      {"X", "\\\\SERVER\\SYS", Code::kInvalidArgument},
      {"1:", "\\\\SERVER\\SYS", Code::kInvalidArgument},
      {"LPT1", "\\\\SERVER\\SYS", Code::kInvalidArgument},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.code, r->Redirect(c.device, c.name, "", kDeviceDisk, 0).code())
        << c.device << " " << c.name;
  }
  std::string long_name = "\\\\SERVER\\SYS\\" + std::string(115, 'D');  // 128 bytes
  EXPECT_EQ(Code::kNotFound, r->Redirect("X:", long_name, "", kDeviceDisk, 0).code());
  long_name.pop_back();
  EXPECT_TRUE(r->Redirect("X:", long_name, "", kDeviceDisk, 0).ok());
  EXPECT_EQ(Code::kInvalidArgument,
            r->Redirect("W:", "\\\\SERVER\\SYS", "", kDevicePrinter, 0).code());
  EXPECT_EQ("\\\\SERVER\\SYS", r->NetworkPathOf('z'));

  ASSERT_TRUE(r->CancelRedirection("z:").ok());
  EXPECT_EQ(Code::kNotFound, r->CancelRedirection("Z:").code());
  EXPECT_EQ(Code::kNotFound, r->CancelRedirection("C:").code());
  bool remote;
  EXPECT_EQ(Code::kNotFound, r->IsRemote(26, &remote).code());
  EXPECT_EQ("", r->NetworkPathOf('Z'));
}

TEST(HostRedirectorTest, RedirectedDrivesResolveOnTheHost) {
  testing::HostTempDir dir;
  ASSERT_FALSE(dir.path().empty());
  std::filesystem::create_directories(dir.path() + "/c");
  std::filesystem::create_directories(dir.path() + "/sys/Apps");
  { std::ofstream(dir.path() + "/sys/Apps/Edit.exe") << "program"; }
  MachineProfile profile;
  profile.drives['C'] = dir.path() + "/c";
  profile.shares["\\\\SERVER\\SYS"] = dir.path() + "/sys";
  profile.redirected['G'] = "\\\\SERVER\\SYS\\APPS";
  HostServices host(profile);
  Platform p = host.platform();
  ASSERT_NE(nullptr, p.redirector);
  ASSERT_NE(nullptr, p.message_boxes);

  FileStatus st;
  ASSERT_TRUE(p.file_system->GetStatus("G:\\EDIT.EXE", &st).ok());
  EXPECT_EQ(7u, st.size);
  EXPECT_TRUE(p.file_system->GetStatus("Z:\\APPS\\EDIT.EXE", &st).IsNotFound());

  ASSERT_TRUE(p.redirector->Redirect("Z:", "\\\\SERVER\\SYS", "", kDeviceDisk, 0).ok());
  ASSERT_TRUE(p.file_system->GetStatus("z:\\apps\\edit.exe", &st).ok());
  EXPECT_EQ(7u, st.size);
  ASSERT_TRUE(p.file_system->MakeDirectory("Z:\\DATA").ok());
  std::unique_ptr<File> f;
  ASSERT_TRUE(p.file_system->Open("Z:\\DATA\\NEW.TXT", OpenOptions::CreateWrite(), &f).ok());
  ASSERT_TRUE(f->Write("new", 3).ok());
  ASSERT_TRUE(f->Close().ok());
  EXPECT_TRUE(std::filesystem::exists(dir.path() + "/sys/DATA/NEW.TXT"));
  ASSERT_TRUE(p.file_system->Rename("Z:\\DATA\\NEW.TXT", "G:\\NEW.TXT").ok());
  EXPECT_TRUE(std::filesystem::exists(dir.path() + "/sys/Apps/NEW.TXT"));
  std::string absolute;
  ASSERT_TRUE(p.file_system->Absolute("Z:\\DATA\\..\\X", &absolute).ok());
  EXPECT_EQ("Z:\\X", absolute);  // the DOS view is kept

  // Cancelled, the drive is gone, also one that the profile redirected.
  ASSERT_TRUE(p.redirector->CancelRedirection("Z:").ok());
  ASSERT_TRUE(p.redirector->CancelRedirection("G:").ok());
  EXPECT_FALSE(p.file_system->GetStatus("Z:\\APPS\\EDIT.EXE", &st).ok());
  EXPECT_FALSE(p.file_system->GetStatus("G:\\EDIT.EXE", &st).ok());
}

TEST(MessageBoxTest, WithoutAUserInterfaceBoxesGoToTheStreamAndAnswerTheFirstButton) {
  std::FILE* out = std::tmpfile();
  ASSERT_NE(nullptr, out);
  StreamMessageBoxes boxes(out);
  EXPECT_EQ(kIdOk, boxes.Show(nullptr, "Can't get 'NodeName'\r\nfrom X", nullptr, kMbOk));
  EXPECT_EQ(kIdYes, boxes.Show(nullptr, "Sure?", "Tarvelle", kMbYesNo | kMbIconQuestion));
  EXPECT_EQ(kIdOk, boxes.Show(nullptr, "", "C", kMbOkCancel));
  EXPECT_EQ(kIdRetry, boxes.Show(nullptr, "", "C", kMbRetryCancel));
  EXPECT_EQ(kIdAbort, boxes.Show(nullptr, "", "C", kMbAbortRetryIgnore));
  std::rewind(out);
  char buf[256] = {};
  size_t got = std::fread(buf, 1, sizeof buf - 1, out);
  std::fclose(out);
  EXPECT_EQ("Error: Can't get 'NodeName'  from X\nTarvelle: Sure?\nC: \nC: \nC: \n",
            std::string(buf, got));
}

TEST(MessageBoxTest, TestBoxesAreRecordedAndAnsweredFromTheQueue) {
  RecordingMessageBoxes boxes;
  boxes.QueueAnswer(kIdNo);
  HWND owner = reinterpret_cast<HWND>(0x10);
  EXPECT_EQ(kIdNo, boxes.Show(owner, "first", "Cap", kMbYesNo));
  EXPECT_EQ(kIdYes, boxes.Show(nullptr, "second", nullptr, kMbYesNo));  // queue empty
  auto shown = boxes.boxes();
  ASSERT_EQ(2u, shown.size());
  EXPECT_EQ(owner, shown[0].owner);
  EXPECT_EQ("first", shown[0].text);
  EXPECT_EQ("Cap", shown[0].caption);
  EXPECT_EQ(kIdNo, shown[0].answer);
  EXPECT_EQ("Error", shown[1].caption);
  EXPECT_EQ(kMbYesNo, shown[1].type);
}

}  // namespace
}  // namespace tarvelle::platform
