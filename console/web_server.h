// The browser front end of the dialog model: a small HTTP server on the
// loopback address that serves the page (page/, embedded in the console), the
// state of every open window as JSON, and takes the page's input events into
// the UI thread's queue.
//
// It listens on 127.0.0.1 and on [::1] with the same port, so that no other
// user's server can take "localhost" on the other address; without an IPv6
// loopback only 127.0.0.1, and a start fails when another process holds
// [::1] on the port.
//
// Each server makes a random token. The address it prints carries it in the
// fragment (http://127.0.0.1:PORT/#token=...), which the browser never sends
// to a server; the page takes it from there and sends it as an
// X-Tarvelle-Token header on every request. No cookie carries it: a browser
// would send a cookie for 127.0.0.1 to every port of it. Every request but
// the page and its files needs the header; a change (anything but GET and
// HEAD) also needs Content-Type application/json, which a form or a plain
// cross-site request cannot send. Requests whose Host is not ours
// (127.0.0.1:PORT, localhost:PORT, [::1]:PORT) are refused (403), and so are
// changes whose Origin is present and not ours. The connections are bounded
// as platform/guarded_http.h says; a refusal closes its connection.
//
//   WebServer server(&WindowSystem::Current());
//   Status s = server.Start(0);            // 0: an ephemeral port
//   std::cout << server.address() << "\n";
//   ...
//   server.Stop();
//
// Endpoints:
//   GET  /                 the page (no token needed: no secret)
//   GET  /web/NAME         a file of the page (no token needed)
//   GET  /api/state        the state of the model once it is idle
//   GET  /api/wait?after=N long poll: returns once the state's version
//                          passes N (or after about 5 seconds); at most
//                          kMostLongPolls at a time, past it 429
//   POST /api/event        one input event (JSON, see EventFromJson); the
//                          reply is the state once the model has handled it
//   POST /api/event?have=N the same, answered {"id": M, "state": S} where M
//                          numbers the state S for the next event's have;
//                          when N is one of the last kKeptStates such
//                          numbers, {"base": N, "id": M, "state": S} with S
//                          what changed since N (AppendStateChanges in
//                          console/state_json.h); have=0: none
//   GET  /api/help?file=F&context=N  the help topic's text
//   GET  /api/usage        the usage report that the tool set (JSON); 503
//                          until it set one
//
// The state carries "usage": {"version": V, "opened": N}: V counts the
// reports set (a Refresh collected again), N the times the console asked to
// show the usage page. Every state the server sends (/api/state, /api/wait,
// /api/event) carries "number": N, counting up in the order in which the
// model published the states: a state with a higher number is at least as
// new, so that a page draws none older than one it drew. An event's reply
// with have is numbered M, the same number as its state.
#ifndef TARVELLE_CONSOLE_WEB_SERVER_H_
#define TARVELLE_CONSOLE_WEB_SERVER_H_

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include <nlohmann/json.hpp>

namespace httplib {
struct Request;
}

#include "console/state_json.h"
#include "platform/status.h"
#include "ui/resources.h"
#include "ui/ui_snapshot.h"

namespace tarvelle::platform {

class WindowSystem;
class FrontEndLink;
class GuardedHttpServer;
struct HttpRefusal;

// The files of page/, embedded like resources/ (generated at build time).
extern const EmbeddedFile kEmbeddedWebFiles[];
extern const size_t kEmbeddedWebFileCount;

// Reads an input event: {"kind": "click"|"dblclick"|"rightclick"|"key"|
// "char"|"settext"|"close"|"scroll", "hwnd": N, "x": X, "y": Y (client
// coordinates; without them the control's centre), "shift": bool, "ctrl":
// bool, "key": "Enter"|"Escape"|"Tab"|"Space"|"Delete"|... or a virtual key
// number, "text": "...", "index": N (scroll)}. Numbers must be integers in
// their field's range (a handle up to 2^53, x and y within +-32767, a key up
// to 255, an index up to 2^31-1). False with *error set when it is not one.
// Typed text (UTF-8) becomes text of the code page code_page.
bool EventFromJson(const nlohmann::json& j, int code_page, InputEvent* out, std::string* error);

class WebServer {
 public:
  // Serves ws, which must outlive the server. It is a front end of ws while
  // it runs.
  explicit WebServer(WindowSystem* ws);
  WebServer(const WebServer&) = delete;
  WebServer& operator=(const WebServer&) = delete;
  // Stops.
  ~WebServer();

  // Listens on 127.0.0.1:port and [::1]:port (0: an ephemeral port free on
  // both) on threads of its own. Fails when the port cannot be bound or the
  // server already runs.
  Status Start(int port);
  // Stops listening, cuts every connection and waits for the threads.
  void Stop();

  bool running() const { return running_; }
  int port() const { return port_; }
  const std::string& token() const { return token_; }
  // http://127.0.0.1:PORT/#token=TOKEN
  std::string address() const;

  // How long a request waits for the model to become idle.
  void set_idle_timeout(std::chrono::milliseconds t) { idle_timeout_ = t; }
  // True once a request presented the token: a page has come.
  bool visited() const { return visited_; }
  // True when [::1] is listened on too.
  bool on_ipv6() const { return on_ipv6_; }

  // The usage report as JSON text, served by /api/usage from now on;
  // counts a new version. Safe from any thread.
  void SetUsage(std::string json);
  // Asks the page to show its usage page. Safe from any thread.
  void ShowUsage();

  // Long polls at a time (one a page).
  static constexpr int kMostLongPolls = 4;
  // States kept for the next events' replies (a few pages).
  static constexpr size_t kKeptStates = 8;

 private:
  struct Impl;
  // Whether a request gets in (see the top of this file).
  HttpRefusal Admit(const httplib::Request& req) const;
  void Route(GuardedHttpServer& http);
  // The usage counters that the state carries.
  StateExtras Usage() const;
  // Waits as WindowSystem::WaitIdle does (its result), then takes the state
  // the model published last into *s with its number.
  bool NumberedState(uint64_t sequence, std::chrono::milliseconds timeout, UiSnapshot* s,
                     uint64_t* number);
  // The reply to an event with have: s, numbered id, and what changed since
  // the state numbered have when it is kept.
  std::string ChangesText(std::shared_ptr<const UiSnapshot> s, uint64_t id, uint64_t have,
                          int code_page);

  WindowSystem* ws_;
  std::unique_ptr<Impl> impl_;
  std::unique_ptr<FrontEndLink> link_;
  std::atomic<bool> running_{false};
  bool on_ipv6_ = false;
  mutable std::atomic<bool> visited_{false};
  int port_ = 0;
  std::string token_;
  std::chrono::milliseconds idle_timeout_{10000};
};

// A random token of 32 hexadecimal digits from the system's random source.
std::string NewWebToken();

}  // namespace tarvelle::platform

#endif  // TARVELLE_CONSOLE_WEB_SERVER_H_
