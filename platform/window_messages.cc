#include "platform/window_messages.h"

#include <utility>

#include "platform/dos_path.h"

namespace tarvelle::platform {

UINT WindowMessages::RegisterWindowMessage(const char* name) {
  if (name == nullptr || name[0] == '\0') return 0;
  std::string upper = DosUpper(name);
  std::lock_guard<std::mutex> lock(mu_);
  for (size_t i = 0; i < names_.size(); ++i) {
    if (names_[i] == upper) return kFirstRegisteredMessage + static_cast<UINT>(i);
  }
  if (names_.size() > 0xFFFF - kFirstRegisteredMessage) return 0;
  names_.push_back(std::move(upper));
  return kFirstRegisteredMessage + static_cast<UINT>(names_.size() - 1);
}

int WindowMessages::AddReceiver(HWND hwnd, MessageHandler handler) {
  std::lock_guard<std::mutex> lock(mu_);
  int id = next_id_++;
  receivers_.push_back({id, hwnd, std::make_shared<MessageHandler>(std::move(handler))});
  return id;
}

void WindowMessages::RemoveReceiver(int id) {
  std::lock_guard<std::mutex> lock(mu_);
  for (auto it = receivers_.begin(); it != receivers_.end(); ++it) {
    if (it->id == id) {
      receivers_.erase(it);
      return;
    }
  }
}

bool WindowMessages::Registered(int id) {
  std::lock_guard<std::mutex> lock(mu_);
  for (const Receiver& r : receivers_) {
    if (r.id == id) return true;
  }
  return false;
}

void WindowMessages::Broadcast(UINT msg, WPARAM wparam, LPARAM lparam) {
  std::vector<Receiver> snapshot;
  {
    std::lock_guard<std::mutex> lock(mu_);
    snapshot = receivers_;
  }
  // The lock is not held while a handler runs, so that it may add or remove
  // receivers, or broadcast in turn.
  for (const Receiver& r : snapshot) {
    if (Registered(r.id) && *r.handler) (*r.handler)(r.hwnd, msg, wparam, lparam);
  }
}

}  // namespace tarvelle::platform
