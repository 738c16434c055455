// Opens an address in the desktop's browser for the command-line tool.
//
// The address may carry a secret (the console's token), so it is not put on
// the opener's command line, which every local user can read: it goes into
// a page readable only by this user that forwards the browser to it, and the
// opener is given that page's path. The page lives in a folder of its own
// that nobody else may enter, and is removed as soon as the browser has read
// it (the caller knows when) and when the caller ends.
//
//   ForwardingPage page;
//   Status s = page.Write(dir, server.address());
//   if (s.ok()) s = OpenInDesktop(page.path());
//   ...once the browser came:  page.Remove();
#ifndef TARVELLE_TOOLS_DESKTOP_OPENER_H_
#define TARVELLE_TOOLS_DESKTOP_OPENER_H_

#include <string>

#include "platform/status.h"

namespace tarvelle::platform {

// The desktop's opener ("xdg-open" on PATH) when a display is there ($DISPLAY
// or $WAYLAND_DISPLAY); "" when there is none.
std::string DesktopOpener();

// Opens directory without following a link and checks what it opened: a
// directory owned by this user with no access for group or others. Creates
// it (mode 0700) when missing; its parent must exist. *fd: the open folder.
Status OpenPrivateDirectory(const std::string& directory, int* fd);

// The forwarding page, a file of mode 0600 in a private folder. Removed by
// Remove() or when destroyed.
class ForwardingPage {
 public:
  ForwardingPage() = default;
  ForwardingPage(const ForwardingPage&) = delete;
  ForwardingPage& operator=(const ForwardingPage&) = delete;
  ~ForwardingPage();

  // Writes the page that forwards to address into directory (see
  // OpenPrivateDirectory); refused when the folder is not private. Pages
  // that runs which were killed left there are removed.
  Status Write(const std::string& directory, const std::string& address);
  // Removes the page (through the folder opened when it was written, so a
  // folder put in its place meanwhile is not touched).
  void Remove();
  // The page's path while it exists, else "".
  const std::string& path() const { return path_; }

 private:
  int dir_fd_ = -1;
  std::string name_;
  std::string path_;
};

// Starts the desktop's opener on file://page without waiting for it.
Status OpenInDesktop(const std::string& page);

// The forwarding page's text (exposed for tests).
std::string ForwardingPageText(const std::string& address);

}  // namespace tarvelle::platform

#endif  // TARVELLE_TOOLS_DESKTOP_OPENER_H_
