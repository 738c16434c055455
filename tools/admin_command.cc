#include "tools/admin_command.h"

#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include <tarvelle/tarvelle.h>

#include "platform/framework.h"
#include "platform/interrupt.h"
#include "platform/library_context.h"
#include "platform/resources.h"
#include "platform/web_server.h"
#include "platform/window_system.h"

namespace tarvelle::tools {
namespace {

using namespace platform;

struct AdminOptions {
  int port = 0;  // 0: an ephemeral port
};

// The console's template. The editors of products, global options and the
// software dictionary have no dialog code yet: their buttons are disabled,
// and the console previews the library's templates instead.
constexpr int kConsole = 4900;
constexpr int kProducts = 4901;
constexpr int kGlobalOptions = 4902;
constexpr int kDictionary = 4903;
constexpr int kTemplates = 4904;
constexpr int kPreview = 4905;
constexpr int kAbout = 4906;
constexpr int kDatabase = 4907;
constexpr char kConsoleResources[] = R"(
dialog 4900
  caption "Tarvelle administration"
  size 260 170
  style WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE
  control 4907 STATIC "" 6 6 248 8 SS_LEFT
  control 4901 BUTTON "&Products..." 6 20 76 14 WS_TABSTOP
  control 4902 BUTTON "&Global options..." 92 20 76 14 WS_TABSTOP
  control 4903 BUTTON "&Software dictionary..." 178 20 76 14 WS_TABSTOP
  control -1 BUTTON "Dialog templates" 6 40 248 104 BS_GROUPBOX
  control 4904 LISTBOX "" 12 52 180 86 LBS_NOTIFY | WS_BORDER | WS_VSCROLL | WS_TABSTOP
  control 4905 BUTTON "Pre&view" 198 52 50 14 WS_TABSTOP
  control 4906 BUTTON "&About..." 6 150 50 14 WS_TABSTOP
  control 2 BUTTON "&Close" 204 150 50 14 BS_DEFPUSHBUTTON | WS_TABSTOP
end
)";

class CConsoleDialog : public CDialog {
 public:
  explicit CConsoleDialog(std::string database) : CDialog(kConsole), database_(std::move(database)) {
    MapCommand(kPreview, [this] { OnPreview(); });
    MapCommand(kAbout, [] {
      AfxMessageBox("Tarvelle administration in the browser.\n"
                    "The product, global option and dictionary editors are not available yet.",
                    MB_OK | MB_ICONASTERISK);
    });
  }

 protected:
  BOOL OnInitDialog() override {
    CDialog::OnInitDialog();
    // No dialog code opens these editors yet.
    for (int id : {kProducts, kGlobalOptions, kDictionary}) GetDlgItem(id)->EnableWindow(FALSE);
    SetDlgItemText(kDatabase, ("Main database: " + database_).c_str());
    auto* list = static_cast<CListBox*>(GetDlgItem(kTemplates));
    for (const auto& [id, t] : LibraryResources().dialogs) {
      std::string caption = t.caption.empty() ? std::string("(page)") : t.caption;
      int index = list->AddString((std::to_string(id) + "  " + caption).c_str());
      list->SetItemData(index, static_cast<DWORD_PTR>(id));
    }
    if (list->GetCount() > 0) list->SetCurSel(0);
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
  // Shows the selected template as a plain dialog of the framework: its
  // controls work, but nothing is read or saved.
  void OnPreview() {
    auto* list = static_cast<CListBox*>(GetDlgItem(kTemplates));
    int sel = list->GetCurSel();
    if (sel < 0) return;
    CDialog preview(static_cast<UINT>(list->GetItemData(sel)), this);
    preview.DoModal();
  }

  std::string database_;
};

void RunAdmin(const AdminOptions& options) {
  LibraryContext& context = LibraryContext::Current();
  CLicenseData* db = CLicenseData::AddRef(nullptr);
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
  std::cout << server.address() << std::endl;
  std::cerr << "Open the address above in a browser; Ctrl-C or closing the console ends.\n";

  InterruptWatch watch;
  std::atomic<bool> done{false};
  std::thread ui([&] {
    {
      UiThreadScope scope(&ws);
      CConsoleDialog dlg(database);
      dlg.DoModal();
    }
    done = true;
  });
  while (!done && !watch.interrupted()) watch.Wait(200);
  // Interrupted: every dialog still open is cancelled, the topmost first,
  // as its Cancel button would.
  for (int round = 0; round < 100 && !done; ++round) {
    UiSnapshot state = ws.LastSnapshot();
    HWND top = nullptr;
    for (const WindowState& w : state.windows) {
      if (w.modal && w.kind != WindowKind::kPage) top = w.hwnd;
    }
    if (top != nullptr) ws.PostMessage(top, WM_COMMAND, IDCANCEL, 0);
    UiSnapshot ignored;
    ws.WaitIdle(state.sequence, std::chrono::milliseconds(200), &ignored);
  }
  ui.join();
  server.Stop();
  if (db != nullptr) db->Release();
}

}  // namespace

void AddAdminCommand(CLI::App& app) {
  auto options = std::make_shared<AdminOptions>();
  CLI::App* admin = app.add_subcommand(
      "admin", "Serve the administration console to a browser on this computer");
  admin->add_option("--port", options->port, "Listen on PORT of 127.0.0.1 (default: any free port)")
      ->type_name("PORT")
      ->check(CLI::Range(0, 65535));
  admin->callback([options] { RunAdmin(*options); });
}

}  // namespace tarvelle::tools
