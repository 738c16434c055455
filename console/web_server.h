// The browser front end of the dialog model: a small HTTP server on the
// loopback address that serves the page (page/, embedded in the console), the
// state of every open window as JSON, and takes the page's input events into
// the UI thread's queue.
//
// Only 127.0.0.1 is listened on. Each server makes a random token; the
// address it prints carries it (?token=...), the first page sets it as an
// HttpOnly, SameSite=Strict cookie, and every request must present it (the
// cookie, the query parameter or an X-Tarvelle-Token header, which the page
// sends from the token written into it). Requests whose
// Host is not 127.0.0.1:PORT or localhost:PORT are refused (403), and so are
// POSTs whose Origin is present and not that origin.
//
//   WebServer server(&WindowSystem::Current());
//   Status s = server.Start(0);            // 0: an ephemeral port
//   std::cout << server.address() << "\n";
//   ...
//   server.Stop();
//
// Endpoints:
//   GET  /                 the page (sets the cookie)
//   GET  /web/NAME         a file of the page (no token needed: no secret)
//   GET  /api/state        the state of the model once it is idle
//   GET  /api/wait?after=N long poll: returns once the state's version
//                          passes N (or after about 25 seconds)
//   POST /api/event        one input event (JSON, see EventFromJson); the
//                          reply is the state once the model has handled it
//   GET  /api/help?file=F&context=N  the help topic's text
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

#include "ui/resources.h"
#include "platform/status.h"
#include "ui/ui_snapshot.h"

namespace tarvelle::platform {

class WindowSystem;
class FrontEndLink;

// The files of page/, embedded like resources/ (generated at build time).
extern const EmbeddedFile kEmbeddedWebFiles[];
extern const size_t kEmbeddedWebFileCount;

// The state as the page reads it. Handles become numbers; recorded drawing
// operations keep their kind, rectangles and colours (#rrggbb), and block
// transfers carry their source pixels. Texts of the model, in the code page
// code_page, become UTF-8.
nlohmann::json SnapshotToJson(const UiSnapshot& state, int code_page);

// Reads an input event: {"kind": "click"|"dblclick"|"rightclick"|"key"|
// "char"|"settext"|"close"|"scroll", "hwnd": N, "x": X, "y": Y (client
// coordinates; without them the control's centre), "shift": bool, "ctrl":
// bool, "key": "Enter"|"Escape"|"Tab"|"Space"|"Delete"|... or a virtual key
// number, "text": "...", "index": N (scroll)}. False with *error set when it
// is not one. Typed text (UTF-8) becomes text of the code page code_page.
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

  // Listens on 127.0.0.1:port (0: an ephemeral port) on a thread of its
  // own. Fails when the port cannot be bound or the server already runs.
  Status Start(int port);
  // Stops listening and waits for the server's thread.
  void Stop();

  bool running() const { return running_; }
  int port() const { return port_; }
  const std::string& token() const { return token_; }
  // http://127.0.0.1:PORT/?token=TOKEN
  std::string address() const;

  // How long a request waits for the model to become idle.
  void set_idle_timeout(std::chrono::milliseconds t) { idle_timeout_ = t; }

 private:
  struct Impl;

  WindowSystem* ws_;
  std::unique_ptr<Impl> impl_;
  std::unique_ptr<FrontEndLink> link_;
  std::thread thread_;
  std::atomic<bool> running_{false};
  int port_ = 0;
  std::string token_;
  std::chrono::milliseconds idle_timeout_{10000};
};

// A random token of 32 hexadecimal digits from the system's random source.
std::string NewWebToken();

}  // namespace tarvelle::platform

#endif  // TARVELLE_CONSOLE_WEB_SERVER_H_
