#include "console/web_server.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <random>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <deque>
#include <vector>

#include <httplib.h>

#include "console/guarded_http.h"
#include "console/state_json.h"

#include "platform/code_page.h"
#include "platform/library_context.h"
#include "ui/help_file.h"
#include "ui/ui_constants.h"
#include "ui/window_system.h"

namespace tarvelle::platform {

using nlohmann::json;

namespace {

HWND NumberHandle(uint64_t n) { return reinterpret_cast<HWND>(static_cast<uintptr_t>(n)); }

// Virtual keys by the names the page sends.
struct KeyName {
  const char* name;
  UINT vk;
};
constexpr KeyName kKeys[] = {
    {"Enter", VK_RETURN},   {"Escape", VK_ESCAPE},  {"Tab", VK_TAB},          {"Space", VK_SPACE},
    {" ", VK_SPACE},        {"Delete", VK_DELETE},  {"Backspace", VK_BACK},   {"Home", VK_HOME},
    {"End", VK_END},        {"ArrowLeft", VK_LEFT}, {"ArrowRight", VK_RIGHT}, {"ArrowUp", VK_UP},
    {"ArrowDown", VK_DOWN}, {"PageUp", VK_PRIOR},   {"PageDown", VK_NEXT},    {"F1", VK_F1},
    {"F4", VK_F4},          {"Alt", VK_MENU},
};

bool ReadRandom(unsigned char* buf, size_t n) {
  int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  size_t got = 0;
  while (got < n) {
    ssize_t r = ::read(fd, buf + got, n - got);
    if (r <= 0) break;
    got += static_cast<size_t>(r);
  }
  ::close(fd);
  return got == n;
}

const char* ContentType(std::string_view name) {
  auto ends = [&](std::string_view s) {
    return name.size() >= s.size() && name.substr(name.size() - s.size()) == s;
  };
  if (ends(".html")) return "text/html; charset=utf-8";
  if (ends(".css")) return "text/css; charset=utf-8";
  if (ends(".js")) return "text/javascript; charset=utf-8";
  if (ends(".svg")) return "image/svg+xml";
  if (ends(".png")) return "image/png";
  return "application/octet-stream";
}

const EmbeddedFile* WebFile(std::string_view name) {
  for (size_t i = 0; i < kEmbeddedWebFileCount; ++i) {
    if (name == kEmbeddedWebFiles[i].name) return &kEmbeddedWebFiles[i];
  }
  return nullptr;
}

// An integer field of an event within [lo, hi]: a float (1.5, 1e300), a
// string or a number out of range is refused, so that no conversion below
// goes out of range. Absent: fallback.
bool IntegerField(const json& j, const char* name, int64_t lo, int64_t hi, int64_t fallback,
                  int64_t* out, std::string* error) {
  auto it = j.find(name);
  if (it == j.end()) {
    *out = fallback;
    return true;
  }
  bool fits = false;
  if (it->is_number_unsigned()) {
    uint64_t v = it->get<uint64_t>();
    fits = hi >= 0 && v <= static_cast<uint64_t>(hi);
    if (fits) *out = static_cast<int64_t>(v);
  } else if (it->is_number_integer()) {
    int64_t v = it->get<int64_t>();
    fits = v >= lo && v <= hi;
    if (fits) *out = v;
  }
  if (!fits) {
    *error = std::string(name) + " must be an integer from " + std::to_string(lo) + " to " +
             std::to_string(hi);
  }
  return fits;
}

// A number of the address: decimal digits only, at most most.
bool DecimalParam(const std::string& text, uint64_t most, uint64_t* out) {
  if (text.empty() || text.size() > 20 || text.find_first_not_of("0123456789") != std::string::npos)
    return false;
  uint64_t v = 0;
  for (char c : text) {
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    if (v > (most - digit) / 10) return false;
    v = v * 10 + digit;
  }
  *out = v;
  return true;
}

bool IsJson(const std::string& content_type) {
  std::string media = content_type.substr(0, content_type.find(';'));
  while (!media.empty() && media.back() == ' ') media.pop_back();
  for (char& c : media) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return media == "application/json";
}

// Compares without stopping at the first difference.
bool SameToken(const std::string& a, const std::string& b) {
  if (a.size() != b.size() || a.empty()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

}  // namespace

bool EventFromJson(const json& j, int cp, InputEvent* out, std::string* error) {
  if (!j.is_object() || !j.contains("kind") || !j["kind"].is_string()) {
    *error = "an event is an object with a kind";
    return false;
  }
  InputEvent e;
  const std::string kind = j["kind"];
  using Kind = InputEvent::Kind;
  if (kind == "click")
    e.kind = Kind::kClick;
  else if (kind == "dblclick")
    e.kind = Kind::kDoubleClick;
  else if (kind == "rightclick")
    e.kind = Kind::kRightClick;
  else if (kind == "key")
    e.kind = Kind::kKey;
  else if (kind == "char")
    e.kind = Kind::kChar;
  else if (kind == "settext")
    e.kind = Kind::kSetText;
  else if (kind == "close")
    e.kind = Kind::kClose;
  else if (kind == "scroll")
    e.kind = Kind::kScroll;
  else if (kind == "hscroll")
    e.kind = Kind::kScrollSideways;
  else {
    *error = "unknown event kind: " + kind;
    return false;
  }
  // Handles are numbers the page got from the state; JavaScript keeps
  // integers exact up to 2^53.
  constexpr int64_t kMostHandle = int64_t{1} << 53;
  int64_t hwnd = 0, x = 0, y = 0, index = 0, left = 0;
  if (!IntegerField(j, "hwnd", 0, kMostHandle, 0, &hwnd, error) ||
      !IntegerField(j, "x", -32767, 32767, 0, &x, error) ||
      !IntegerField(j, "y", -32767, 32767, 0, &y, error) ||
      !IntegerField(j, "index", 0, INT32_MAX, 0, &index, error) ||
      !IntegerField(j, "left", 0, 32767, 0, &left, error)) {
    return false;
  }
  try {
    e.hwnd = NumberHandle(static_cast<uint64_t>(hwnd));
    if (j.contains("x") || j.contains("y")) {
      e.point.x = static_cast<int>(x);
      e.point.y = static_cast<int>(y);
      e.at_centre = false;
    }
    if (j.value("shift", false)) e.modifiers |= InputEvent::kShift;
    if (j.value("ctrl", false)) e.modifiers |= InputEvent::kControl;
    e.repeat = j.value("repeat", false);
    if (e.kind == Kind::kKey) {
      if (!j.contains("key")) {
        *error = "a key event needs a key";
        return false;
      }
      const json& k = j["key"];
      if (k.is_number()) {
        int64_t vk = 0;
        if (!IntegerField(j, "key", 0, 255, 0, &vk, error)) return false;
        e.key = static_cast<UINT>(vk);
      } else if (k.is_string()) {
        std::string name = k;
        bool found = false;
        for (const KeyName& n : kKeys) {
          if (name == n.name) {
            e.key = n.vk;
            found = true;
          }
        }
        if (!found && name.size() == 1 && std::isalnum(static_cast<unsigned char>(name[0]))) {
          e.key = static_cast<UINT>(std::toupper(static_cast<unsigned char>(name[0])));
          found = true;
        }
        if (!found) {
          *error = "unknown key: " + name;
          return false;
        }
      } else {
        *error = "a key is a name or a number";
        return false;
      }
    }
    if (e.kind == Kind::kChar || e.kind == Kind::kSetText) {
      e.text = Utf8ToAnsi(j.value("text", std::string()), cp);
    }
    if (e.kind == Kind::kScroll) e.key = static_cast<UINT>(index);
    if (e.kind == Kind::kScrollSideways) e.key = static_cast<UINT>(left);
  } catch (const json::exception& ex) {
    *error = std::string("bad event field: ") + ex.what();
    return false;
  }
  if (e.kind != Kind::kKey && e.kind != Kind::kChar && e.hwnd == nullptr) {
    *error = "the event needs a window";
    return false;
  }
  *out = std::move(e);
  return true;
}

std::string NewWebToken() {
  unsigned char bytes[16];
  if (!ReadRandom(bytes, sizeof bytes)) {
    std::random_device rd;
    for (unsigned char& b : bytes) b = static_cast<unsigned char>(rd());
  }
  std::string out;
  char buf[3];
  for (unsigned char b : bytes) {
    std::snprintf(buf, sizeof buf, "%02x", b);
    out += buf;
  }
  return out;
}

struct WebServer::Impl {
  std::shared_ptr<ConnectionBook> book;
  // 127.0.0.1 and [::1], each with its listening thread.
  std::vector<std::unique_ptr<GuardedHttpServer>> servers;
  std::vector<std::thread> threads;
  LibraryContext* context = nullptr;
  int code_page = 1252;
  std::mutex help_mu;
  std::atomic<int> long_polls{0};
  mutable std::mutex usage_mu;
  std::string usage;  // the report's JSON; empty until set
  int usage_version = 0;
  int usage_opened = 0;
  // The states last sent to events, by their numbers, oldest first: the
  // next event's reply is what changed since the one its page has.
  struct Sent {
    uint64_t id;
    std::shared_ptr<const UiSnapshot> state;
  };
  std::mutex sent_mu;
  std::deque<Sent> sent;
  // The number of the state taken last.
  std::mutex state_mu;
  uint64_t last_number = 0;
};

namespace {

// Whether [::1]:port can be ours: kFree, kNone (no IPv6 loopback here, so
// nobody else can have it either) or kTaken.
enum class Loopback6 { kFree, kNone, kTaken };
Loopback6 ProbeLoopback6(int port) {
  int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return Loopback6::kNone;
  int yes = 1;
  ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &yes, sizeof yes);
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in6 a = {};
  a.sin6_family = AF_INET6;
  a.sin6_addr = in6addr_loopback;
  a.sin6_port = htons(static_cast<uint16_t>(port));
  int rc = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  int err = errno;
  ::close(fd);
  if (rc == 0) return Loopback6::kFree;
  return err == EADDRINUSE || err == EACCES ? Loopback6::kTaken : Loopback6::kNone;
}

}  // namespace

WebServer::WebServer(WindowSystem* ws)
    : ws_(ws), impl_(std::make_unique<Impl>()), token_(NewWebToken()) {
  impl_->context = &LibraryContext::Current();
  if (const Text* text = impl_->context->platform().text) impl_->code_page = text->code_page();
}

WebServer::~WebServer() { Stop(); }

std::string WebServer::address() const {
  return "http://127.0.0.1:" + std::to_string(port_) + "/#token=" + token_;
}

void WebServer::SetUsage(std::string json) {
  std::lock_guard<std::mutex> lock(impl_->usage_mu);
  impl_->usage = std::move(json);
  ++impl_->usage_version;
}

void WebServer::ShowUsage() {
  std::lock_guard<std::mutex> lock(impl_->usage_mu);
  ++impl_->usage_opened;
}

StateExtras WebServer::Usage() const {
  std::lock_guard<std::mutex> lock(impl_->usage_mu);
  StateExtras extras;
  extras.usage_version = impl_->usage_version;
  extras.usage_opened = impl_->usage_opened;
  return extras;
}

bool WebServer::NumberedState(uint64_t sequence, std::chrono::milliseconds timeout, UiSnapshot* s,
                              uint64_t* number) {
  const bool idle = ws_->WaitIdle(sequence, timeout, s);
  // Taken again with its number under one lock, so that the numbers follow
  // the order of the model's states: a state taken earlier cannot get the
  // later number. The copy goes over the first one, mostly in place.
  std::lock_guard<std::mutex> lock(impl_->state_mu);
  ws_->WaitIdle(0, std::chrono::milliseconds(0), s);
  *number = ++impl_->last_number;
  return idle;
}

std::string WebServer::ChangesText(std::shared_ptr<const UiSnapshot> s, uint64_t id, uint64_t have,
                                   int code_page) {
  std::shared_ptr<const UiSnapshot> base, dropped;  // dropped ends after the lock
  {
    std::lock_guard<std::mutex> lock(impl_->sent_mu);
    for (const Impl::Sent& k : impl_->sent) {
      if (k.id == have) base = k.state;
    }
    impl_->sent.push_back({id, s});
    if (impl_->sent.size() > kKeptStates) {
      dropped = std::move(impl_->sent.front().state);
      impl_->sent.pop_front();
    }
  }
  std::string out = "{";
  if (base != nullptr) out += "\"base\":" + std::to_string(have) + ",";
  out += "\"id\":" + std::to_string(id) + ",\"state\":";
  StateExtras extras = Usage();
  extras.number = id;
  if (base != nullptr) {
    AppendStateChanges(*s, *base, code_page, extras, &out);
  } else {
    AppendStateJson(*s, code_page, extras, &out);
  }
  out += "}";
  return out;
}

HttpRefusal WebServer::Admit(const httplib::Request& req) const {
  const std::string p = std::to_string(port_);
  const std::string host = req.get_header_value("Host");
  if (host != "127.0.0.1:" + p && host != "localhost:" + p && host != "[::1]:" + p) {
    return {403, "foreign host\n"};
  }
  const bool reads = req.method == "GET" || req.method == "HEAD";
  if (!reads && req.has_header("Origin")) {
    const std::string origin = req.get_header_value("Origin");
    if (origin != "http://127.0.0.1:" + p && origin != "http://localhost:" + p &&
        origin != "http://[::1]:" + p) {
      return {403, "foreign origin\n"};
    }
  }
  // The page and its files hold nothing secret; the API needs the token,
  // from the header only.
  if (reads && (req.path == "/" || req.path.compare(0, 5, "/web/") == 0)) return {};
  if (!SameToken(req.get_header_value("X-Tarvelle-Token"), token_)) return {401, "no token\n"};
  visited_ = true;
  if (!reads && !IsJson(req.get_header_value("Content-Type")))
    return {415, "only application/json\n"};
  return {};
}

void WebServer::Route(GuardedHttpServer& http) {
  http.set_before_routes([](const httplib::Request&, httplib::Response& res) {
    res.set_header("Cache-Control", "no-store");
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_header("X-Frame-Options", "DENY");
    res.set_header("Referrer-Policy", "no-referrer");
    return httplib::Server::HandlerResponse::Unhandled;
  });

  auto serve_file = [](const std::string& name, httplib::Response& res) {
    const EmbeddedFile* f = WebFile(name);
    if (f == nullptr) {
      res.status = 404;
      res.set_content("not found\n", "text/plain");
      return;
    }
    res.set_content(reinterpret_cast<const char*>(f->data), f->size, ContentType(name));
  };

  http.Get("/", [serve_file](const httplib::Request&, httplib::Response& res) {
    res.set_header("Content-Security-Policy",
                   "default-src 'self'; img-src 'self' data:; style-src 'self'; script-src 'self'");
    serve_file("index.html", res);
  });
  http.Get(R"(/web/([A-Za-z0-9_\-]+\.[a-z]+))",
           [serve_file](const httplib::Request& req, httplib::Response& res) {
             serve_file(req.matches[1], res);
           });

  const int cp = impl_->code_page;
  auto reply_state = [this, cp](const UiSnapshot& s, uint64_t number, httplib::Response& res) {
    std::string text;
    StateExtras extras = Usage();
    extras.number = number;
    AppendStateJson(s, cp, extras, &text);
    res.set_content(text, "application/json");
  };

  http.Get("/api/state", [this, reply_state](const httplib::Request&, httplib::Response& res) {
    UiSnapshot s;
    uint64_t number = 0;
    if (!NumberedState(0, idle_timeout_, &s, &number)) res.status = 503;
    reply_state(s, number, res);
  });

  // The version of the state is its JSON's hash: a change of anything the
  // page draws is a new version, whoever made it.
  http.Get("/api/wait", [this, cp](const httplib::Request& req, httplib::Response& res) {
    uint64_t after = 0;
    if (req.has_param("after") && !DecimalParam(req.get_param_value("after"), UINT64_MAX, &after)) {
      res.status = 400;
      res.set_content("after: a version\n", "text/plain");
      return;
    }
    // Each poll holds a worker; a few are enough for the pages of one user.
    struct Count {
      std::atomic<int>& n;
      ~Count() { --n; }
    } count{impl_->long_polls};
    if (++impl_->long_polls > kMostLongPolls) {
      res.status = 429;
      res.set_header("Retry-After", "1");
      res.set_header("Connection", "close");
      res.set_content("too many long polls\n", "text/plain");
      return;
    }
    // A short wait: a page that drew an older state last (an event's reply
    // that arrived after a newer poll) is shown the current one soon.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    UiSnapshot s;
    StateExtras extras;
    size_t version = 0;
    uint64_t number = 0;
    for (;;) {
      NumberedState(0, std::chrono::milliseconds(200), &s, &number);
      // The version is of the state without its number.
      extras = Usage();
      std::string text;
      AppendStateJson(s, cp, extras, &text);
      version = std::hash<std::string>()(text);
      if (version != after || !running_ || std::chrono::steady_clock::now() >= deadline) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const std::string version_text = std::to_string(version);
    extras.version = version_text;
    extras.number = number;
    std::string text;
    AppendStateJson(s, cp, extras, &text);
    res.set_content(text, "application/json");
  });

  http.Post("/api/event", [this, cp, reply_state](const httplib::Request& req,
                                                  httplib::Response& res) {
    uint64_t have = 0;
    const bool changes = req.has_param("have");
    if (changes && !DecimalParam(req.get_param_value("have"), UINT64_MAX, &have)) {
      res.status = 400;
      res.set_content("have: a state number\n", "text/plain");
      return;
    }
    json body = json::parse(req.body, nullptr, false);
    InputEvent e;
    std::string error;
    if (body.is_discarded() || !EventFromJson(body, cp, &e, &error)) {
      res.status = 400;
      res.set_content((body.is_discarded() ? std::string("not JSON") : error) + "\n", "text/plain");
      return;
    }
    uint64_t seq = ws_->Inject(std::move(e));
    auto s = std::make_shared<UiSnapshot>();
    uint64_t number = 0;
    if (!NumberedState(seq, idle_timeout_, s.get(), &number)) res.status = 503;
    if (changes) {
      res.set_content(ChangesText(std::move(s), number, have, cp), "application/json");
    } else {
      reply_state(*s, number, res);
    }
  });

  http.Get("/api/usage", [this](const httplib::Request&, httplib::Response& res) {
    std::string usage;
    {
      std::lock_guard<std::mutex> lock(impl_->usage_mu);
      usage = impl_->usage;
    }
    if (usage.empty()) {
      res.status = 503;
      res.set_content("no usage report yet\n", "text/plain");
      return;
    }
    res.set_content(usage, "application/json");
  });

  http.Get("/api/help", [this, cp](const httplib::Request& req, httplib::Response& res) {
    uint64_t number = 0;
    if (!DecimalParam(req.get_param_value("context"), UINT32_MAX, &number)) {
      res.status = 400;
      res.set_content("context: a number up to 4294967295\n", "text/plain");
      return;
    }
    const DWORD context = static_cast<DWORD>(number);
    // Only a help file that the model asked for is read: the request names
    // no other file of this computer.
    std::string file = Utf8ToAnsi(req.get_param_value("file"), cp);
    bool asked = false;
    for (const HelpCall& call : ws_->LastSnapshot().help_calls) asked = asked || call.file == file;
    if (!asked) file.clear();
    HelpFile help;
    Status st = Status::NotFound("no help file");
    {
      std::lock_guard<std::mutex> lock(impl_->help_mu);
      FileSystem* fs = impl_->context->platform().file_system;
      if (!file.empty() && fs != nullptr) st = ReadHelpFile(fs, file, &help);
    }
    if (!st.ok()) st = ParseHelpFile(EmbeddedFileData("TARVELL.HLP"), "TARVELL.HLP", &help);
    const HelpTopic* topic = st.ok() ? help.Find(context) : nullptr;
    if (topic == nullptr) {
      res.status = 404;
      res.set_content(json({{"error", "no such topic"}}).dump(), "application/json");
      return;
    }
    json paragraphs = json::array();
    for (const std::string& p : topic->paragraphs) paragraphs.push_back(AnsiToUtf8(p, cp));
    res.set_content(json({{"title", AnsiToUtf8(topic->title, cp)},
                          {"paragraphs", paragraphs},
                          {"file_title", AnsiToUtf8(help.title, cp)}})
                        .dump(),
                    "application/json");
  });

  // Without SO_REUSEPORT (httplib's default) nobody else can listen on the
  // same port beside us.
  http.set_socket_options([](socket_t sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  // A reply goes out in more than one write; without this the second waits
  // for the peer's delayed acknowledgement of the first, tens of
  // milliseconds per event.
  http.set_tcp_nodelay(true);
}

Status WebServer::Start(int port) {
  if (running_) return Status::InvalidArgument("the web server already runs");
  impl_->book = std::make_shared<ConnectionBook>(HttpLimits{});
  auto make = [this] {
    auto http = std::make_unique<GuardedHttpServer>(
        impl_->book, [this](const httplib::Request& r) { return Admit(r); });
    Route(*http);
    return http;
  };
  // An ephemeral port of 127.0.0.1 may be held on [::1] by someone else:
  // then another one is tried.
  const int attempts = port == 0 ? 20 : 1;
  Loopback6 v6 = Loopback6::kTaken;
  std::unique_ptr<GuardedHttpServer> v4;
  int bound = -1;
  for (int i = 0; i < attempts && v6 == Loopback6::kTaken; ++i) {
    v4 = make();
    bound = v4->Bind("127.0.0.1", port);
    if (bound <= 0) return Status::IOError("cannot listen on 127.0.0.1:" + std::to_string(port));
    v6 = ProbeLoopback6(bound);
  }
  if (v6 == Loopback6::kTaken) {
    return Status::IOError("another program listens on [::1]:" + std::to_string(bound) +
                           "; choose another port");
  }
  impl_->servers.clear();
  impl_->servers.push_back(std::move(v4));
  on_ipv6_ = false;
  if (v6 == Loopback6::kFree) {
    auto http = make();
    if (http->Bind("::1", bound) != bound) {
      return Status::IOError("another program listens on [::1]:" + std::to_string(bound));
    }
    impl_->servers.push_back(std::move(http));
    on_ipv6_ = true;
  }
  port_ = bound;
  link_ = std::make_unique<FrontEndLink>(ws_);
  running_ = true;
  for (auto& http : impl_->servers) {
    GuardedHttpServer* h = http.get();
    impl_->threads.emplace_back([h] { h->listen_after_bind(); });
    // stop() before the loop runs would be lost: wait until it runs.
    for (int i = 0; i < 5000 && !h->is_running(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  return Status::OK();
}

void WebServer::Stop() {
  if (!running_) return;
  running_ = false;
  impl_->book->Stop();
  for (auto& http : impl_->servers) http->stop();
  for (std::thread& t : impl_->threads) t.join();
  impl_->threads.clear();
  impl_->servers.clear();
  link_.reset();
}

}  // namespace tarvelle::platform
