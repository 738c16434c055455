#include "tools/admin_command.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <tarvelle/tarvelle.h>

#include "collection/load_save.h"
#include "console/web_server.h"
#include "framework/framework.h"
#include "platform/library_context.h"
#include "tools/collection_problems.h"
#include "tools/console_events.h"
#include "tools/desktop_opener.h"
#include "tools/host_files.h"
#include "tools/interrupt.h"
#include "tools/seats_file.h"
#include "tools/usage_report.h"
#include "ui/model_message_box.h"
#include "ui/resources.h"
#include "ui/window_system.h"

namespace tarvelle::tools {
namespace {

using namespace platform;

struct AdminOptions {
  int port = 0;  // 0: an ephemeral port
  bool no_open = false;
};

// The console's template. Products, Global options and Software dictionary
// open the library's editors, as a client program would; without a database
// they are disabled. The console also previews the library's dialog
// templates.
constexpr int kConsole = 4900;
constexpr int kProducts = 4901;
constexpr int kGlobalOptions = 4902;
constexpr int kDictionary = 4903;
constexpr int kTemplates = 4904;
constexpr int kPreview = 4905;
constexpr int kAbout = 4906;
constexpr int kDatabase = 4907;
constexpr int kEvents = 4908;
constexpr int kRefresh = 4909;
constexpr int kUsage = 4910;
constexpr char kConsoleResources[] = R"(
dialog 4900
  caption "Tarvelle administration"
  size 260 226
  style WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE
  control 4907 STATIC "" 6 6 248 8 SS_LEFT
  control 4901 BUTTON "&Products..." 6 20 66 14 WS_TABSTOP
  control 4902 BUTTON "&Global options..." 76 20 80 14 WS_TABSTOP
  control 4903 BUTTON "&Software dictionary..." 160 20 94 14 WS_TABSTOP
  control -1 BUTTON "&Events received" 6 40 248 66 BS_GROUPBOX
  control 4908 LISTBOX "" 12 52 180 48 WS_BORDER | WS_VSCROLL | WS_HSCROLL | WS_TABSTOP | LBS_NOINTEGRALHEIGHT
  control 4909 BUTTON "&Refresh" 198 52 50 14 WS_TABSTOP
  control -1 BUTTON "Dialog &templates" 6 110 248 92 BS_GROUPBOX
  control 4904 LISTBOX "" 12 122 180 74 LBS_NOTIFY | WS_BORDER | WS_VSCROLL | WS_TABSTOP
  control 4905 BUTTON "Pre&view" 198 122 50 14 WS_TABSTOP
  control 4906 BUTTON "&About..." 6 206 50 14 WS_TABSTOP
  control 4910 BUTTON "&Usage..." 60 206 50 14 WS_TABSTOP
  control 2 BUTTON "&Close" 204 206 50 14 BS_DEFPUSHBUTTON | WS_TABSTOP
end
)";

// The usage report of db as the usage page reads it: the JSON of `tarvelle
// report --json`, with the seats; a seats file that cannot be read is said
// in "seats_problem".
std::string UsageJson(CLicenseData& db) {
  ReportScope scope;
  SeatsTable seats;
  Status read = ReadSeats(static_cast<LPCSTR>(db.ProductDir), &seats);
  scope.seats = std::move(seats);
  const int32_t now = LibraryContext::Current().platform().clock->Now();
  nlohmann::json j = UsageReportToJson(BuildUsageReport(db, now, scope));
  if (!read.ok()) j["seats_problem"] = read.message();
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The most event lines the console keeps; older ones are dropped.
constexpr int kMostEventsShown = 500;

// Adds to the console's list, each as "<when>: <what>", the agents whose data
// could not be read and the failure of the database operation.
void ShowProblems(EventInbox& inbox, const char* when, const std::vector<std::string>& unread,
                  const Status& status) {
  for (const std::string& p : unread) inbox.AddProblem(std::string(when) + ": " + p);
  if (!status.ok()) inbox.AddProblem(std::string(when) + ": " + status.message());
}

class CConsoleDialog : public CDialog {
 public:
  CConsoleDialog(CLicenseData* db, std::string database, EventInbox* inbox, WebServer* server)
      : CDialog(kConsole), db_(db), database_(std::move(database)), inbox_(inbox), server_(server) {
    MapCommand(kPreview, [this] { OnPreview(); });
    MapCommand(kRefresh, [this] { OnRefresh(); });
    MapCommand(kUsage, [this] { server_->ShowUsage(); });
    MapCommand(kGlobalOptions, [this] {
      if (db_ != nullptr) db_->EditGlobal(m_hWnd);
    });
    MapCommand(kProducts, [this] {
      if (db_ == nullptr) return;
      db_->Edit(m_hWnd);
      PublishUsage();
    });
    MapCommand(kDictionary, [this] {
      if (db_ != nullptr) db_->EditSoftwareDictionary(m_hWnd);
    });
    MapCommand(kAbout, [] {
      AfxMessageBox(
          "Tarvelle administration in the browser.\n"
          "Products, global options and the software dictionary are edited here.",
          MB_OK | MB_ICONASTERISK);
    });
    MapMessage(kEventsArrived, [this](WPARAM, LPARAM) {
      ShowEvents();
      return LRESULT{0};
    });
  }
  ~CConsoleDialog() override { inbox_->Notify(nullptr, nullptr); }

 protected:
  BOOL OnInitDialog() override {
    CDialog::OnInitDialog();
    WindowSystem& ws = WindowSystem::Current();
    ws.SetToolTip(GetDlgItem(kProducts)->m_hWnd, "Add, change and delete the metered products");
    ws.SetToolTip(GetDlgItem(kGlobalOptions)->m_hWnd, "Not-used events and the user groups");
    ws.SetToolTip(GetDlgItem(kDictionary)->m_hWnd, "The known programs and their makers");
    ws.SetToolTip(GetDlgItem(kUsage)->m_hWnd, "Seats, peaks, last use and licences to reclaim");
    if (db_ == nullptr) {
      GetDlgItem(kUsage)->EnableWindow(FALSE);
      GetDlgItem(kRefresh)->EnableWindow(FALSE);
      GetDlgItem(kGlobalOptions)->EnableWindow(FALSE);
      GetDlgItem(kProducts)->EnableWindow(FALSE);
      GetDlgItem(kDictionary)->EnableWindow(FALSE);
    }
    SetDlgItemText(kDatabase, ("Main database: " + database_).c_str());
    auto* list = static_cast<CListBox*>(GetDlgItem(kTemplates));
    for (const auto& [id, t] : LibraryResources().dialogs) {
      std::string caption = t.caption.empty() ? std::string("(page)") : t.caption;
      int index = list->AddString((std::to_string(id) + "  " + caption).c_str());
      list->SetItemData(index, static_cast<DWORD_PTR>(id));
    }
    if (list->GetCount() > 0) list->SetCurSel(0);
    inbox_->Notify(&ws, m_hWnd);
    return TRUE;
  }
  BOOL OnCommand(WPARAM wparam, LPARAM lparam) override {
    if (LOWORD(static_cast<LPARAM>(wparam)) == kTemplates &&
        HIWORD(static_cast<LPARAM>(wparam)) == LBN_DBLCLK) {
      OnPreview();
      return TRUE;
    }
    return CDialog::OnCommand(wparam, lparam);
  }

 private:
  void ShowEvents() {
    std::vector<std::string> lines = inbox_->Take();
    auto* list = static_cast<CListBox*>(GetDlgItem(kEvents));
    if (list == nullptr) return;
    // Long lines scroll sideways: the extent grows to the longest so far.
    CFont* font = list->GetFont();
    const int ave_width = font != nullptr && !font->empty() ? font->metrics().ave_width : 6;
    for (const std::string& line : lines) {
      list->AddString(line.c_str());
      const int width = static_cast<int>(line.size()) * ave_width + 4;
      if (width > list->GetHorizontalExtent()) list->SetHorizontalExtent(width);
    }
    while (list->GetCount() > kMostEventsShown) list->DeleteString(0);
    if (list->GetCount() > 0) list->SetTopIndex(list->GetCount() - 1);
  }
  // Collects the agents' data again; the events it raises, the agents whose
  // data could not be read and a refresh that failed show in the list.
  void OnRefresh() {
    if (db_ == nullptr) return;
    WindowSystem& ws = WindowSystem::Current();
    ws.BeginWaitCursor();
    CollectionProblems problems;
    db_->Refresh();
    ShowProblems(*inbox_, "Refresh", problems.Take(), database::LastDatabaseStatus());
    PublishUsage();
    ws.EndWaitCursor();
  }
  // The usage page draws what the database holds now.
  void PublishUsage() {
    if (db_ != nullptr) server_->SetUsage(UsageJson(*db_));
  }
  // Shows the selected template as a plain dialog of the framework: its
  // controls work, but nothing is read or saved.
  void OnPreview() {
    auto* list = static_cast<CListBox*>(GetDlgItem(kTemplates));
    int sel = list->GetCurSel();
    if (sel < 0) return;
    CDialog preview(static_cast<UINT>(list->GetItemData(sel)), this);
    preview.DoModal();
  }

  CLicenseData* db_;
  std::string database_;
  EventInbox* inbox_;
  WebServer* server_;
};

// Where the page that forwards the desktop's browser is written: a folder
// of its own, private to this user.
std::string OpenerDirectory() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] == '/') return std::string(runtime) + "/tarvelle";
  return UserDataDirectory() + "/admin";
}

// The forwarding page lives until the page came to the server, or a minute
// at most (a browser that never came), or the end of the console.
constexpr auto kMostPageLife = std::chrono::seconds(60);

// Interrupted: every dialog still open is cancelled, the topmost first, as
// its Cancel button would. What is still open after a moment (a dialog that
// does not take Cancel) is abandoned: every modal loop ends.
void CancelEverything(WindowSystem& ws, const std::atomic<bool>& done) {
  const auto polite = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
  while (!done && std::chrono::steady_clock::now() < polite) {
    UiSnapshot state = ws.LastSnapshot();
    HWND top = nullptr;
    // A previewed property-page template is a modal window too.
    for (const WindowState& w : state.windows) {
      if (w.modal) top = w.hwnd;
    }
    if (top != nullptr) ws.PostMessage(top, WM_COMMAND, IDCANCEL, 0);
    UiSnapshot ignored;
    ws.WaitIdle(state.sequence, std::chrono::milliseconds(100), &ignored);
  }
  if (!done) {
    InputEvent abandon;
    abandon.kind = InputEvent::Kind::kAbandon;
    ws.Inject(std::move(abandon));
  }
}

void RunAdmin(const AdminOptions& options) {
  // Boxes that library code shows through the platform appear in the page
  // too when the console's UI thread shows them.
  Platform platform = LibraryContext::Current().platform();
  ModelMessageBoxes boxes(nullptr, platform.message_boxes);
  platform.message_boxes = &boxes;
  LibraryContext context(platform);
  ScopedLibraryContext use_context(&context);
  EventInbox inbox;
  if (platform.profile != nullptr) inbox.FollowLog(platform.profile->event_log);
  CLicenseData* db = nullptr;
  {
    CollectionProblems problems;
    db = CLicenseData::AddRef(nullptr);
    const Status loaded = database::LastDatabaseStatus();
    const std::vector<std::string> unread = problems.Take();
    // Told on standard error as well: the page may not be open yet.
    for (const std::string& p : unread) std::cerr << "tarvelle: " << p << "\n";
    if (!loaded.ok()) std::cerr << "tarvelle: " << loaded.message() << "\n";
    ShowProblems(inbox, "Load", unread, loaded);
  }
  std::string database = "not loaded";
  if (db != nullptr) {
    database = db->ProductDir.IsEmpty() ? std::string("no product directory")
                                        : std::string(static_cast<const char*>(db->ProductDir));
  }

  ResourceSet console;
  Status parsed = ParseResources(kConsoleResources, "console", &console);
  if (!parsed.ok()) throw std::runtime_error(parsed.ToString());
  // The states the UI thread uses exist before it runs.
  WindowSystem& ws = context.Get<WindowSystem>();
  ScopedResources use(&console);
  context.Get<FrameworkState>();

  WebServer server(&ws);
  Status s = server.Start(options.port);
  if (!s.ok()) {
    if (db != nullptr) db->Release();
    throw std::runtime_error(s.ToString());
  }
  if (db != nullptr) server.SetUsage(UsageJson(*db));
  // Watched from before the address is out, so that a Ctrl-C as soon as it
  // is shown still ends the console the orderly way.
  InterruptWatch watch;
  std::cout << server.address() << std::endl;
  ForwardingPage page;
  Status opened = Status::NotFound("no desktop");
  if (!options.no_open && !DesktopOpener().empty()) {
    const std::string dir = OpenerDirectory();
    opened = MakeHostDirectories(dir.substr(0, dir.rfind('/')));
    if (opened.ok()) opened = page.Write(dir, server.address());
    if (opened.ok()) opened = OpenInDesktop(page.path());
    if (!opened.ok()) {
      page.Remove();
      std::cerr << "Cannot open the browser: " << opened.ToString() << "\n";
    }
  }
  std::cerr << (opened.ok() ? "The console opens in the desktop's browser"
                            : "Open the address above in a browser")
            << "; Ctrl-C or closing the console ends.\n";

  std::atomic<bool> done{false};
  std::thread ui([&] {
    {
      UiThreadScope scope(&ws);
      CConsoleDialog dlg(db, database, &inbox, &server);
      dlg.DoModal();
    }
    done = true;
  });
  const auto page_until = std::chrono::steady_clock::now() + kMostPageLife;
  while (!done && !watch.interrupted()) {
    if (!page.path().empty() && (server.visited() || std::chrono::steady_clock::now() > page_until))
      page.Remove();
    watch.Wait(100);
  }
  page.Remove();
  CancelEverything(ws, done);
  ui.join();
  server.Stop();
  if (db != nullptr) db->Release();
}

}  // namespace

void AddAdminCommand(CLI::App& app) {
  auto options = std::make_shared<AdminOptions>();
  CLI::App* admin =
      app.add_subcommand("admin", "Serve the administration console to a browser on this computer");
  admin->add_option("--port", options->port, "Listen on PORT of 127.0.0.1 (default: any free port)")
      ->type_name("PORT")
      ->check(CLI::Range(0, 65535));
  admin->add_flag("--no-open", options->no_open, "Only print the address; do not open a browser");
  admin->callback([options] { RunAdmin(*options); });
}

}  // namespace tarvelle::tools
