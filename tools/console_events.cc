#include "tools/console_events.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include <tarvelle/tarvelle.h>

#include "events/event_log.h"
#include "platform/library_context.h"

namespace tarvelle::tools {

using namespace platform;

std::string EventLine(LONG time, const std::string& description, const std::string& computer,
                      const std::string& user) {
  char clock_text[16] = "";
  if (Clock* clock = LibraryContext::Current().platform().clock) {
    LocalTime parts;
    if (clock->ToLocal(time, &parts)) {
      std::snprintf(clock_text, sizeof clock_text, "%02d:%02d:%02d", parts.hour, parts.minute,
                    parts.second);
    }
  }
  std::string line = clock_text;
  line += "  " + description;
  if (!computer.empty()) line += "  " + computer;
  if (!user.empty()) line += "  " + user;
  return line;
}

std::string ProblemLine(const std::string& what, LONG now) {
  return EventLine(now, what, std::string(), std::string());
}

std::string EventLine(WPARAM code, const std::string& text, LONG now) {
  EVENTINFO info;
  if (CLicenseData::GetEventInfo(static_cast<WORD>(code), text.c_str(), &info) != 0) {
    // The fixed fields may fill their width without a terminator.
    return EventLine(
        now,
        std::string(info.szDescription, strnlen(info.szDescription, sizeof info.szDescription)),
        std::string(info.szComputerName, strnlen(info.szComputerName, sizeof info.szComputerName)),
        std::string(info.szUserName, strnlen(info.szUserName, sizeof info.szUserName)));
  }
  return EventLine(now, "event " + std::to_string(code) + "  " + text, std::string(),
                   std::string());
}

EventInbox::EventInbox() {
  const Platform& platform = LibraryContext::Current().platform();
  messages_ = platform.messages;
  if (messages_ == nullptr) return;
  const UINT msg = messages_->RegisterWindowMessage("Tarvelle License Event");
  GlobalBlocks* blocks = platform.global_blocks;
  Clock* clock = platform.clock;
  receiver_ = messages_->AddReceiver(nullptr, [=, this](HWND, UINT m, WPARAM code, LPARAM block) {
    if (m != msg) return LRESULT{0};
    std::string text;
    HGLOBAL h = static_cast<HGLOBAL>(LOWORD(block));
    if (h != 0 && blocks != nullptr) {
      if (const char* p = static_cast<const char*>(blocks->Lock(h))) {
        text.assign(p, strnlen(p, blocks->Size(h)));
        blocks->Unlock(h);
      }
    }
    std::lock_guard<std::mutex> lock(mu_);
    Add(EventLine(code, text, clock != nullptr ? clock->Now() : 0));
    return LRESULT{0};
  });
}

EventInbox::~EventInbox() {
  if (messages_ != nullptr && receiver_ != 0) messages_->RemoveReceiver(receiver_);
  {
    std::lock_guard<std::mutex> lock(mu_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (follower_.joinable()) follower_.join();
}

void EventInbox::Add(std::string line) {
  lines_.push_back(std::move(line));
  if (ws_ != nullptr) ws_->PostMessage(target_, kEventsArrived);
}

void EventInbox::FollowLog(const std::string& host_path, std::chrono::milliseconds interval) {
  if (host_path.empty() || follower_.joinable()) return;
  auto log = std::make_shared<runtime::EventLogFollower>(host_path);
  log->SkipToEnd();
  LibraryContext* context = &LibraryContext::Current();
  follower_ = std::thread([this, log, interval, context] {
    ScopedLibraryContext use(context);
    std::unique_lock<std::mutex> lock(mu_);
    while (!wake_.wait_for(lock, interval, [this] { return stopping_; })) {
      lock.unlock();
      std::vector<runtime::EventLogEntry> entries;
      log->Follow(&entries);  // an unreadable log is looked at again later
      lock.lock();
      for (const runtime::EventLogEntry& e : entries) {
        Add(EventLine(static_cast<LONG>(e.time), e.description, e.computer, e.user));
      }
    }
  });
}

void EventInbox::Notify(WindowSystem* ws, HWND target) {
  std::lock_guard<std::mutex> lock(mu_);
  ws_ = ws;
  target_ = target;
  if (ws_ != nullptr && !lines_.empty()) ws_->PostMessage(target_, kEventsArrived);
}

void EventInbox::AddProblem(const std::string& what) {
  std::string line = ProblemLine(what, Now());
  std::lock_guard<std::mutex> lock(mu_);
  lines_.push_back(std::move(line));
  if (ws_ != nullptr) ws_->PostMessage(target_, kEventsArrived);
}

std::vector<std::string> EventInbox::Take() {
  std::lock_guard<std::mutex> lock(mu_);
  std::vector<std::string> out;
  out.swap(lines_);
  return out;
}

}  // namespace tarvelle::tools
