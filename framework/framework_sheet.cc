#include "framework/framework_sheet.h"

#include <algorithm>

#include "framework/framework_app.h"
#include "ui/resources.h"
#include "ui/window_system.h"

namespace tarvelle::platform {
namespace {

constexpr int kMargin = 7;
constexpr int kTabHeight = 20;  // as the tab control draws its tabs
constexpr int kInner = 4;
constexpr int kButtonWidth = 75;  // 50 by 14 dialog units in the dialog font
constexpr int kButtonHeight = 23;
constexpr int kButtonGap = 6;

const DialogTemplate* TemplateOf(UINT id) {
  return LibraryContext::Current().Get<ResourceLookup>().FindDialog(static_cast<int>(id));
}

}  // namespace

// --- CPropertyPage

CPropertyPage::CPropertyPage(UINT template_id, UINT caption_id)
    : CDialog(template_id, nullptr), caption_id_(caption_id) {}

CPropertyPage::~CPropertyPage() {
  if (sheet_ != nullptr) sheet_->ForgetPage(this);
}

BOOL CPropertyPage::OnSetActive() { return TRUE; }
BOOL CPropertyPage::OnKillActive() { return UpdateData(TRUE); }
void CPropertyPage::OnOK() {}
void CPropertyPage::OnCancel() {}

BOOL CPropertyPage::OnApply() {
  OnOK();
  return TRUE;
}

void CPropertyPage::SetModified(BOOL changed) {
  modified_ = changed != FALSE;
  if (sheet_ != nullptr && modified_) sheet_->Modified();
}

std::string CPropertyPage::GetCaption() const {
  std::string caption;
  if (caption_id_ != 0 && AfxLoadString(caption_id_, caption)) return caption;
  const DialogTemplate* t = TemplateOf(template_id_);
  return t != nullptr ? t->caption : std::string();
}

// --- CPropertySheet

CPropertySheet::CPropertySheet(UINT caption_id, CWnd* parent, UINT select_page)
    : m_pParentWnd(parent), initial_(static_cast<int>(select_page)) {
  AfxLoadString(caption_id, caption_);
}

CPropertySheet::CPropertySheet(const char* caption, CWnd* parent, UINT select_page)
    : m_pParentWnd(parent),
      caption_(caption != nullptr ? caption : ""),
      initial_(static_cast<int>(select_page)) {}

CPropertySheet::~CPropertySheet() {
  for (CPropertyPage* p : pages_) p->sheet_ = nullptr;
}

void CPropertySheet::AddPage(CPropertyPage* page) {
  if (page == nullptr) return;
  page->sheet_ = this;
  pages_.push_back(page);
  if (m_hWnd != nullptr) {
    std::string caption = page->GetCaption();
    ws().SendMessage(ws().GetDlgItem(m_hWnd, kIdTabControl), TCM_INSERTITEM, pages_.size() - 1,
                     reinterpret_cast<LPARAM>(caption.c_str()));
  }
}

void CPropertySheet::ForgetPage(CPropertyPage* page) {
  auto it = std::find(pages_.begin(), pages_.end(), page);
  if (it == pages_.end()) return;
  int index = static_cast<int>(it - pages_.begin());
  pages_.erase(it);
  if (active_ == index)
    active_ = -1;
  else if (active_ > index)
    --active_;
}

CPropertyPage* CPropertySheet::GetPage(int index) const {
  return index >= 0 && index < GetPageCount() ? pages_[static_cast<size_t>(index)] : nullptr;
}

CPropertyPage* CPropertySheet::GetActivePage() const { return GetPage(active_); }

int CPropertySheet::GetPageIndex(CPropertyPage* page) const {
  auto it = std::find(pages_.begin(), pages_.end(), page);
  return it == pages_.end() ? -1 : static_cast<int>(it - pages_.begin());
}

CWnd* CPropertySheet::GetTabControl() const { return GetDlgItem(kIdTabControl); }

BOOL CPropertySheet::SetActivePage(CPropertyPage* page) {
  return SetActivePage(GetPageIndex(page));
}

BOOL CPropertySheet::SetActivePage(int index) {
  if (index < 0 || index >= GetPageCount()) return FALSE;
  if (m_hWnd == nullptr) {
    initial_ = index;
    return TRUE;
  }
  if (index == active_) return TRUE;
  WindowSystem& system = ws();
  HWND tab = system.GetDlgItem(m_hWnd, kIdTabControl);
  if (CPropertyPage* current = GetActivePage()) {
    if (!current->OnKillActive()) {
      system.SendMessage(tab, TCM_SETCURSEL, static_cast<WPARAM>(active_));
      return FALSE;
    }
    system.ShowWindow(current->m_hWnd, SW_HIDE);
  }
  CPropertyPage* page = pages_[static_cast<size_t>(index)];
  if (page->m_hWnd == nullptr) {
    const DialogTemplate* t = TemplateOf(page->template_id_);
    if (t == nullptr) return FALSE;
    DialogTemplate child = *t;
    child.style = (child.style & ~(WS_POPUP | WS_CAPTION | WS_VISIBLE | DS_MODALFRAME)) | WS_CHILD;
    child.x = child.y = 0;
    HWND h = system.CreateDialogFromTemplate(child, m_hWnd, page);
    if (h == nullptr) return FALSE;
    system.MoveWindow(h, page_rect_);
    // Tab order: the tabs, the page, then the buttons.
    Window* sheet = system.Find(m_hWnd);
    Window* pw = system.Find(h);
    auto& kids = sheet->children;
    kids.erase(std::remove(kids.begin(), kids.end(), pw), kids.end());
    auto after =
        std::find_if(kids.begin(), kids.end(), [](Window* c) { return c->id == kIdTabControl; });
    kids.insert(after == kids.end() ? kids.begin() : after + 1, pw);
  }
  active_ = index;
  system.SendMessage(tab, TCM_SETCURSEL, static_cast<WPARAM>(index));
  page->OnSetActive();
  system.ShowWindow(page->m_hWnd, SW_SHOW);
  return TRUE;
}

int CPropertySheet::OnCreate(LPCREATESTRUCT) {
  WindowSystem& system = ws();
  Window* w = system.Find(m_hWnd);
  if (w == nullptr || pages_.empty()) return -1;
  w->dialog.sheet = true;
  w->dialog.font = std::make_unique<CFont>();
  w->dialog.font->CreatePointFont(80, "MS Sans Serif");
  w->font = w->dialog.font.get();
  int pw = 0, ph = 0;
  for (CPropertyPage* p : pages_) {
    const DialogTemplate* t = TemplateOf(p->template_id_);
    if (t == nullptr) return -1;
    CFont f;
    f.CreatePointFont(t->font_points * 10, t->font_face.c_str());
    pw = std::max(pw, (t->cx * f.metrics().ave_width + 2) / 4);
    ph = std::max(ph, (t->cy * f.metrics().height + 4) / 8);
  }
  const int buttons_w = 4 * kButtonWidth + 3 * kButtonGap;
  int client_w = std::max(pw + 2 * kInner + 2 * kMargin, buttons_w + 2 * kMargin);
  CRect tab(kMargin, kMargin, client_w - kMargin, kMargin + kTabHeight + ph + 2 * kInner);
  page_rect_ = CRect(tab.left + kInner, tab.top + kTabHeight + kInner, tab.left + kInner + pw,
                     tab.top + kTabHeight + kInner + ph);
  int by = tab.bottom + kMargin;
  int client_h = by + kButtonHeight + kMargin;
  CRect r(w->rect);
  system.MoveWindow(m_hWnd, CRect(r.left, r.top, r.left + client_w + 2 * kFrameBorder,
                                  r.top + client_h + 2 * kFrameBorder + kCaptionHeight));

  WindowParams tp;
  tp.cls = WindowClass::kTabControl;
  tp.style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_GROUP;
  tp.rect = tab;
  tp.parent = m_hWnd;
  tp.id = kIdTabControl;
  tp.font = w->font;
  HWND tabs = system.CreateWindowEx(tp);
  if (tabs == nullptr) return -1;
  for (size_t i = 0; i < pages_.size(); ++i) {
    std::string caption = pages_[i]->GetCaption();
    system.SendMessage(tabs, TCM_INSERTITEM, i, reinterpret_cast<LPARAM>(caption.c_str()));
  }
  struct Button {
    int id;
    const char* text;
  };
  const Button buttons[] = {
      {IDOK, "OK"}, {IDCANCEL, "Cancel"}, {kIdApplyNow, "&Apply Now"}, {kIdHelp, "&Help"}};
  int x = client_w - kMargin - buttons_w;
  for (const Button& b : buttons) {
    WindowParams bp;
    bp.cls = WindowClass::kButton;
    bp.text = b.text;
    bp.style = WS_CHILD | WS_VISIBLE | WS_TABSTOP |
               (b.id == IDOK ? BS_DEFPUSHBUTTON | WS_GROUP : BS_PUSHBUTTON) |
               (b.id == kIdApplyNow ? WS_DISABLED : 0);
    bp.rect = CRect(x, by, x + kButtonWidth, by + kButtonHeight);
    bp.parent = m_hWnd;
    bp.id = b.id;
    bp.font = system.Find(m_hWnd)->font;
    if (system.CreateWindowEx(bp) == nullptr) return -1;
    x += kButtonWidth + kButtonGap;
  }
  system.Find(m_hWnd)->dialog.def_id = IDOK;
  int first = initial_ >= 0 && initial_ < GetPageCount() ? initial_ : 0;
  if (!SetActivePage(first)) return -1;
  return 0;
}

int CPropertySheet::DoModal() {
  if (m_hWnd != nullptr) return -1;
  active_ = -1;
  int result = RunModal(ModalOwner(m_pParentWnd), [&](HWND owner) -> HWND {
    WindowSystem& system = WindowSystem::Current();
    WindowParams p;
    p.cls = WindowClass::kDialog;
    p.text = caption_;
    p.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
    p.rect = CRect(0, 0, 100, 100);
    p.parent = owner;
    p.object = this;
    HWND h = system.CreateWindowEx(p);
    if (h == nullptr) return nullptr;
    system.CenterWindow(h, owner);
    return h;
  });
  active_ = -1;
  return result;
}

void CPropertySheet::EndDialog(int result) { ws().EndDialog(m_hWnd, result); }

void CPropertySheet::Modified() { ws().EnableWindow(ws().GetDlgItem(m_hWnd, kIdApplyNow), true); }

void CPropertySheet::OnOK() {
  CPropertyPage* current = GetActivePage();
  if (current != nullptr && !current->OnKillActive()) return;
  for (CPropertyPage* p : pages_) {
    if (p->m_hWnd != nullptr) p->OnOK();
  }
  EndDialog(IDOK);
}

void CPropertySheet::OnCancel() {
  for (CPropertyPage* p : pages_) {
    if (p->m_hWnd != nullptr) p->OnCancel();
  }
  EndDialog(IDCANCEL);
}

void CPropertySheet::OnApply() {
  CPropertyPage* current = GetActivePage();
  if (current != nullptr && !current->OnKillActive()) return;
  for (CPropertyPage* p : pages_) {
    if (p->m_hWnd != nullptr && p->modified_) {
      p->OnApply();
      p->modified_ = false;
    }
  }
  ws().EnableWindow(ws().GetDlgItem(m_hWnd, kIdApplyNow), false);
}

void CPropertySheet::OnHelp() {
  if (CPropertyPage* page = GetActivePage()) page->OnHelp();
}

BOOL CPropertySheet::OnCommand(WPARAM wparam, LPARAM lparam) {
  if (CWnd::OnCommand(wparam, lparam)) return TRUE;
  if (HIWORD(static_cast<LPARAM>(wparam)) != BN_CLICKED) return FALSE;
  switch (static_cast<int>(LOWORD(static_cast<LPARAM>(wparam)))) {
    case IDOK:
      OnOK();
      return TRUE;
    case IDCANCEL:
      OnCancel();
      return TRUE;
    case kIdApplyNow:
      OnApply();
      return TRUE;
    default:
      return FALSE;
  }
}

BOOL CPropertySheet::OnNotify(WPARAM, LPARAM lparam, LRESULT* result) {
  auto* hdr = reinterpret_cast<NMHDR*>(lparam);
  if (hdr == nullptr || hdr->idFrom != static_cast<UINT>(kIdTabControl)) return FALSE;
  *result = 0;
  if (hdr->code == TCN_SELCHANGE) {
    int index = static_cast<int>(ws().SendMessage(hdr->hwndFrom, TCM_GETCURSEL));
    SetActivePage(index);
  }
  return TRUE;
}

}  // namespace tarvelle::platform
