// The browser front end's server under a hostile local client: heads and
// bodies over the limits, clients that trickle or idle, many long polls,
// refusals that end the connection, numbers out of range, stopping with all
// of that connected, and the IPv6 loopback.
#include <sys/socket.h>

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "console/http_limits.h"
#include "console/web_server.h"
#include "support/dialog_test_helpers.h"
#include "support/raw_http_client.h"
#include "support/time_limit.h"
#include "ui/window_system.h"

namespace tarvelle::testing {
namespace {

using namespace platform;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

class WebServerBoundsTest : public DialogTest {
 protected:
  WebServerBoundsTest() : server_(&driver().ws()) {
    Status s = server_.Start(0);
    EXPECT_TRUE(s.ok()) << s.ToString();
  }
  ~WebServerBoundsTest() override { server_.Stop(); }

  std::string Self() const { return "127.0.0.1:" + std::to_string(server_.port()); }
  std::string Head(const std::string& request_line, const std::string& more = "") const {
    return request_line + "\r\nHost: " + Self() + "\r\nX-Tarvelle-Token: " + server_.token() +
           "\r\n" + more + "\r\n";
  }
  // The page and the state, each served within a second, as the page
  // needs them while strangers hold connections.
  void ExpectThePageIsServed() {
    const auto start = Clock::now();
    httplib::Client c("127.0.0.1", server_.port());
    c.set_connection_timeout(1, 0);
    c.set_read_timeout(1, 0);
    auto page = c.Get("/");
    ASSERT_TRUE(page) << "the page was not served";
    EXPECT_EQ(page->status, 200);
    auto state = c.Get("/api/state", {{"X-Tarvelle-Token", server_.token()}});
    ASSERT_TRUE(state) << "the state was not served";
    EXPECT_EQ(state->status, 200);
    EXPECT_LT(MillisecondsSince(start), 1000);
  }
  void StartDialog() {
    driver().Start([&] {
      LoggingDialog dlg(kControlsDialog, &log_);
      dlg.DoModal();
    });
    httplib::Client c("127.0.0.1", server_.port());
    auto r = c.Get("/api/state", {{"X-Tarvelle-Token", server_.token()}});
    ASSERT_TRUE(r && r->status == 200);
  }
  void EndDialog() {
    ASSERT_TRUE(driver().Key(VK_ESCAPE));
    ASSERT_TRUE(driver().Join());
  }

  // Declared first: it outlives the server, whose stop it also limits.
  TimeLimit limit_{std::chrono::seconds(60),
                   ::testing::UnitTest::GetInstance()->current_test_info()->name()};
  WebServer server_;
};

TEST_F(WebServerBoundsTest, RefusesHeadsAndBodiesOverTheLimitsWithoutReadingThem) {
  std::string many_lines;
  for (int i = 0; i < 2000; ++i) many_lines += "X-Line-" + std::to_string(i) + ": x\r\n";
  const std::string event = R"({"kind":"key","key":"Tab"})";
  struct Case {
    const char* what;
    std::string request;
    int status;
  } cases[] = {
      {"many header lines", Head("GET / HTTP/1.1", many_lines), 431},
      {"one long header line",
       Head("GET / HTTP/1.1", "X-Long: " + std::string(1 << 20, 'a') + "\r\n"), 431},
      {"a long request line", Head("GET /" + std::string(64 * 1024, 'a') + " HTTP/1.1"), 431},
      {"a body of 512 MiB announced",
       Head("POST /api/event HTTP/1.1",
            "Content-Type: application/json\r\nContent-Length: 536870912\r\n") +
           std::string(4096, ' '),
       413},
      {"a body over the limit sent",
       Head("POST /api/event HTTP/1.1",
            "Content-Type: application/json\r\nContent-Length: 100000\r\n") +
           std::string(100000, ' '),
       413},
      {"a length that is no number",
       Head("POST /api/event HTTP/1.1",
            "Content-Type: application/json\r\nContent-Length: 1e9\r\n"),
       400},
      {"a chunked body",
       Head("POST /api/event HTTP/1.1",
            "Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n") +
           "ffffffff\r\n",
       411},
      {"a large body without a token",
       "POST /api/event HTTP/1.1\r\nHost: " + Self() +
           "\r\nContent-Type: application/json\r\n"
           "Content-Length: 536870912\r\n\r\n" +
           std::string(4096, ' '),
       401},
      {"an event within the limits",
       Head("POST /api/event HTTP/1.1",
            "Content-Type: application/json\r\nConnection: close\r\nContent-Length: " +
                std::to_string(event.size()) + "\r\n") +
           event,
       200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto start = Clock::now();
    RawClient client(server_.port());
    ASSERT_TRUE(client.connected());
    client.Send(c.request);
    const std::string reply =
        client.ReadAll(std::chrono::milliseconds(c.status == 200 ? 3000 : 5000));
    EXPECT_EQ(StatusOf(reply), c.status) << reply.substr(0, 200);
    if (c.status != 200) {
      EXPECT_TRUE(client.Closed()) << "a refusal ends the connection";
      EXPECT_NE(reply.find("Connection: close"), std::string::npos) << reply.substr(0, 200);
      EXPECT_LT(MillisecondsSince(start), 2000);
    }
  }

  // A client that keeps sending header lines is cut off long before
  // 256 MiB have gone.
  RawClient flood(server_.port());
  std::string lines = "GET / HTTP/1.1\r\n";
  while (lines.size() < (1u << 20)) lines += "X-Flood: " + std::string(100, 'f') + "\r\n";
  bool taken = true;
  size_t sent = 0;
  for (int i = 0; i < 256 && taken; ++i) {
    taken = flood.Send(lines);
    if (taken) sent += lines.size();
  }
  EXPECT_FALSE(taken);
  EXPECT_LT(sent, 64u << 20);
  ExpectThePageIsServed();
}

TEST_F(WebServerBoundsTest, ARefusalEndsItsConnectionAndThePipelinedRequestIsNotServed) {
  RawClient client(server_.port());
  const std::string no_token = "GET /api/state HTTP/1.1\r\nHost: " + Self() + "\r\n\r\n";
  client.Send(no_token + Head("GET /api/state HTTP/1.1"));
  const std::string reply = client.ReadAll();
  EXPECT_EQ(StatusOf(reply), 401);
  EXPECT_NE(reply.find("Connection: close"), std::string::npos);
  EXPECT_EQ(reply.find("HTTP/1.1 200"), std::string::npos) << "the second request was answered";
  EXPECT_TRUE(client.Closed());

  // A request that is let in keeps its connection for the next one.
  RawClient kept(server_.port());
  kept.Send(Head("GET /web/style.css HTTP/1.1") + Head("GET /web/app.js HTTP/1.1"));
  const std::string both = kept.ReadAll(std::chrono::milliseconds(500));
  EXPECT_EQ(StatusOf(both), 200);
  EXPECT_NE(both.find("HTTP/1.1 200", 10), std::string::npos)
      << "the second request was not answered";
}

// Answers are gathered and sent at once: one larger than what is gathered
// still arrives whole, and an interim answer goes out before the server
// reads on (a client that waits for "100 Continue" before its body gets it).
TEST_F(WebServerBoundsTest, AnswersArriveWholeAndInterimAnswersBeforeTheBody) {
  std::string usage = "[";
  while (usage.size() < 600 * 1024) usage += "\"" + std::to_string(usage.size()) + "\",";
  usage += "0]";
  server_.SetUsage(usage);
  httplib::Client c("127.0.0.1", server_.port());
  auto r = c.Get("/api/usage", {{"X-Tarvelle-Token", server_.token()}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_TRUE(r->body == usage) << r->body.size() << " bytes of " << usage.size();

  StartDialog();
  RawClient client(server_.port());
  const std::string body = "{\"kind\":\"key\",\"key\":\"Tab\"}";
  client.Send(Head("POST /api/event HTTP/1.1",
                   "Content-Type: application/json\r\nExpect: 100-continue\r\nContent-Length: " +
                       std::to_string(body.size()) + "\r\n"));
  const std::string interim = client.ReadAll(std::chrono::milliseconds(1000));
  EXPECT_EQ(StatusOf(interim), 100) << interim;
  client.Send(body);
  const std::string reply = client.ReadAll(std::chrono::milliseconds(1000));
  EXPECT_EQ(StatusOf(reply), 200) << reply.substr(0, 200);
  EndDialog();
}

TEST_F(WebServerBoundsTest, ClientsThatTrickleAreDroppedAndThePageIsServedMeanwhile) {
  // More slow clients than workers a 15-core machine would have had, each
  // sending a byte of its head every 2 seconds.
  std::vector<std::unique_ptr<RawClient>> slow;
  for (int i = 0; i < 24; ++i) slow.push_back(std::make_unique<RawClient>(server_.port()));
  const std::string head = Head("GET / HTTP/1.1");
  const auto start = Clock::now();
  size_t sent = 0;
  long long dropped_at = -1;
  while (dropped_at < 0 && MillisecondsSince(start) < 8000) {
    if (MillisecondsSince(start) >= static_cast<long long>(sent) * 2000) {
      for (auto& c : slow) {
        if (!c->Closed()) c->Send(head.substr(sent, 1));
      }
      ++sent;
    }
    ExpectThePageIsServed();
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    bool all = true;
    for (auto& c : slow) all = all && c->Closed();
    if (all) dropped_at = MillisecondsSince(start);
  }
  ASSERT_GE(dropped_at, 0) << "slow clients still connected after 8 s";
  // Their head was due within the head time of its first byte.
  EXPECT_LT(dropped_at, HttpLimits{}.head_time.count() + 1000);
  EXPECT_GE(sent, 2u) << "dropped before they trickled at all";
}

TEST_F(WebServerBoundsTest, IdleConnectionsDoNotKeepThePageOut) {
  std::vector<std::unique_ptr<RawClient>> idle;
  for (int i = 0; i < 100; ++i) {
    idle.push_back(std::make_unique<RawClient>(server_.port()));
    ASSERT_TRUE(idle.back()->connected());
  }
  ExpectThePageIsServed();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  size_t open = 0;
  for (auto& c : idle) open += c->Closed() ? 0 : 1;
  // Past the connections that may wait for a head, the oldest are dropped
  // (some more may not have reached a worker yet).
  EXPECT_LE(open, HttpLimits{}.waiting + 4);
  ExpectThePageIsServed();
  // And those that wait are dropped when their time for a head is up.
  std::this_thread::sleep_for(HttpLimits{}.head_time + std::chrono::milliseconds(500));
  for (auto& c : idle) EXPECT_TRUE(c->Closed());
}

TEST_F(WebServerBoundsTest, LongPollsAreCappedAndStoppingEndsThemAtOnce) {
  StartDialog();
  httplib::Client first("127.0.0.1", server_.port());
  auto r = first.Get("/api/wait?after=0", {{"X-Tarvelle-Token", server_.token()}});
  ASSERT_TRUE(r && r->status == 200);
  const std::string version = json::parse(r->body)["version"];
  const std::string wait = "/api/wait?after=" + version;

  // As many polls as are allowed wait for a change that does not come.
  std::atomic<int> ended{0};
  std::vector<std::thread> polls;
  for (int i = 0; i < WebServer::kMostLongPolls; ++i) {
    polls.emplace_back([&] {
      httplib::Client c("127.0.0.1", server_.port());
      c.set_read_timeout(30, 0);
      c.Get(wait.c_str(), {{"X-Tarvelle-Token", server_.token()}});
      ++ended;
    });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  EXPECT_EQ(ended, 0);
  // One more is refused at once, and its connection ends.
  const auto start = Clock::now();
  httplib::Client extra("127.0.0.1", server_.port());
  auto refused = extra.Get(wait.c_str(), {{"X-Tarvelle-Token", server_.token()}});
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 429);
  EXPECT_EQ(refused->get_header_value("Connection"), "close");
  EXPECT_LT(MillisecondsSince(start), 500);
  ExpectThePageIsServed();

  // Stopping does not wait for the polls, nor for strangers.
  RawClient slow(server_.port());
  slow.Send("GET / HT");
  RawClient idle(server_.port());
  RawClient body(server_.port());
  body.Send(Head("POST /api/event HTTP/1.1",
                 "Content-Type: application/json\r\nContent-Length: 1000\r\n") +
            "{");
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const auto stop = Clock::now();
  server_.Stop();
  EXPECT_LT(MillisecondsSince(stop), 1000);
  for (std::thread& t : polls) t.join();
  EXPECT_EQ(ended, WebServer::kMostLongPolls);
  EXPECT_TRUE(slow.Closed());
  EXPECT_TRUE(idle.Closed());
  EndDialog();
}

TEST_F(WebServerBoundsTest, NumbersOutOfTheirRangeAreRefused) {
  StartDialog();
  httplib::Client c("127.0.0.1", server_.port());
  const httplib::Headers auth = {{"X-Tarvelle-Token", server_.token()}};
  auto state = c.Get("/api/state", auth);
  ASSERT_TRUE(state);
  const uint64_t hwnd = json::parse(state->body)["windows"][0]["hwnd"];
  const char* events[] = {
      R"({"kind":"click","hwnd":1e300})",
      R"({"kind":"click","hwnd":-1e300})",
      R"({"kind":"click","hwnd":1.5})",
      R"({"kind":"click","hwnd":-1})",
      R"({"kind":"click","hwnd":18446744073709551615})",
      R"({"kind":"click","hwnd":"12"})",
      R"({"kind":"click","hwnd":HWND,"x":1e300,"y":0})",
      R"({"kind":"click","hwnd":HWND,"x":0,"y":-1e300})",
      R"({"kind":"click","hwnd":HWND,"x":2147483648,"y":0})",
      R"({"kind":"click","hwnd":HWND,"x":0.5,"y":0})",
      R"({"kind":"scroll","hwnd":HWND,"index":1e300})",
      R"({"kind":"scroll","hwnd":HWND,"index":-1})",
      R"({"kind":"scroll","hwnd":HWND,"index":4294967296})",
      R"({"kind":"hscroll","hwnd":HWND,"left":32768})",
      R"({"kind":"hscroll","hwnd":HWND,"left":-1})",
      R"({"kind":"key","key":1e300})",
      R"({"kind":"key","key":256})",
      R"({"kind":"key","key":-13})",
      R"({"kind":"key","key":13,"shift":"yes"})",
  };
  auto with_hwnd = [&](std::string e) {
    if (size_t at = e.find("HWND"); at != std::string::npos) e.replace(at, 4, std::to_string(hwnd));
    return e;
  };
  for (const char* text : events) {
    const std::string e = with_hwnd(text);
    SCOPED_TRACE(e);
    auto r = c.Post("/api/event", auth, e, "application/json");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 400) << r->body;
  }
  // The same fields in range are taken.
  for (const char* text :
       {R"({"kind":"click","hwnd":HWND,"x":-5,"y":32767})", R"({"kind":"key","key":9})",
        R"({"kind":"hscroll","hwnd":HWND,"left":32767})"}) {
    const std::string e = with_hwnd(text);
    auto r = c.Post("/api/event", auth, e, "application/json");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200) << e << ": " << r->body;
  }
  const char* queries[] = {
      "/api/help?context=1e300",      "/api/help?context=-1",
      "/api/help?context=1.5",        "/api/help?context=99999999999999999999",
      "/api/help?context=4294967296", "/api/wait?after=1.5",
      "/api/wait?after=-1",           "/api/wait?after=99999999999999999999",
  };
  for (const char* q : queries) {
    SCOPED_TRACE(q);
    httplib::Client one("127.0.0.1", server_.port());
    auto r = one.Get(q, auth);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 400) << r->body;
  }
  EndDialog();
}

TEST_F(WebServerBoundsTest, ListensOnTheIpv6LoopbackOrRefusesWhenAnotherHoldsIt) {
  if (!server_.on_ipv6()) GTEST_SKIP() << "no IPv6 loopback here";
  RawClient v6(server_.port(), true);
  ASSERT_TRUE(v6.connected());
  v6.Send("GET / HTTP/1.1\r\nHost: [::1]:" + std::to_string(server_.port()) +
          "\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(StatusOf(v6.ReadAll()), 200);

  // Another program on [::1] of a port: a server asked for that port does
  // not start.
  int other = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int yes = 1;
  ::setsockopt(other, IPPROTO_IPV6, IPV6_V6ONLY, &yes, sizeof yes);
  sockaddr_in6 a = {};
  a.sin6_family = AF_INET6;
  a.sin6_addr = in6addr_loopback;
  ASSERT_EQ(::bind(other, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(other, 1), 0);
  socklen_t len = sizeof a;
  ::getsockname(other, reinterpret_cast<sockaddr*>(&a), &len);
  const int taken = ntohs(a.sin6_port);
  WebServer second(&driver().ws());
  Status s = second.Start(taken);
  EXPECT_FALSE(s.ok());
  EXPECT_NE(s.ToString().find("[::1]:" + std::to_string(taken)), std::string::npos) << s.ToString();
  // Nor is 127.0.0.1 of that port left held.
  RawClient v4(taken);
  EXPECT_FALSE(v4.connected());
  ::close(other);
}

}  // namespace
}  // namespace tarvelle::testing
