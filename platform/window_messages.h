// Window messages: registered message numbers and the synchronous broadcast
// to every top-level window and listener of the process.
//
//   UINT msg = messages->RegisterWindowMessage("Tarvelle License Event");
//   int id = messages->AddReceiver(nullptr, [&](HWND, UINT m, WPARAM w, LPARAM l) {
//     if (m == msg) Note(w, LOWORD(l));
//     return LRESULT{0};
//   });
//   messages->Broadcast(msg, 1008, handle);   // returns when every receiver ran
//   messages->RemoveReceiver(id);
#ifndef TARVELLE_PLATFORM_WINDOW_MESSAGES_H_
#define TARVELLE_PLATFORM_WINDOW_MESSAGES_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <tarvelle/types.h>

namespace tarvelle::platform {

typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
typedef intptr_t LRESULT;

constexpr WORD LOWORD(LPARAM l) { return static_cast<WORD>(static_cast<uintptr_t>(l) & 0xFFFF); }
constexpr WORD HIWORD(LPARAM l) {
  return static_cast<WORD>((static_cast<uintptr_t>(l) >> 16) & 0xFFFF);
}

// Handles a message sent to hwnd (nullptr for a listener that is no window).
typedef std::function<LRESULT(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam)> MessageHandler;

// Registered messages are numbered from 0xC000 to 0xFFFF.
inline constexpr UINT kFirstRegisteredMessage = 0xC000;

// Safe to call from several threads; handlers run on the broadcasting thread.
class WindowMessages {
 public:
  WindowMessages() = default;
  WindowMessages(const WindowMessages&) = delete;
  WindowMessages& operator=(const WindowMessages&) = delete;

  // The number of the message name (compared without regard to case): the
  // same number for every call with the same name, from 0xC000 up. 0 for a
  // null or empty name or when all numbers are taken.
  UINT RegisterWindowMessage(const char* name);

  // Adds a receiver of broadcasts: a top-level window (hwnd) or a listener
  // (hwnd nullptr). Returns its identifier for RemoveReceiver (never 0).
  int AddReceiver(HWND hwnd, MessageHandler handler);
  // Removes a receiver; one removed during a broadcast gets no further
  // message from it. Unknown identifiers are ignored.
  void RemoveReceiver(int id);

  // Sends msg to every receiver in the order they were added and returns
  // when all have handled it. Receivers added during the broadcast do not
  // get it.
  void Broadcast(UINT msg, WPARAM wparam, LPARAM lparam);

 private:
  struct Receiver {
    int id;
    HWND hwnd;
    std::shared_ptr<MessageHandler> handler;
  };
  bool Registered(int id);

  std::mutex mu_;
  std::vector<std::string> names_;  // message 0xC000 + i, upper case
  std::vector<Receiver> receivers_;
  int next_id_ = 1;
};

}  // namespace tarvelle::platform

#endif  // TARVELLE_PLATFORM_WINDOW_MESSAGES_H_
