// Opens an address in the desktop's browser for the command-line tool.
//
// The address may carry a secret (the console's token), so it is not put on
// the opener's command line, which every local user can read: it goes into
// a page readable only by this user that forwards the browser to it, and the
// opener is given that page's path.
//
//   if (!OpenInDesktop(server.address(), dir)) Tell("open it yourself");
#ifndef TARVELLE_TOOLS_DESKTOP_OPENER_H_
#define TARVELLE_TOOLS_DESKTOP_OPENER_H_

#include <string>

namespace tarvelle::platform {

// The desktop's opener ("xdg-open" on PATH) when a display is there ($DISPLAY
// or $WAYLAND_DISPLAY); "" when there is none.
std::string DesktopOpener();

// Writes the forwarding page into directory (created with mode 0700 when
// missing; the page with mode 0600) and starts the opener on it without
// waiting for it. False when there is no opener or the page cannot be
// written.
bool OpenInDesktop(const std::string& address, const std::string& directory);

// The forwarding page's text (exposed for tests).
std::string ForwardingPage(const std::string& address);

}  // namespace tarvelle::platform

#endif  // TARVELLE_TOOLS_DESKTOP_OPENER_H_
