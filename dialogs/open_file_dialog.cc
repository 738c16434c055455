#include "dialogs/open_file_dialog.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/library_context.h"
#include "platform/platform.h"
#include "ui/resources.h"

namespace tarvelle::dialogs {

using namespace platform;

namespace {

const char kOpenTemplate[] = R"(
dialog 5021
  caption "Open"
  size 280 134
  style WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME
  font 8 "MS Sans Serif"
  control -1   STATIC "File &Name:" 6 6 76 9 SS_LEFT
  control 1152 EDIT "" 6 16 90 12 WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL
  control 1120 LISTBOX "" 6 32 90 68 LBS_NOTIFY | LBS_SORT | WS_BORDER | WS_VSCROLL | WS_TABSTOP
  control -1   STATIC "&Directories:" 110 6 92 9 SS_LEFT
  control 1088 STATIC "" 110 18 92 9 SS_LEFT
  control 1121 LISTBOX "" 110 32 92 68 LBS_NOTIFY | LBS_SORT | WS_BORDER | WS_VSCROLL | WS_TABSTOP
  control -1   STATIC "List Files of &Type:" 6 104 90 9 SS_LEFT
  control 1136 COMBOBOX "" 6 114 90 36 CBS_DROPDOWNLIST | WS_BORDER | WS_VSCROLL | WS_TABSTOP
  control 1    BUTTON "OK" 208 6 50 14 BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP
  control 2    BUTTON "Cancel" 208 24 50 14 WS_TABSTOP
  control 1038 BUTTON "&Help" 208 46 50 14 WS_TABSTOP
  control 1040 BUTTON "&Read Only" 208 68 50 12 BS_AUTOCHECKBOX | WS_TABSTOP
end
)";

thread_local DWORD last_error = 0;

const ResourceSet& OpenTemplate() {
  static const ResourceSet set = [] {
    ResourceSet s;
    ParseResources(kOpenTemplate, "open dialog", &s);
    return s;
  }();
  return set;
}

FileSystem& Files() { return *LibraryContext::Current().platform().file_system; }

std::string Upper(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

std::string WithSlash(const std::string& dir) {
  return !dir.empty() && dir.back() == '\\' ? dir : dir + '\\';
}

bool IsRoot(const std::string& dir) { return dir.size() <= 3; }

std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && text[i] == ' ') ++i;
    size_t j = text.find(' ', i);
    if (j == std::string::npos) j = text.size();
    if (j > i) out.push_back(text.substr(i, j - i));
    i = j;
  }
  return out;
}

class OpenFileDialog : public CDialog {
 public:
  OpenFileDialog(OPENFILENAME* ofn, CWnd* parent)
      : CDialog(kOpenDialogTemplate, parent), ofn_(ofn) {
    for (const char* p = ofn->lpstrFilter; p != nullptr && *p != '\0';) {
      std::string text = p;
      p += text.size() + 1;
      std::string pattern = p;
      p += pattern.size() + 1;
      filters_.emplace_back(text, pattern.empty() ? "*.*" : pattern);
    }
    if (filters_.empty()) filters_.emplace_back("All Files (*.*)", "*.*");
    filter_ = std::clamp<int>(static_cast<int>(ofn->nFilterIndex) - 1, 0,
                              static_cast<int>(filters_.size()) - 1);
    const MachineProfile* profile = LibraryContext::Current().platform().profile;
    dir_ = ofn->lpstrInitialDir != nullptr && *ofn->lpstrInitialDir != '\0'
               ? ofn->lpstrInitialDir
               : (profile != nullptr ? profile->current_directory : std::string("C:\\"));
    dir_ = Upper(dir_);
    if (dir_.size() > 3 && dir_.back() == '\\') dir_.pop_back();
    MapNotify(kOpenFiles, LBN_SELCHANGE, [this] { FilesChosen(); });
    MapNotify(kOpenFiles, LBN_DBLCLK, [this] { OnOK(); });
    MapNotify(kOpenDirectories, LBN_DBLCLK, [this] { DirectoryChosen(); });
    MapNotify(kOpenTypes, CBN_SELCHANGE, [this] {
      filter_ = static_cast<int>(SendDlgItemMessage(kOpenTypes, CB_GETCURSEL));
      Fill();
    });
  }

  std::string result;  // what goes back to the caller on OK

 protected:
  BOOL OnInitDialog() override {
    CDialog::OnInitDialog();
    if (ofn_->lpstrTitle != nullptr) SetWindowText(ofn_->lpstrTitle);
    if (ofn_->Flags & OFN_ALLOWMULTISELECT) GetDlgItem(kOpenFiles)->ModifyStyle(0, LBS_EXTENDEDSEL);
    if (ofn_->Flags & OFN_HIDEREADONLY) GetDlgItem(kOpenReadOnly)->ShowWindow(SW_HIDE);
    if (!(ofn_->Flags & (OFN_SHOWHELP | OFN_ENABLEHOOK)))
      GetDlgItem(kOpenHelp)->ShowWindow(SW_HIDE);
    for (const auto& f : filters_)
      SendDlgItemMessage(kOpenTypes, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(f.first.c_str()));
    SendDlgItemMessage(kOpenTypes, CB_SETCURSEL, static_cast<WPARAM>(filter_));
    if (ofn_->lpstrFile != nullptr && ofn_->nMaxFile > 0) {
      SetDlgItemText(
          kOpenFileName,
          std::string(ofn_->lpstrFile, strnlen(ofn_->lpstrFile, ofn_->nMaxFile)).c_str());
    }
    Fill();
    Hook(WM_INITDIALOG, 0, 0);
    return TRUE;
  }

  BOOL OnCommand(WPARAM wparam, LPARAM lparam) override {
    if (Hook(WM_COMMAND, LOWORD(static_cast<LPARAM>(wparam)), static_cast<LONG>(lparam)) != 0)
      return TRUE;
    return CDialog::OnCommand(wparam, lparam);
  }

  void OnOK() override {
    std::string text;
    GetDlgItemText(kOpenFileName, text);
    std::vector<std::string> names = Words(text);
    if (!(ofn_->Flags & OFN_ALLOWMULTISELECT) && names.size() > 1) names = {text};
    if (names.empty()) return;
    if (names.size() == 1) {
      const std::string& name = names[0];
      if (name.find_first_of("*?") != std::string::npos) {  // a new filter
        pattern_ = Upper(name);
        Fill();
        return;
      }
      FileStatus st;
      std::string path = FullPath(name);
      if (Files().GetStatus(path, &st).ok() && (st.attributes & kAttrDirectory)) {
        ChangeTo(path);
        SetDlgItemText(kOpenFileName, "");
        return;
      }
    }
    std::vector<std::string> paths;
    for (const std::string& name : names) {
      std::string path = FullPath(name);
      FileStatus st;
      if ((ofn_->Flags & OFN_FILEMUSTEXIST) && !Files().GetStatus(path, &st).ok()) {
        MessageBeep(kStandardBeep);
        MessageBox(
            (path + "\nFile not found.\nPlease verify the correct filename was given.").c_str(),
            ofn_->lpstrTitle != nullptr ? ofn_->lpstrTitle : "Open", MB_OK | MB_ICONEXCLAMATION);
        GotoDlgCtrl(GetDlgItem(kOpenFileName));
        return;
      }
      paths.push_back(path);
    }
    if (paths.size() == 1) {
      result = paths[0];
    } else {
      result = dir_;
      for (const std::string& name : names) result += " " + Upper(name);
    }
    ofn_->nFilterIndex = static_cast<DWORD>(filter_ + 1);
    EndDialog(IDOK);
  }

 private:
  UINT Hook(UINT msg, WORD wparam, LONG lparam) {
    if (!(ofn_->Flags & OFN_ENABLEHOOK) || ofn_->lpfnHook == nullptr) return 0;
    return ofn_->lpfnHook(m_hWnd, msg, wparam, lparam);
  }

  std::string FullPath(const std::string& name) const {
    std::string n = Upper(name);
    if (n.size() >= 2 && (n[1] == ':' || (n[0] == '\\' && n[1] == '\\'))) return n;
    if (!n.empty() && n[0] == '\\') return dir_.substr(0, 2) + n;
    return WithSlash(dir_) + n;
  }

  void ChangeTo(const std::string& path) {
    std::string p = Upper(path);
    if (p.size() > 3 && p.back() == '\\') p.pop_back();
    dir_ = p;
    Fill();
  }

  // Fills the lists from the current directory and filter.
  void Fill() {
    SetDlgItemText(kOpenDirectory, dir_.c_str());
    CWnd* files = GetDlgItem(kOpenFiles);
    CWnd* dirs = GetDlgItem(kOpenDirectories);
    files->SendMessage(LB_RESETCONTENT);
    dirs->SendMessage(LB_RESETCONTENT);
    std::string pattern =
        pattern_.empty() ? filters_[static_cast<size_t>(filter_)].second : pattern_;
    // Several patterns are separated by semicolons.
    std::replace(pattern.begin(), pattern.end(), ';', ' ');
    for (const std::string& part : Words(Upper(pattern))) {
      std::vector<DirEntry> entries;
      if (!Files().List(WithSlash(dir_) + part, 0, &entries).ok()) continue;
      for (const DirEntry& e : entries) {
        if (files->SendMessage(LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                               reinterpret_cast<LPARAM>(e.name.c_str())) == LB_ERR) {
          files->SendMessage(LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(e.name.c_str()));
        }
      }
    }
    if (!IsRoot(dir_)) dirs->SendMessage(LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("[..]"));
    std::vector<DirEntry> entries;
    if (Files().List(WithSlash(dir_) + "*.*", kAttrDirectory, &entries).ok()) {
      for (const DirEntry& e : entries) {
        if (!(e.attributes & kAttrDirectory)) continue;
        std::string shown = "[" + e.name + "]";
        dirs->SendMessage(LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(shown.c_str()));
      }
    }
  }

  void FilesChosen() {
    CWnd* files = GetDlgItem(kOpenFiles);
    std::string text;
    const int count = static_cast<int>(files->SendMessage(LB_GETCOUNT));
    for (int i = 0; i < count; ++i) {
      if (files->SendMessage(LB_GETSEL, static_cast<WPARAM>(i)) <= 0) continue;
      std::vector<char> buf(
          static_cast<size_t>(files->SendMessage(LB_GETTEXTLEN, static_cast<WPARAM>(i))) + 1);
      files->SendMessage(LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(buf.data()));
      if (!text.empty()) text += ' ';
      text += buf.data();
      if (!(ofn_->Flags & OFN_ALLOWMULTISELECT)) break;
    }
    SetDlgItemText(kOpenFileName, text.c_str());
  }

  void DirectoryChosen() {
    CWnd* dirs = GetDlgItem(kOpenDirectories);
    int i = static_cast<int>(dirs->SendMessage(LB_GETCURSEL));
    if (i < 0) return;
    std::vector<char> buf(
        static_cast<size_t>(dirs->SendMessage(LB_GETTEXTLEN, static_cast<WPARAM>(i))) + 1);
    dirs->SendMessage(LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(buf.data()));
    std::string name(buf.data());
    if (name.size() < 3) return;
    name = name.substr(1, name.size() - 2);
    if (name == "..") {
      size_t cut = dir_.rfind('\\');
      ChangeTo(cut <= 2 ? dir_.substr(0, 3) : dir_.substr(0, cut));
    } else {
      ChangeTo(WithSlash(dir_) + name);
    }
  }

  OPENFILENAME* ofn_;
  std::vector<std::pair<std::string, std::string>> filters_;  // text, patterns
  int filter_ = 0;
  std::string pattern_;  // typed in the name field; empty: the filter's
  std::string dir_;      // the current directory, without a final backslash but at the root
};

}  // namespace

BOOL GetOpenFileName(OPENFILENAME* ofn) {
  last_error = 0;
  ScopedResources use(&OpenTemplate());
  CWnd* owner = ofn->hwndOwner != nullptr ? CWnd::FromHandle(ofn->hwndOwner) : nullptr;
  OpenFileDialog dlg(ofn, owner);
  if (dlg.DoModal() != IDOK) return FALSE;
  const size_t need = dlg.result.size() + 1;
  if (ofn->lpstrFile == nullptr || need > ofn->nMaxFile) {
    last_error = FNERR_BUFFERTOOSMALL;
    if (ofn->lpstrFile != nullptr && ofn->nMaxFile >= 2) {
      const WORD size = static_cast<WORD>(std::min<size_t>(need, 0xFFFF));
      ofn->lpstrFile[0] = static_cast<char>(size & 0xFF);
      ofn->lpstrFile[1] = static_cast<char>(size >> 8);
    }
    return FALSE;
  }
  std::memcpy(ofn->lpstrFile, dlg.result.c_str(), need);
  return TRUE;
}

DWORD CommDlgExtendedError() { return last_error; }

}  // namespace tarvelle::dialogs
