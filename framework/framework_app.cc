#include "framework/framework_app.h"

#include <algorithm>
#include <cstring>

#include "ui/resources.h"
#include "ui/window_system.h"

namespace tarvelle::platform {
namespace {

constexpr const char* kDefaultAppName = "Tarvelle";

void Replace(std::string& s, const char* marker, const char* with) {
  size_t at = s.find(marker);
  if (at != std::string::npos) s.replace(at, std::strlen(marker), with != nullptr ? with : "");
}

HWND DefaultOwner() {
  WindowSystem& ws = WindowSystem::Current();
  HWND active = ws.GetActiveWindow();
  if (active != nullptr) return active;
  CWnd* main = AfxGetMainWnd();
  return main != nullptr ? main->m_hWnd : nullptr;
}

}  // namespace

CWinApp::CWinApp(const char* app_name) {
  SetAppName(app_name != nullptr ? app_name : kDefaultAppName);
  SetHelpFilePath("");
  LibraryContext::Current().Get<FrameworkState>().apps.push_back(this);
  registered_ = true;
}

CWinApp::CWinApp(Unregistered) {
  SetAppName(kDefaultAppName);
  SetHelpFilePath("");
}

CWinApp::~CWinApp() {
  if (!registered_) return;
  auto& apps = LibraryContext::Current().Get<FrameworkState>().apps;
  apps.erase(std::remove(apps.begin(), apps.end(), this), apps.end());
}

void CWinApp::SetAppName(const std::string& name) {
  app_name_ = name;
  m_pszAppName = app_name_.c_str();
}

void CWinApp::SetHelpFilePath(const std::string& path) {
  help_path_ = path;
  m_pszHelpFilePath = help_path_.c_str();
}

void CWinApp::WinHelp(DWORD data, UINT command) {
  platform::WinHelp(m_pMainWnd != nullptr ? m_pMainWnd->m_hWnd : nullptr, m_pszHelpFilePath,
                    command, data);
}

void CWinApp::SetDialogBkColor(COLORREF back, COLORREF text) {
  WindowSystem::Current().SetDialogColors(back, text);
}

void CWinApp::BeginWaitCursor() { WindowSystem::Current().BeginWaitCursor(); }
void CWinApp::EndWaitCursor() { WindowSystem::Current().EndWaitCursor(); }

CWinApp* AfxGetApp() {
  FrameworkState& state = LibraryContext::Current().Get<FrameworkState>();
  if (!state.apps.empty()) return state.apps.back();
  if (!state.fallback) state.fallback.reset(new CWinApp(CWinApp::Unregistered{}));
  return state.fallback.get();
}

CWnd* AfxGetMainWnd() { return AfxGetApp()->m_pMainWnd; }

int AfxMessageBox(const char* text, UINT type, UINT) {
  return WindowSystem::Current().MessageBox(DefaultOwner(), text != nullptr ? text : "",
                                            AfxGetApp()->m_pszAppName, type);
}

int AfxMessageBox(UINT id, UINT type, UINT help_id) {
  std::string text;
  if (!AfxLoadString(id, text)) text = std::to_string(id);
  return AfxMessageBox(text.c_str(), type, help_id == static_cast<UINT>(-1) ? id : help_id);
}

int MessageBox(HWND owner, const char* text, const char* caption, UINT type) {
  return WindowSystem::Current().MessageBox(
      owner, text != nullptr ? text : "", caption != nullptr ? caption : AfxGetApp()->m_pszAppName,
      type);
}

BOOL AfxLoadString(UINT id, std::string& out) {
  const std::string* s = LibraryContext::Current().Get<ResourceLookup>().FindString(id);
  out = s != nullptr ? *s : std::string();
  return s != nullptr;
}

int AfxLoadString(UINT id, char* buffer, UINT size) {
  if (buffer == nullptr || size == 0) return 0;
  std::string s;
  AfxLoadString(id, s);
  size_t n = std::min<size_t>(s.size(), size - 1);
  std::memcpy(buffer, s.data(), n);
  buffer[n] = '\0';
  return static_cast<int>(n);
}

void AfxFormatString1(std::string& out, UINT id, const char* s1) {
  AfxLoadString(id, out);
  Replace(out, "%1", s1);
}

void AfxFormatString2(std::string& out, UINT id, const char* s1, const char* s2) {
  AfxLoadString(id, out);
  Replace(out, "%1", s1);
  Replace(out, "%2", s2);
}

void MessageBeep(UINT type) { WindowSystem::Current().Beep(type); }

BOOL WinHelp(HWND, const char* file, UINT command, DWORD data) {
  WindowSystem::Current().RecordHelp(file != nullptr ? file : "", command, data);
  return TRUE;
}

CWaitCursor::CWaitCursor() { WindowSystem::Current().BeginWaitCursor(); }
CWaitCursor::~CWaitCursor() { WindowSystem::Current().EndWaitCursor(); }

}  // namespace tarvelle::platform
