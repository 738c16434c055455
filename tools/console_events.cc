#include "tools/console_events.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include <tarvelle/tarvelle.h>

#include "platform/library_context.h"

namespace tarvelle::tools {

using namespace platform;

namespace {

// "hh:mm:ss" of now in local time; empty without a clock.
std::string TimeOfDay(LONG now) {
  char time[16] = "";
  if (Clock* clock = LibraryContext::Current().platform().clock) {
    LocalTime parts;
    if (clock->ToLocal(now, &parts)) {
      std::snprintf(time, sizeof time, "%02d:%02d:%02d", parts.hour, parts.minute, parts.second);
    }
  }
  return time;
}

}  // namespace

std::string ProblemLine(const std::string& what, LONG now) { return TimeOfDay(now) + "  " + what; }

std::string EventLine(WPARAM code, const std::string& text, LONG now) {
  std::string line = TimeOfDay(now);
  EVENTINFO info;
  if (CLicenseData::GetEventInfo(static_cast<WORD>(code), text.c_str(), &info) != 0) {
    line += "  ";
    line += info.szDescription;
    // The fixed fields may fill their width without a terminator.
    const std::string computer(info.szComputerName, strnlen(info.szComputerName, sizeof info.szComputerName));
    const std::string user(info.szUserName, strnlen(info.szUserName, sizeof info.szUserName));
    if (!computer.empty()) line += "  " + computer;
    if (!user.empty()) line += "  " + user;
  } else {
    line += "  event " + std::to_string(code) + "  " + text;
  }
  return line;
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
    lines_.push_back(EventLine(code, text, clock != nullptr ? clock->Now() : 0));
    if (ws_ != nullptr) ws_->PostMessage(target_, kEventsArrived);
    return LRESULT{0};
  });
}

EventInbox::~EventInbox() {
  if (messages_ != nullptr && receiver_ != 0) messages_->RemoveReceiver(receiver_);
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
