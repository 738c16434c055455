#include "console/web_server.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <random>

#include <httplib.h>

#include "platform/code_page.h"
#include "ui/help_file.h"
#include "platform/library_context.h"
#include "ui/ui_constants.h"
#include "ui/window_system.h"

namespace tarvelle::platform {

using nlohmann::json;

namespace {

uint64_t HandleNumber(HWND h) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(h)); }
HWND NumberHandle(uint64_t n) { return reinterpret_cast<HWND>(static_cast<uintptr_t>(n)); }

json Rect(const RECT& r) { return json::array({r.left, r.top, r.right, r.bottom}); }

std::string Color(COLORREF c) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "#%02x%02x%02x", static_cast<unsigned>(c & 0xFF),
                static_cast<unsigned>((c >> 8) & 0xFF), static_cast<unsigned>((c >> 16) & 0xFF));
  return buf;
}

const char* OpKind(DrawOp::Kind k) {
  switch (k) {
    case DrawOp::Kind::kFill: return "fill";
    case DrawOp::Kind::kBlt: return "blt";
    case DrawOp::Kind::kText: return "text";
    case DrawOp::Kind::kFocusRect: return "focusrect";
    case DrawOp::Kind::kPattern: return "pattern";
  }
  return "fill";
}

// A block transfer is replayed in the page as the pixels it left: the op is
// applied here onto a surface of the destination's size that starts as a
// marker colour, and the page draws every pixel that changed. Only SRCCOPY
// does not depend on the destination; other operations come out exact
// only over the window colour, which is what owner-drawn entries draw on.
json Ops(const std::vector<DrawOp>& ops, COLORREF window, int cp) {
  json out = json::array();
  for (const DrawOp& op : ops) {
    json j = {{"op", OpKind(op.kind)}, {"rect", Rect(op.rect)}, {"clip", Rect(op.clip)},
              {"color", Color(op.color)}, {"back", Color(op.back)}};
    if (op.kind == DrawOp::Kind::kText) {
      j["text"] = AnsiToUtf8(op.text, cp);
      j["opaque"] = op.opaque;
      j["font"] = {op.font.height, op.font.ave_width};
    }
    if (op.kind == DrawOp::Kind::kBlt || op.kind == DrawOp::Kind::kPattern) {
      j["rop"] = op.rop;
      int w = op.rect.right - op.rect.left;
      int h = op.rect.bottom - op.rect.top;
      if (w > 0 && h > 0 && w * h <= 512 * 512) {
        DrawOp local = op;
        local.rect = {0, 0, w, h};
        local.clip = {op.clip.left - op.rect.left, op.clip.top - op.rect.top,
                      op.clip.right - op.rect.left, op.clip.bottom - op.rect.top};
        Bitmap surface(w, h, false, window);
        ApplyOp(local, &surface);
        std::string pixels;
        pixels.reserve(static_cast<size_t>(w * h * 6));
        for (COLORREF p : surface.pixels()) pixels += Color(p).substr(1);
        j["pixels"] = std::move(pixels);
      }
    }
    out.push_back(std::move(j));
  }
  return out;
}

// The kinds as the page names them.
const char* KindToken(ControlKind k) {
  switch (k) {
    case ControlKind::kStatic: return "static";
    case ControlKind::kRectangle: return "rectangle";
    case ControlKind::kFrame: return "frame";
    case ControlKind::kIcon: return "icon";
    case ControlKind::kEdit: return "edit";
    case ControlKind::kPushButton: return "pushbutton";
    case ControlKind::kDefPushButton: return "defpushbutton";
    case ControlKind::kCheckBox: return "checkbox";
    case ControlKind::kRadioButton: return "radiobutton";
    case ControlKind::kGroupBox: return "groupbox";
    case ControlKind::kOwnerDrawButton: return "ownerdrawbutton";
    case ControlKind::kComboSimple: return "combosimple";
    case ControlKind::kComboDropDown: return "combodropdown";
    case ControlKind::kComboDropDownList: return "combodropdownlist";
    case ControlKind::kListBox: return "listbox";
    case ControlKind::kTabControl: return "tabcontrol";
    case ControlKind::kOther: return "other";
  }
  return "other";
}

const char* WindowKindName(WindowKind k) {
  switch (k) {
    case WindowKind::kDialog: return "dialog";
    case WindowKind::kPage: return "page";
    case WindowKind::kPropertySheet: return "sheet";
    case WindowKind::kMessageBox: return "messagebox";
    case WindowKind::kFrame: return "frame";
  }
  return "frame";
}

json Control(const ControlState& c, COLORREF window, int cp) {
  json j = {{"hwnd", HandleNumber(c.hwnd)}, {"id", c.id}, {"kind", KindToken(c.kind)},
            {"class", c.class_name}, {"text", AnsiToUtf8(c.text, cp)}, {"style", c.style}, {"rect", Rect(c.rect)},
            {"enabled", c.enabled}, {"visible", c.visible}, {"focused", c.focused}};
  if (!c.tooltip.empty()) j["tooltip"] = AnsiToUtf8(c.tooltip, cp);
  switch (c.kind) {
    case ControlKind::kCheckBox:
    case ControlKind::kRadioButton:
    case ControlKind::kPushButton:
    case ControlKind::kDefPushButton:
    case ControlKind::kOwnerDrawButton:
      j["check"] = c.check;
      break;
    case ControlKind::kEdit:
      j["sel"] = {c.sel_start, c.sel_end};
      j["caret"] = c.caret;
      j["limit"] = c.limit;
      j["readonly"] = c.read_only;
      break;
    case ControlKind::kTabControl:
      for (const std::string& t : c.tabs) j["tabs"].push_back(AnsiToUtf8(t, cp));
      j["cur_tab"] = c.cur_tab;
      break;
    default:
      break;
  }
  if (!c.items.empty() || c.class_name == "ListBox" || c.class_name == "ComboBox") {
    json items = json::array();
    for (const ItemState& it : c.items) {
      json i = {{"text", AnsiToUtf8(it.text, cp)}, {"selected", it.selected}, {"height", it.height},
                {"rect", Rect(it.rect)}};
      if (!it.drawing.empty()) i["drawing"] = Ops(it.drawing, window, cp);
      items.push_back(std::move(i));
    }
    j["items"] = std::move(items);
    j["cur_sel"] = c.cur_sel;
    j["caret_index"] = c.caret_index;
    j["top_index"] = c.top_index;
    j["tab_stops"] = c.tab_stops;
    j["owner_draw"] = c.owner_draw;
    j["multiple"] = c.multiple;
    j["dropped"] = c.dropped;
    j["list_rect"] = Rect(c.list_rect);
    j["sel"] = {c.sel_start, c.sel_end};
    if (!c.field_drawing.empty()) j["field_drawing"] = Ops(c.field_drawing, window, cp);
  }
  return j;
}

// Virtual keys by the names the page sends.
struct KeyName {
  const char* name;
  UINT vk;
};
constexpr KeyName kKeys[] = {
    {"Enter", VK_RETURN}, {"Escape", VK_ESCAPE}, {"Tab", VK_TAB},   {"Space", VK_SPACE},
    {" ", VK_SPACE},      {"Delete", VK_DELETE}, {"Backspace", VK_BACK}, {"Home", VK_HOME},
    {"End", VK_END},      {"ArrowLeft", VK_LEFT}, {"ArrowRight", VK_RIGHT}, {"ArrowUp", VK_UP},
    {"ArrowDown", VK_DOWN}, {"PageUp", VK_PRIOR}, {"PageDown", VK_NEXT}, {"F1", VK_F1},
    {"F4", VK_F4},        {"Alt", VK_MENU},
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

std::string CookieToken(const std::string& cookies) {
  // "a=b; tarvelle_token=...; c=d"
  size_t pos = 0;
  while (pos < cookies.size()) {
    size_t end = cookies.find(';', pos);
    if (end == std::string::npos) end = cookies.size();
    std::string part = cookies.substr(pos, end - pos);
    size_t start = part.find_first_not_of(' ');
    if (start != std::string::npos) part = part.substr(start);
    const std::string key = "tarvelle_token=";
    if (part.compare(0, key.size(), key) == 0) return part.substr(key.size());
    pos = end + 1;
  }
  return "";
}

// Compares without stopping at the first difference.
bool SameToken(const std::string& a, const std::string& b) {
  if (a.size() != b.size() || a.empty()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

}  // namespace

json SnapshotToJson(const UiSnapshot& s, int cp) {
  json windows = json::array();
  for (const WindowState& w : s.windows) {
    json controls = json::array();
    for (const ControlState& c : w.controls) controls.push_back(Control(c, s.dialog_back, cp));
    json j = {{"hwnd", HandleNumber(w.hwnd)}, {"owner", HandleNumber(w.owner)},
              {"kind", WindowKindName(w.kind)}, {"template", w.template_id},
              {"caption", AnsiToUtf8(w.caption, cp)}, {"rect", Rect(w.rect)}, {"client", Rect(w.client)},
              {"enabled", w.enabled}, {"visible", w.visible}, {"active", w.active},
              {"modal", w.modal}, {"default_id", w.default_id},
              {"font", {w.font_height, w.font_width}}, {"controls", std::move(controls)}};
    if (w.kind == WindowKind::kMessageBox) {
      j["message"] = AnsiToUtf8(w.message, cp);
      j["box_type"] = w.box_type;
    }
    windows.push_back(std::move(j));
  }
  json help = json::array();
  for (const HelpCall& h : s.help_calls) {
    help.push_back({{"file", AnsiToUtf8(h.file, cp)}, {"command", h.command}, {"data", h.data}});
  }
  json boxes = json::array();
  for (const MessageBoxRecord& b : s.message_boxes) {
    boxes.push_back({{"text", AnsiToUtf8(b.text, cp)}, {"caption", AnsiToUtf8(b.caption, cp)}, {"type", b.type}, {"answer", b.answer}});
  }
  return {{"sequence", s.sequence},
          {"running", s.running},
          {"focus", HandleNumber(s.focus)},
          {"active", HandleNumber(s.active)},
          {"dialog_back", Color(s.dialog_back)},
          {"dialog_text", Color(s.dialog_text)},
          {"wait_cursor", s.wait_cursor},
          {"beeps", s.beeps.size()},
          {"help_calls", std::move(help)},
          {"message_boxes", std::move(boxes)},
          {"ignored_inputs", s.ignored_inputs},
          {"windows", std::move(windows)}};
}

bool EventFromJson(const json& j, int cp, InputEvent* out, std::string* error) {
  if (!j.is_object() || !j.contains("kind") || !j["kind"].is_string()) {
    *error = "an event is an object with a kind";
    return false;
  }
  InputEvent e;
  const std::string kind = j["kind"];
  using Kind = InputEvent::Kind;
  if (kind == "click") e.kind = Kind::kClick;
  else if (kind == "dblclick") e.kind = Kind::kDoubleClick;
  else if (kind == "rightclick") e.kind = Kind::kRightClick;
  else if (kind == "key") e.kind = Kind::kKey;
  else if (kind == "char") e.kind = Kind::kChar;
  else if (kind == "settext") e.kind = Kind::kSetText;
  else if (kind == "close") e.kind = Kind::kClose;
  else if (kind == "scroll") e.kind = Kind::kScroll;
  else {
    *error = "unknown event kind: " + kind;
    return false;
  }
  try {
    if (j.contains("hwnd")) e.hwnd = NumberHandle(j["hwnd"].get<uint64_t>());
    if (j.contains("x") || j.contains("y")) {
      e.point.x = j.value("x", 0);
      e.point.y = j.value("y", 0);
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
      if (k.is_number_unsigned()) {
        e.key = k.get<UINT>();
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
    if (e.kind == Kind::kScroll) e.key = j.value("index", 0u);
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
  httplib::Server http;
  LibraryContext* context = nullptr;
  int code_page = 1252;
  std::mutex help_mu;
};

WebServer::WebServer(WindowSystem* ws)
    : ws_(ws), impl_(std::make_unique<Impl>()), token_(NewWebToken()) {
  impl_->context = &LibraryContext::Current();
  if (const Text* text = impl_->context->platform().text) impl_->code_page = text->code_page();
}

WebServer::~WebServer() { Stop(); }

std::string WebServer::address() const {
  return "http://127.0.0.1:" + std::to_string(port_) + "/?token=" + token_;
}

Status WebServer::Start(int port) {
  if (running_) return Status::InvalidArgument("the web server already runs");
  httplib::Server& http = impl_->http;

  // Every request: the Host must be ours, the token present, and a change
  // must not come from a foreign origin.
  http.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    std::string host = req.get_header_value("Host");
    std::string p = std::to_string(port_);
    if (host != "127.0.0.1:" + p && host != "localhost:" + p) {
      res.status = 403;
      res.set_content("foreign host\n", "text/plain");
      return httplib::Server::HandlerResponse::Handled;
    }
    if (req.method != "GET" && req.method != "HEAD") {
      std::string origin = req.get_header_value("Origin");
      if (!origin.empty() && origin != "http://127.0.0.1:" + p && origin != "http://localhost:" + p) {
        res.status = 403;
        res.set_content("foreign origin\n", "text/plain");
        return httplib::Server::HandlerResponse::Handled;
      }
    }
    // The page's own files are the library's and hold nothing secret; the
    // page itself and the API need the token.
    if (req.method == "GET" && req.path.compare(0, 5, "/web/") == 0) {
      return httplib::Server::HandlerResponse::Unhandled;
    }
    std::string presented = CookieToken(req.get_header_value("Cookie"));
    if (!SameToken(presented, token_)) presented = req.get_param_value("token");
    if (!SameToken(presented, token_)) presented = req.get_header_value("X-Tarvelle-Token");
    if (!SameToken(presented, token_)) {
      res.status = 401;
      res.set_content("no token\n", "text/plain");
      return httplib::Server::HandlerResponse::Handled;
    }
    res.set_header("Cache-Control", "no-store");
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_header("X-Frame-Options", "DENY");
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

  http.Get("/", [this](const httplib::Request&, httplib::Response& res) {
    res.set_header("Set-Cookie", "tarvelle_token=" + token_ + "; Path=/; HttpOnly; SameSite=Strict");
    res.set_header("Content-Security-Policy",
                   "default-src 'self'; img-src 'self' data:; style-src 'self'; script-src 'self'");
    // The page passes the token on in a header too, for browsers that keep
    // no cookie for the loopback address.
    const EmbeddedFile* f = WebFile("index.html");
    std::string page = f != nullptr ? std::string(reinterpret_cast<const char*>(f->data), f->size) : "";
    size_t at = page.find("{{TOKEN}}");
    if (at != std::string::npos) page.replace(at, 9, token_);
    res.set_content(page, "text/html; charset=utf-8");
  });
  http.Get(R"(/web/([A-Za-z0-9_\-]+\.[a-z]+))",
           [serve_file](const httplib::Request& req, httplib::Response& res) {
             serve_file(req.matches[1], res);
           });

  const int cp = impl_->code_page;
  auto reply_state = [cp](const UiSnapshot& s, httplib::Response& res) {
    res.set_content(SnapshotToJson(s, cp).dump(), "application/json");
  };

  http.Get("/api/state", [this, reply_state](const httplib::Request&, httplib::Response& res) {
    UiSnapshot s;
    if (!ws_->WaitIdle(0, idle_timeout_, &s)) res.status = 503;
    reply_state(s, res);
  });

  // The version of the state is its JSON's hash: a change of anything the
  // page draws is a new version, whoever made it.
  http.Get("/api/wait", [this, cp](const httplib::Request& req, httplib::Response& res) {
    size_t after = 0;
    try {
      after = std::stoull(req.get_param_value("after"));
    } catch (...) {
      after = 0;
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(25);
    json j;
    size_t version = 0;
    for (;;) {
      UiSnapshot s;
      ws_->WaitIdle(0, std::chrono::milliseconds(200), &s);
      j = SnapshotToJson(s, cp);
      version = std::hash<std::string>()(j.dump());
      if (version != after || !running_ || std::chrono::steady_clock::now() >= deadline) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    j["version"] = std::to_string(version);
    res.set_content(j.dump(), "application/json");
  });

  http.Post("/api/event", [this, cp, reply_state](const httplib::Request& req, httplib::Response& res) {
    json body = json::parse(req.body, nullptr, false);
    InputEvent e;
    std::string error;
    if (body.is_discarded() || !EventFromJson(body, cp, &e, &error)) {
      res.status = 400;
      res.set_content((body.is_discarded() ? std::string("not JSON") : error) + "\n", "text/plain");
      return;
    }
    uint64_t seq = ws_->Inject(std::move(e));
    UiSnapshot s;
    if (!ws_->WaitIdle(seq, idle_timeout_, &s)) res.status = 503;
    reply_state(s, res);
  });

  http.Get("/api/help", [this, cp](const httplib::Request& req, httplib::Response& res) {
    DWORD context = 0;
    try {
      context = static_cast<DWORD>(std::stoul(req.get_param_value("context")));
    } catch (...) {
      res.status = 400;
      return;
    }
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
    res.set_content(json({{"title", AnsiToUtf8(topic->title, cp)}, {"paragraphs", paragraphs},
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
  int bound = port == 0 ? http.bind_to_any_port("127.0.0.1") : (http.bind_to_port("127.0.0.1", port) ? port : -1);
  if (bound <= 0) return Status::IOError("cannot listen on 127.0.0.1:" + std::to_string(port));
  port_ = bound;
  link_ = std::make_unique<FrontEndLink>(ws_);
  running_ = true;
  thread_ = std::thread([this] { impl_->http.listen_after_bind(); });
  // stop() before the loop runs would be lost: wait until it runs.
  for (int i = 0; i < 5000 && !impl_->http.is_running(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return Status::OK();
}

void WebServer::Stop() {
  if (!running_) return;
  running_ = false;
  impl_->http.stop();
  if (thread_.joinable()) thread_.join();
  link_.reset();
}

}  // namespace tarvelle::platform
