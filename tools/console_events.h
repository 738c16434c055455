// The events that the administration console lists: every "Tarvelle
// License Event" broadcast of this process, from the start of the command
// (loading the database raises some), and what other processes (the batch
// object, an agent's collection) append to the event log meanwhile, as
// lines of text; and the console's own problems (a database not read whole,
// an agent's data not read).
//
//   EventInbox inbox;                       // listens from now on
//   inbox.FollowLog(profile.event_log);     // and follows the event log
//   inbox.Notify(&ws, console_hwnd);        // the console is told of new lines
//   for (const std::string& line : inbox.Take()) list->AddString(line.c_str());
#ifndef TARVELLE_TOOLS_CONSOLE_EVENTS_H_
#define TARVELLE_TOOLS_CONSOLE_EVENTS_H_

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/window_messages.h"
#include "ui/window_system.h"

namespace tarvelle::tools {

// Posted to the console when lines wait in its inbox.
inline constexpr UINT kEventsArrived = platform::WM_USER + 0x100;

// One line of the list from a broadcast: the time it came (local), the
// event's description, computer and user.
std::string EventLine(platform::WPARAM code, const std::string& text, LONG now);
// The same line from its parts; time in seconds since 1970.
std::string EventLine(LONG time, const std::string& description, const std::string& computer,
                      const std::string& user);

// One line of the list for what went wrong in the console's own work: the
// time (local) and what, as "12:00:00  Refresh: could not read F:\...".
std::string ProblemLine(const std::string& what, LONG now);

// Receives the broadcasts on whichever thread raises them: the text is
// copied while its block exists. Safe to use from several threads.
class EventInbox {
 public:
  // Starts listening on the current library context's messages.
  EventInbox();
  EventInbox(const EventInbox&) = delete;
  EventInbox& operator=(const EventInbox&) = delete;
  ~EventInbox();

  // Posts kEventsArrived to target for new lines from now on (ws nullptr:
  // nobody); lines already waiting are announced at once.
  void Notify(platform::WindowSystem* ws, HWND target);
  // Adds the console's own line for what (ProblemLine, now) after those
  // waiting.
  void AddProblem(const std::string& what);
  // Also lists the events appended to the event log at host_path from now
  // on, looked at every interval, until the inbox ends. Once only.
  void FollowLog(const std::string& host_path,
                 std::chrono::milliseconds interval = std::chrono::milliseconds(500));
  // The lines that came since the last call, oldest first.
  std::vector<std::string> Take();

 private:
  void Add(std::string line);  // with mu_ held

  platform::WindowMessages* messages_ = nullptr;
  int receiver_ = 0;
  std::mutex mu_;
  std::vector<std::string> lines_;
  platform::WindowSystem* ws_ = nullptr;
  HWND target_ = nullptr;
  bool stopping_ = false;
  std::condition_variable wake_;
  std::thread follower_;
};

}  // namespace tarvelle::tools

#endif  // TARVELLE_TOOLS_CONSOLE_EVENTS_H_
