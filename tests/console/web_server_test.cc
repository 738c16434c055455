// The browser front end's server: who gets in (token, Host, Origin), the
// files of the page, and the exchange with a dialog of the model.
#include "console/web_server.h"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "support/dialog_test_helpers.h"
#include "support/state_changes.h"
#include "support/time_limit.h"
#include "ui/window_system.h"

namespace tarvelle::testing {
namespace {

using namespace platform;
using nlohmann::json;

// A dialog test with a server on 127.0.0.1 and an ephemeral port.
class WebServerTest : public DialogTest {
 protected:
  WebServerTest() : server_(&driver().ws()) {
    Status s = server_.Start(0);
    EXPECT_TRUE(s.ok()) << s.ToString();
    client_ = std::make_unique<httplib::Client>("127.0.0.1", server_.port());
    client_->set_read_timeout(30, 0);
  }
  ~WebServerTest() override {
    client_.reset();
    server_.Stop();
  }

  httplib::Headers Auth() const { return {{"X-Tarvelle-Token", server_.token()}}; }
  std::string Self() const { return "127.0.0.1:" + std::to_string(server_.port()); }

  json State() {
    auto r = client_->Get("/api/state", Auth());
    EXPECT_TRUE(r && r->status == 200);
    return r ? json::parse(r->body) : json();
  }
  json Post(const json& event, int want = 200) {
    auto r = client_->Post("/api/event", Auth(), event.dump(), "application/json");
    EXPECT_TRUE(r);
    if (!r) return json();
    EXPECT_EQ(r->status, want) << event.dump() << ": " << r->body;
    return r->status == 200 ? json::parse(r->body) : json();
  }
  // A state without the number the server gave it.
  static json Unnumbered(json state) {
    state.erase("number");
    return state;
  }
  static const json* Window(const json& state, int template_id) {
    for (const json& w : state["windows"]) {
      if (w["template"] == template_id && w["visible"] == true) return &w;
    }
    return nullptr;
  }
  static const json* Control(const json& window, int id) {
    for (const json& c : window["controls"]) {
      if (c["id"] == id) return &c;
    }
    return nullptr;
  }

  TimeLimit limit_{std::chrono::seconds(60),
                   ::testing::UnitTest::GetInstance()->current_test_info()->name()};
  WebServer server_;
  std::unique_ptr<httplib::Client> client_;
};

TEST_F(WebServerTest, LetsInOnlyTheTokenHeaderFromItsOwnHostAndOrigin) {
  const std::string self = Self();
  const std::string port = std::to_string(server_.port());
  const std::string token = server_.token();
  const std::string event = R"({"kind":"key","key":"Tab"})";
  const httplib::Headers auth = {{"X-Tarvelle-Token", token}};
  auto with = [&](httplib::Headers h) {
    h.emplace("X-Tarvelle-Token", token);
    return h;
  };
  struct Case {
    const char* what;
    const char* method;
    std::string path;
    httplib::Headers headers;
    int status;
    const char* content_type = "application/json";
  };
  const Case cases[] = {
      {"no token", "GET", "/api/state", {}, 401},
      {"wrong token", "GET", "/api/state", {{"X-Tarvelle-Token", std::string(32, '0')}}, 401},
      {"empty token", "GET", "/api/state", {{"X-Tarvelle-Token", ""}}, 401},
      {"a prefix of the token",
       "GET",
       "/api/state",
       {{"X-Tarvelle-Token", token.substr(0, 31)}},
       401},
      {"token only in the address", "GET", "/api/state?token=" + token, {}, 401},
      {"token only as a cookie", "GET", "/api/state", {{"Cookie", "tarvelle_token=" + token}}, 401},
      {"token in the header", "GET", "/api/state", auth, 200},
      {"the page, which holds no secret", "GET", "/", {}, 200},
      {"foreign host", "GET", "/api/state", with({{"Host", "evil.example"}}), 403},
      {"foreign host with our port", "GET", "/api/state", with({{"Host", "evil.example:" + port}}),
       403},
      {"loopback with another port", "GET", "/api/state", with({{"Host", "127.0.0.1:1"}}), 403},
      {"localhost", "GET", "/api/state", with({{"Host", "localhost:" + port}}), 200},
      {"the IPv6 loopback", "GET", "/api/state", with({{"Host", "[::1]:" + port}}), 200},
      {"the page from a foreign host", "GET", "/", {{"Host", "evil.example"}}, 403},
      {"change from a foreign origin", "POST", "/api/event",
       with({{"Origin", "http://evil.example"}}), 403},
      {"change from an opaque origin", "POST", "/api/event", with({{"Origin", "null"}}), 403},
      {"change from another port's origin", "POST", "/api/event",
       with({{"Origin", "http://127.0.0.1:1"}}), 403},
      {"change from our origin", "POST", "/api/event", with({{"Origin", "http://" + self}}), 200},
      {"change without an origin", "POST", "/api/event", auth, 200},
      {"change with a charset", "POST", "/api/event", auth, 200, "application/json; charset=utf-8"},
      {"change without a token", "POST", "/api/event", {{"Origin", "http://" + self}}, 401},
      {"change with the token as a cookie",
       "POST",
       "/api/event",
       {{"Cookie", "tarvelle_token=" + token}},
       401},
      {"change as plain text", "POST", "/api/event", auth, 415, "text/plain"},
      {"change as a form", "POST", "/api/event", auth, 415, "application/x-www-form-urlencoded"},
      {"change as a multipart form", "POST", "/api/event", auth, 415,
       "multipart/form-data; boundary=x"},
      {"change of another JSON-like type", "POST", "/api/event", auth, 415,
       "application/json-patch+json"},
      {"the page's script, which is no secret", "GET", "/web/app.js", {}, 200},
      {"a file the page lacks", "GET", "/web/nothing.js", {}, 404},
      {"the page's script from a foreign host",
       "GET",
       "/web/app.js",
       {{"Host", "evil.example"}},
       403},
      {"no path out of web/", "GET", "/web/../CMakeLists.txt", auth, 404},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    httplib::Client client("127.0.0.1", server_.port());
    httplib::Result r = std::string(c.method) == "GET"
                            ? client.Get(c.path.c_str(), c.headers)
                            : client.Post(c.path.c_str(), c.headers, event, c.content_type);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, c.status) << r->body;
    EXPECT_FALSE(r->has_header("Set-Cookie"));
    // A refusal ends its connection.
    if (r->status == 401 || r->status == 403 || r->status == 415) {
      EXPECT_EQ(r->get_header_value("Connection"), "close");
    }
  }
}

TEST_F(WebServerTest, TheTokenTravelsInTheFragmentAndThePageCarriesNone) {
  EXPECT_EQ(server_.address(),
            "http://127.0.0.1:" + std::to_string(server_.port()) + "/#token=" + server_.token());
  EXPECT_EQ(server_.token().size(), 32u);
  WebServer other(&driver().ws());
  EXPECT_NE(other.token(), server_.token());

  EXPECT_FALSE(server_.visited());
  auto r = client_->Get("/");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200);
  EXPECT_FALSE(r->has_header("Set-Cookie"));
  EXPECT_EQ(r->get_header_value("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(r->get_header_value("Referrer-Policy"), "no-referrer");
  EXPECT_NE(r->body.find("<script src=\"/web/app.js\""), std::string::npos);
  EXPECT_EQ(r->body.find(server_.token()), std::string::npos);
  EXPECT_FALSE(server_.visited()) << "the page alone is no visit";
  State();
  EXPECT_TRUE(server_.visited());
  std::string_view page(reinterpret_cast<const char*>(kEmbeddedWebFiles[0].data),
                        kEmbeddedWebFiles[0].size);
  EXPECT_GT(kEmbeddedWebFileCount, 2u);
  EXPECT_FALSE(page.empty());
}

TEST_F(WebServerTest, ListensOnceOnItsPort) {
  WebServer second(&driver().ws());
  EXPECT_FALSE(second.Start(server_.port()).ok());
  EXPECT_FALSE(server_.Start(0).ok());
}

TEST_F(WebServerTest, EventsChangeTheDialogAndTheReplyCarriesTheNewState) {
  int result = 0;
  std::string typed;
  int checked = -1;
  driver().Start([&] {
    LoggingDialog dlg(kControlsDialog, &log_);
    dlg.MapCommandForTest(IDOK, [&] {
      dlg.GetDlgItem(101)->GetWindowText(typed);
      checked = dlg.IsDlgButtonChecked(103);
      dlg.EndDialog(IDOK);
    });
    result = static_cast<int>(dlg.DoModal());
  });
  json state = State();
  const json* dialog = Window(state, kControlsDialog);
  ASSERT_NE(dialog, nullptr) << state.dump();
  EXPECT_EQ((*dialog)["kind"], "dialog");
  EXPECT_EQ((*dialog)["modal"], true);
  EXPECT_EQ((*dialog)["caption"], "Controls");
  const json* edit = Control(*dialog, 101);
  const json* check = Control(*dialog, 103);
  const json* list = Control(*dialog, 111);
  ASSERT_TRUE(edit && check && list);
  EXPECT_EQ((*edit)["kind"], "edit");
  EXPECT_EQ((*check)["kind"], "checkbox");
  EXPECT_EQ((*list)["items"].size(), 0u);

  // Typed text, then a click on the check box, each seen in the reply.
  json after = Post({{"kind", "click"}, {"hwnd", (*edit)["hwnd"]}});
  after = Post({{"kind", "char"}, {"text", "Ann"}});
  EXPECT_EQ((*Control(*Window(after, kControlsDialog), 101))["text"], "Ann");
  after = Post({{"kind", "click"}, {"hwnd", (*check)["hwnd"]}});
  EXPECT_EQ((*Control(*Window(after, kControlsDialog), 103))["check"], 1);
  EXPECT_EQ((*Control(*Window(after, kControlsDialog), 103))["focused"], true);
  after = Post({{"kind", "settext"}, {"hwnd", (*edit)["hwnd"]}, {"text", "Bea"}});
  EXPECT_EQ((*Control(*Window(after, kControlsDialog), 101))["text"], "Bea");

  // Events the server cannot read are refused, and change nothing.
  Post({{"kind", "fly"}}, 400);
  Post({{"kind", "key"}, {"key", "NoSuchKey"}}, 400);
  Post({{"kind", "click"}}, 400);
  auto bad = client_->Post("/api/event", Auth(), "{not json", "application/json");
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->status, 400);

  // Enter reaches the default button.
  after = Post({{"kind", "key"}, {"key", "Enter"}});
  EXPECT_EQ(Window(after, kControlsDialog), nullptr);
  ASSERT_TRUE(driver().Join());
  EXPECT_EQ(result, IDOK);
  EXPECT_EQ(typed, "Bea");
  EXPECT_EQ(checked, 1);
}

TEST_F(WebServerTest, MessageBoxesAreWindowsTheEventsAnswer) {
  int answer = 0;
  driver().Start([&] { answer = AfxMessageBox("Delete it?", MB_YESNO | MB_ICONQUESTION); });
  json state = State();
  const json* box = nullptr;
  for (const json& w : state["windows"]) {
    if (w["kind"] == "messagebox") box = &w;
  }
  ASSERT_NE(box, nullptr) << state.dump();
  EXPECT_EQ((*box)["message"], "Delete it?");
  EXPECT_EQ((*box)["box_type"], MB_YESNO | MB_ICONQUESTION);
  const json* no = Control(*box, IDNO);
  ASSERT_NE(no, nullptr);
  Post({{"kind", "click"}, {"hwnd", (*no)["hwnd"]}});
  ASSERT_TRUE(driver().Join());
  EXPECT_EQ(answer, IDNO);
  json done = State();
  ASSERT_EQ(done["message_boxes"].size(), 1u);
  EXPECT_EQ(done["message_boxes"][0]["answer"], IDNO);
}

TEST_F(WebServerTest, LongPollReturnsWhenTheModelChangesByItself) {
  driver().Start([&] {
    LoggingDialog dlg(kControlsDialog, &log_);
    dlg.DoModal();
  });
  auto first = client_->Get("/api/wait?after=0", Auth());
  ASSERT_TRUE(first && first->status == 200);
  std::string version = json::parse(first->body)["version"];

  // Nothing changes: the same version is not answered at once.
  std::string waited;
  int waited_status = 0;
  std::thread poll([&] {
    httplib::Client c("127.0.0.1", server_.port());
    c.set_read_timeout(30, 0);
    auto r = c.Get(("/api/wait?after=" + version).c_str(), Auth());
    if (r) {
      waited_status = r->status;
      waited = r->body;
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_TRUE(driver().Type(kControlsDialog, 101, "x"));  // another front end changes it
  poll.join();
  ASSERT_EQ(waited_status, 200);
  json changed = json::parse(waited);
  EXPECT_NE(changed["version"], version);
  EXPECT_EQ((*Control(*Window(changed, kControlsDialog), 101))["text"], "x");
  ASSERT_TRUE(driver().Key(VK_ESCAPE));
  ASSERT_TRUE(driver().Join());
}

// The usage report is served behind the token once the tool set it; the
// state counts its versions and the requests to show it, so that a long
// poll wakes for either.
TEST_F(WebServerTest, UsageIsServedBehindTheTokenAndTheStateCountsIt) {
  auto r = client_->Get("/api/usage");
  ASSERT_TRUE(r);
  EXPECT_EQ(401, r->status);
  r = client_->Get("/api/usage", Auth());
  ASSERT_TRUE(r);
  EXPECT_EQ(503, r->status);
  EXPECT_EQ((json{{"version", 0}, {"opened", 0}}), State()["usage"]);

  auto first = client_->Get("/api/wait?after=0", Auth());
  ASSERT_TRUE(first && first->status == 200);
  const std::string version = json::parse(first->body)["version"];
  server_.SetUsage(R"({"products":[]})");
  auto woken = client_->Get(("/api/wait?after=" + version).c_str(), Auth());
  ASSERT_TRUE(woken && woken->status == 200);
  EXPECT_EQ(1, json::parse(woken->body)["usage"]["version"]);
  r = client_->Get("/api/usage", Auth());
  ASSERT_TRUE(r);
  EXPECT_EQ(200, r->status);
  EXPECT_EQ(R"({"products":[]})", r->body);
  server_.ShowUsage();
  EXPECT_EQ(1, State()["usage"]["opened"]);
}

TEST_F(WebServerTest, HelpTopicsComeFromTheHelpFile) {
  auto r = client_->Get("/api/help?context=1", Auth());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 404);
  HelpFile help;
  ASSERT_TRUE(ParseHelpFile(EmbeddedFileData("TARVELL.HLP"), "TARVELL.HLP", &help).ok());
  ASSERT_FALSE(help.topics.empty());
  const HelpTopic& topic = help.topics.begin()->second;
  r = client_->Get(("/api/help?context=" + std::to_string(topic.context)).c_str(), Auth());
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200);
  EXPECT_EQ(json::parse(r->body)["title"], topic.title);
}

// An event that names the state its page has is answered with what changed
// since it, which makes the whole state; a state the server no longer
// keeps, or none, is answered whole.
TEST_F(WebServerTest, EventsNamingTheirStateAreAnsweredWithWhatChanged) {
  driver().Start([&] {
    LoggingDialog dlg(kControlsDialog, &log_);
    dlg.DoModal();
  });
  const json opened = State();
  const json* dialog = Window(opened, kControlsDialog);
  ASSERT_NE(dialog, nullptr);
  auto hwnd = [&](int id) { return (*Control(*dialog, id))["hwnd"]; };
  auto post = [&](const json& event, const std::string& have) {
    auto r = client_->Post(("/api/event?have=" + have).c_str(), Auth(), event.dump(),
                           "application/json");
    EXPECT_TRUE(r && r->status == 200) << event.dump();
    return r && r->status == 200 ? json::parse(r->body) : json();
  };

  json reply = post({{"kind", "click"}, {"hwnd", hwnd(103)}}, "0");
  ASSERT_FALSE(reply.contains("base"));
  json have = reply["state"];
  EXPECT_EQ(Unnumbered(State()), Unnumbered(have));
  const std::vector<json> events = {
      {{"kind", "click"}, {"hwnd", hwnd(101)}},
      {{"kind", "char"}, {"text", "Ann"}},
      {{"kind", "click"}, {"hwnd", hwnd(103)}},
      {{"kind", "key"}, {"key", "Tab"}},
      {{"kind", "click"}, {"hwnd", hwnd(106)}},
      {{"kind", "click"}, {"hwnd", hwnd(109)}},
      {{"kind", "key"}, {"key", "Escape"}},
      {{"kind", "settext"}, {"hwnd", hwnd(101)}, {"text", "Bea"}},
  };
  std::string id = std::to_string(reply["id"].get<uint64_t>());
  for (const json& event : events) {
    reply = post(event, id);
    ASSERT_EQ(reply["base"], std::stoull(id)) << event.dump();
    // The reply's number is its state's, and above the one it had.
    EXPECT_EQ(reply["id"], reply["state"]["number"]);
    EXPECT_GT(reply["id"].get<uint64_t>(), std::stoull(id));
    have = WithStateChanges(reply["state"], have);
    EXPECT_EQ(Unnumbered(State()), Unnumbered(have)) << event.dump();
    id = std::to_string(reply["id"].get<uint64_t>());
  }

  // The first state is no longer kept after as many newer ones; an unknown
  // number is answered whole too.
  const json tab = {{"kind", "key"}, {"key", "Tab"}};
  for (std::string old : {std::string("1"), std::string("999999")}) {
    for (size_t i = 0; i < WebServer::kKeptStates; ++i) post(tab, id);
    reply = post(tab, old);
    EXPECT_FALSE(reply.contains("base")) << old;
    EXPECT_EQ(Unnumbered(State()), Unnumbered(reply["state"])) << old;
  }
  for (const char* bad : {"", "x", "-1", "1.5", "99999999999999999999"}) {
    auto r = client_->Post((std::string("/api/event?have=") + bad).c_str(), Auth(), tab.dump(),
                           "application/json");
    ASSERT_TRUE(r);
    EXPECT_EQ(400, r->status) << bad;
    client_ = std::make_unique<httplib::Client>("127.0.0.1", server_.port());
  }
  ASSERT_TRUE(driver().Key(VK_ESCAPE));
  ASSERT_TRUE(driver().Join());
}

// Every state sent is numbered in the order the model made it, whichever
// request took it: states taken by long polls and /api/state on other
// connections while events change the dialog never have a higher number
// and fewer events processed than another.
TEST_F(WebServerTest, StatesAreNumberedInTheOrderTheModelMadeThem) {
  driver().Start([&] {
    LoggingDialog dlg(kControlsDialog, &log_);
    dlg.DoModal();
  });
  const json opened = State();
  const json check = (*Control(*Window(opened, kControlsDialog), 103))["hwnd"];
  std::mutex mu;
  std::vector<std::pair<uint64_t, uint64_t>> seen;  // number, events processed
  auto note = [&](const json& state) {
    std::lock_guard<std::mutex> lock(mu);
    seen.emplace_back(state["number"].get<uint64_t>(), state["sequence"].get<uint64_t>());
  };
  note(opened);
  std::atomic<bool> done{false};
  auto reader = [&](const std::string& path) {
    httplib::Client c("127.0.0.1", server_.port());
    c.set_read_timeout(30, 0);
    std::string version = "0";
    while (!done) {
      auto r = c.Get((path == "/api/wait" ? path + "?after=" + version : path).c_str(), Auth());
      if (!r || r->status != 200) continue;
      json state = json::parse(r->body);
      if (state.contains("version")) version = state["version"];
      note(state);
    }
  };
  std::thread polls(reader, std::string("/api/wait"));
  std::thread states(reader, std::string("/api/state"));
  for (int i = 0; i < 60; ++i) note(Post({{"kind", "click"}, {"hwnd", check}}));
  done = true;
  ASSERT_TRUE(driver().Type(kControlsDialog, 101, "x"));  // ends the poll's wait
  polls.join();
  states.join();
  std::sort(seen.begin(), seen.end());
  for (size_t i = 1; i < seen.size(); ++i) {
    ASSERT_LT(seen[i - 1].first, seen[i].first) << "two states with one number";
    ASSERT_LE(seen[i - 1].second, seen[i].second) << "state " << seen[i].first << " is older";
  }
  EXPECT_GT(seen.size(), 61u);
  ASSERT_TRUE(driver().Key(VK_ESCAPE));
  ASSERT_TRUE(driver().Join());
}

TEST_F(WebServerTest, TextsOfTheCodePageTravelAsUtf8BothWays) {
  std::string typed;
  // A caption and a hint with characters of code page 1252 above 0x7F.
  struct Dialog : LoggingDialog {
    using LoggingDialog::LoggingDialog;
    BOOL OnInitDialog() override {
      LoggingDialog::OnInitDialog();
      SetWindowText("Soci\xe9t\xe9");
      WindowSystem::Current().SetToolTip(GetDlgItem(103)->m_hWnd, "Not yet \xa7 4");
      return TRUE;
    }
  };
  driver().Start([&] {
    Dialog dlg(kControlsDialog, &log_);
    dlg.MapCommandForTest(IDOK, [&] {
      dlg.GetDlgItem(101)->GetWindowText(typed);
      dlg.EndDialog(IDOK);
    });
    dlg.DoModal();
  });
  json state = State();
  const json* dialog = Window(state, kControlsDialog);
  ASSERT_NE(dialog, nullptr) << state.dump();
  EXPECT_EQ((*dialog)["caption"], "Soci\u00e9t\u00e9");
  EXPECT_EQ((*Control(*dialog, 103))["tooltip"], "Not yet \u00a7 4");
  EXPECT_FALSE(Control(*dialog, 101)->contains("tooltip"));
  Post({{"kind", "click"}, {"hwnd", (*Control(*dialog, 101))["hwnd"]}});
  // A character the code page lacks becomes '?'; malformed bytes are no text.
  json after = Post({{"kind", "char"}, {"text", "\u00e9\u4e00"}});
  EXPECT_EQ((*Control(*Window(after, kControlsDialog), 101))["text"], "\u00e9?");
  Post({{"kind", "key"}, {"key", "Enter"}});
  ASSERT_TRUE(driver().Join());
  EXPECT_EQ(typed, "\xe9?");
}

TEST_F(WebServerTest, ReadsOnlyHelpFilesTheModelAskedFor) {
  const std::string path = "C:\\OTHER.HLP";
  tp_.WriteFile(path, "help \"Other\"\ntopic 777 \"Private\"\n  \"Text.\"\nend\n");
  auto topic = [&] {
    auto r = client_->Get("/api/help?context=777&file=C%3A%5COTHER.HLP", Auth());
    return r ? r->status : 0;
  };
  EXPECT_EQ(topic(), 404);  // not asked for: the embedded help is read, which lacks it
  driver().Start([&] {
    WindowSystem::Current().RecordHelp(path, HELP_CONTEXT, 777);
    LoggingDialog dlg(kControlsDialog, &log_);
    dlg.DoModal();
  });
  State();
  EXPECT_EQ(topic(), 200);
  ASSERT_TRUE(driver().Key(VK_ESCAPE));
  ASSERT_TRUE(driver().Join());
}

}  // namespace
}  // namespace tarvelle::testing
