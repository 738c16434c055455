// One user action on a dialog of 30 controls, as a front end sees it: the
// input event goes into the UI thread's queue, the model handles it, and the
// front end gets the snapshot of every window once the model is idle. The
// baseline is a bare hand-off between the same two threads (a mutex and a
// condition variable each way), which no front end can avoid; the snapshot
// alone is measured too, and the same click through the browser page's
// server.
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "console/http_limits.h"
#include "console/web_server.h"
#include "framework/framework.h"
#include "tests/support/test_platform.h"
#include "ui/resources.h"
#include "ui/window_system.h"

namespace tarvelle::platform {
namespace {

constexpr int kDialog = 9900;

// 30 controls: 10 edits, 8 check boxes, 6 push buttons, 3 list boxes of 20
// entries, 2 combo boxes of 10, and OK.
std::string ThirtyControls() {
  std::string t =
      "dialog 9900\n  caption \"Thirty\"\n  size 400 300\n"
      "  style WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME\n";
  int id = 100;
  for (int i = 0; i < 10; ++i) {
    t += "  control " + std::to_string(id++) + " EDIT \"\" 4 " + std::to_string(4 + i * 14) +
         " 80 12 WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL\n";
  }
  for (int i = 0; i < 8; ++i) {
    t += "  control " + std::to_string(id++) + " BUTTON \"Option\" 90 " +
         std::to_string(4 + i * 14) + " 60 10 BS_AUTOCHECKBOX | WS_TABSTOP\n";
  }
  for (int i = 0; i < 6; ++i) {
    t += "  control " + std::to_string(id++) + " BUTTON \"Push\" 160 " +
         std::to_string(4 + i * 16) + " 50 14 WS_TABSTOP\n";
  }
  for (int i = 0; i < 3; ++i) {
    t += "  control " + std::to_string(id++) + " LISTBOX \"\" " + std::to_string(220 + i * 58) +
         " 4 54 120 LBS_NOTIFY | LBS_SORT | LBS_EXTENDEDSEL | WS_BORDER | WS_TABSTOP\n";
  }
  for (int i = 0; i < 2; ++i) {
    t += "  control " + std::to_string(id++) + " COMBOBOX \"\" " + std::to_string(220 + i * 90) +
         " 140 80 80 CBS_DROPDOWN | CBS_SORT | WS_TABSTOP\n";
  }
  t += "  control 1 BUTTON \"OK\" 340 280 50 14 BS_DEFPUSHBUTTON | WS_TABSTOP\nend\n";
  return t;
}

class Thirty : public CDialog {
 public:
  Thirty() : CDialog(kDialog) {}

 protected:
  BOOL OnInitDialog() override {
    for (int l = 124; l < 127; ++l) {
      auto* list = static_cast<CListBox*>(GetDlgItem(l));
      for (int i = 0; i < 20; ++i) list->AddString(("entry " + std::to_string(i * 7 % 20)).c_str());
    }
    for (int c = 127; c < 129; ++c) {
      auto* combo = static_cast<CComboBox*>(GetDlgItem(c));
      for (int i = 0; i < 10; ++i) combo->AddString(("item " + std::to_string(i)).c_str());
    }
    return CDialog::OnInitDialog();
  }
};

// The dialog open on a UI thread, with this thread as its front end.
struct Session {
  Session() {
    ParseResources(ThirtyControls(), "bench", &set);
    use = std::make_unique<ScopedResources>(&set);
    ws = &LibraryContext::Current().Get<WindowSystem>();
    link = std::make_unique<FrontEndLink>(ws);
    ui = std::thread([this] {
      UiThreadScope scope(ws);
      Thirty dlg;
      dlg.DoModal();
    });
    UiSnapshot s;
    while (true) {
      ws->WaitIdle(0, std::chrono::seconds(10), &s);
      if (!s.windows.empty()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for (const ControlState& c : s.windows[0].controls) {
      if (c.id == 100) edit = c.hwnd;
      if (c.id == 110) check = c.hwnd;
      if (c.id == 124) list = c.hwnd;
    }
    controls = s.windows[0].controls.size();
  }
  ~Session() {
    InputEvent e;
    e.kind = InputEvent::Kind::kAbandon;
    UiSnapshot s;
    ws->WaitIdle(ws->Inject(e), std::chrono::seconds(10), &s);
    ui.join();
  }
  uint64_t Act(InputEvent e, UiSnapshot* out) {
    uint64_t seq = ws->Inject(std::move(e));
    ws->WaitIdle(seq, std::chrono::seconds(10), out);
    return seq;
  }

  testing::TestPlatform tp;
  ResourceSet set;
  std::unique_ptr<ScopedResources> use;
  WindowSystem* ws = nullptr;
  std::unique_ptr<FrontEndLink> link;
  std::thread ui;
  HWND edit = nullptr, check = nullptr, list = nullptr;
  size_t controls = 0;
};

void BM_DialogTypeOneCharacter(benchmark::State& state) {
  Session s;
  UiSnapshot out;
  int n = 0;
  for (auto _ : state) {
    // Every 30 characters the field is emptied, so that it stays short.
    if (++n % 30 == 0) {
      InputEvent clear;
      clear.kind = InputEvent::Kind::kSetText;
      clear.hwnd = s.edit;
      s.Act(clear, &out);
    } else {
      s.Act(InputEvent::Chars("x", s.edit), &out);
    }
    benchmark::DoNotOptimize(out.windows.data());
  }
  state.counters["controls"] = static_cast<double>(s.controls);
}
BENCHMARK(BM_DialogTypeOneCharacter)->UseRealTime();

void BM_DialogClickACheckBox(benchmark::State& state) {
  Session s;
  UiSnapshot out;
  for (auto _ : state) {
    s.Act(InputEvent::Click(s.check), &out);
    benchmark::DoNotOptimize(out.windows.data());
  }
}
BENCHMARK(BM_DialogClickACheckBox)->UseRealTime();

void BM_DialogSelectAListEntry(benchmark::State& state) {
  Session s;
  UiSnapshot out;
  int i = 0;
  for (auto _ : state) {
    POINT p;
    p.x = 10;
    p.y = 13 * (i++ % 5) + 6;
    s.Act(InputEvent::ClickAt(s.list, p), &out);
    benchmark::DoNotOptimize(out.windows.data());
  }
}
BENCHMARK(BM_DialogSelectAListEntry)->UseRealTime();

// The baseline: one hand-off to another thread and back.
void BM_ThreadHandOffBaseline(benchmark::State& state) {
  std::mutex mu;
  std::condition_variable cv;
  uint64_t asked = 0, answered = 0;
  bool stop = false;
  std::thread other([&] {
    std::unique_lock<std::mutex> lock(mu);
    while (true) {
      cv.wait(lock, [&] { return stop || asked > answered; });
      if (stop) return;
      answered = asked;
      cv.notify_all();
    }
  });
  for (auto _ : state) {
    std::unique_lock<std::mutex> lock(mu);
    ++asked;
    cv.notify_all();
    cv.wait(lock, [&] { return answered == asked; });
  }
  {
    std::lock_guard<std::mutex> lock(mu);
    stop = true;
  }
  cv.notify_all();
  other.join();
}
BENCHMARK(BM_ThreadHandOffBaseline)->UseRealTime();

// The dialog created on this thread, which is its UI thread, without a
// front end.
struct Created {
  Created() : use((ParseResources(ThirtyControls(), "bench", &set), &set)) { dlg.Create(kDialog); }
  WindowSystem& ws() { return LibraryContext::Current().Get<WindowSystem>(); }

  testing::TestPlatform tp;
  ResourceSet set;
  ScopedResources use;
  Thirty dlg;
};

// The snapshot of the open dialog alone, built on the UI thread.
void BM_DialogSnapshotOnly(benchmark::State& state) {
  Created c;
  for (auto _ : state) {
    UiSnapshot s = c.ws().BuildSnapshot();
    benchmark::DoNotOptimize(s.windows.data());
  }
}
BENCHMARK(BM_DialogSnapshotOnly);

// The same click as the browser page sends it: a POST of the event's JSON to
// the loopback server, naming the state that the last reply brought, whose
// reply is what changed since that state once the model is idle. Against
// BM_DialogClickACheckBox it shows what HTTP and JSON add. In turn with each
// click, the floor: the same POST to a bare loopback server of the same
// library that answers at once with as many bytes as that click's reply.
// Counters: op_ns and floor_ns per request, ratio = op_ns / floor_ns, and
// reply_bytes (the last click's; the first reply, the whole state, is
// full_bytes).
void BM_WebClickACheckBox(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  Session s;
  WebServer server(s.ws);
  if (!server.Start(0).ok()) {
    state.SkipWithError("no server");
    return;
  }
  httplib::Client client("127.0.0.1", server.port());
  client.set_keep_alive(true);
  client.set_tcp_nodelay(true);
  const httplib::Headers auth = {{"X-Tarvelle-Token", server.token()}};
  const std::string body =
      "{\"kind\":\"click\",\"hwnd\":" + std::to_string(reinterpret_cast<uintptr_t>(s.check)) + "}";
  // The number of the state a reply brings: {"base":N,"id":M,... or {"id":M,...
  auto id_of = [](const std::string& reply) {
    size_t at = reply.find("\"id\":");
    return at == std::string::npos ? std::string("0")
                                   : std::to_string(std::stoull(reply.substr(at + 5)));
  };
  auto first = client.Post("/api/event?have=0", auth, body, "application/json");
  if (!first || first->status != 200) {
    state.SkipWithError("refused");
    server.Stop();
    return;
  }
  std::string path = "/api/event?have=" + id_of(first->body);
  // The bare server's reply: as many bytes as the click's that came just
  // before it.
  const std::string bare_bytes(first->body.size(), 'x');
  std::atomic<size_t> bare_size{0};
  httplib::Server bare;
  bare.Post("/api/event", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(bare_bytes.data(), bare_size, "application/json");
  });
  bare.set_tcp_nodelay(true);
  // As many requests on one connection as the console's server takes (the
  // library's default is 5).
  bare.set_keep_alive_max_count(static_cast<size_t>(HttpLimits{}.requests_per_connection));
  const int bare_port = bare.bind_to_any_port("127.0.0.1");
  std::thread bare_thread([&] { bare.listen_after_bind(); });
  httplib::Client bare_client("127.0.0.1", bare_port);
  bare_client.set_keep_alive(true);
  bare_client.set_tcp_nodelay(true);
  size_t bytes = 0;
  double op = 0, floor = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    auto r = client.Post(path, auth, body, "application/json");
    auto t1 = Clock::now();
    bare_size = r ? std::min(r->body.size(), bare_bytes.size()) : 0;
    auto t2 = Clock::now();
    auto b = bare_client.Post(path, auth, body, "application/json");
    auto t3 = Clock::now();
    if (!r || r->status != 200 || !b || b->status != 200 || b->body.size() != r->body.size()) {
      state.SkipWithError("refused");
      break;
    }
    bytes = r->body.size();
    path = "/api/event?have=" + id_of(r->body);
    benchmark::DoNotOptimize(r->body.data());
    benchmark::DoNotOptimize(b->body.data());
    op += std::chrono::duration<double>(t1 - t0).count();
    floor += std::chrono::duration<double>(t3 - t2).count();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["reply_bytes"] = static_cast<double>(bytes);
  state.counters["full_bytes"] = static_cast<double>(first->body.size());
  state.counters["op_ns"] = benchmark::Counter(op * 1e9 / n);
  state.counters["floor_ns"] = benchmark::Counter(floor * 1e9 / n);
  state.counters["ratio"] = benchmark::Counter(op / floor);
  bare.stop();
  bare_thread.join();
  server.Stop();
}
BENCHMARK(BM_WebClickACheckBox)->UseRealTime();

// The state of the open dialog as the page's JSON, from its snapshot.
void BM_WebStateJsonOnly(benchmark::State& state) {
  Created c;
  UiSnapshot snapshot = c.ws().BuildSnapshot();
  for (auto _ : state) {
    std::string text;
    AppendStateJson(snapshot, 1252, {}, &text);
    benchmark::DoNotOptimize(text.data());
  }
}
BENCHMARK(BM_WebStateJsonOnly);

// What changed as the page's JSON, from the snapshots before and after a
// check box was checked.
void BM_WebStateChangesOnly(benchmark::State& state) {
  Created c;
  UiSnapshot before = c.ws().BuildSnapshot();
  c.ws().SendMessage(c.ws().GetDlgItem(c.dlg.m_hWnd, 110), BM_SETCHECK, 1);
  UiSnapshot after = c.ws().BuildSnapshot();
  size_t bytes = 0;
  for (auto _ : state) {
    std::string text;
    AppendStateChanges(after, before, 1252, {}, &text);
    bytes = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_WebStateChangesOnly);

}  // namespace
}  // namespace tarvelle::platform
