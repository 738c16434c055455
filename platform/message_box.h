// Message boxes: a modal question with a text, a caption and buttons.
//
// The library shows its few messages (an agent's installation file that
// cannot be read, the dialogs' errors) through the platform. Without a user
// interface the host writes them to standard error and answers OK, so that a
// command-line run never waits for an answer; tests record the boxes and
// answer them from a queue.
//
//   int id = boxes->Show(nullptr, "Can't get 'NodeName' from F:\\A\\WSAGENT.INI",
//                        nullptr, kMbOk);   // kIdOk
#ifndef TARVELLE_PLATFORM_MESSAGE_BOX_H_
#define TARVELLE_PLATFORM_MESSAGE_BOX_H_

#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <tarvelle/types.h>

namespace tarvelle::platform {

// Buttons (the low four bits of a type) and icons.
enum : unsigned {
  kMbOk = 0x0000,
  kMbOkCancel = 0x0001,
  kMbAbortRetryIgnore = 0x0002,
  kMbYesNoCancel = 0x0003,
  kMbYesNo = 0x0004,
  kMbRetryCancel = 0x0005,
  kMbIconHand = 0x0010,
  kMbIconQuestion = 0x0020,
  kMbIconExclamation = 0x0030,
  kMbIconAsterisk = 0x0040,
};

// The buttons' answers.
enum : int {
  kIdOk = 1,
  kIdCancel = 2,
  kIdAbort = 3,
  kIdRetry = 4,
  kIdIgnore = 5,
  kIdYes = 6,
  kIdNo = 7,
};

// The caption of a box shown without one.
inline constexpr const char* kDefaultCaption = "Error";

// The answer of the first button of a box of type: kIdOk for kMbOk and
// kMbOkCancel, kIdAbort, kIdYes, kIdRetry for the others.
int FirstButton(unsigned type);

class MessageBoxes {
 public:
  MessageBoxes() = default;
  MessageBoxes(const MessageBoxes&) = delete;
  MessageBoxes& operator=(const MessageBoxes&) = delete;
  virtual ~MessageBoxes() = default;

  // Shows a modal box owned by owner (null: no owner) with text, caption
  // (null: kDefaultCaption) and the buttons and icon of type; returns the
  // answer (kId*) of the button chosen.
  virtual int Show(HWND owner, const std::string& text, const char* caption, unsigned type) = 0;
};

// Boxes without a user interface: each is written to out as one line,
// "caption: text", with line breaks in the text shown as spaces, and
// answered with its first button. out is not owned.
class StreamMessageBoxes : public MessageBoxes {
 public:
  explicit StreamMessageBoxes(std::FILE* out = stderr) : out_(out) {}
  int Show(HWND owner, const std::string& text, const char* caption, unsigned type) override;

 private:
  std::mutex mu_;
  std::FILE* out_;
};

// Boxes for tests: every box is recorded and answered with the next queued
// answer, or with its first button when the queue is empty.
//
//   RecordingMessageBoxes boxes;
//   boxes.QueueAnswer(kIdNo);
//   ... the code under test shows two boxes ...
//   boxes.boxes()[1].text
class RecordingMessageBoxes : public MessageBoxes {
 public:
  struct Box {
    HWND owner;  // as passed
    std::string text;
    std::string caption;  // kDefaultCaption when none was passed
    unsigned type;
    int answer;  // what Show returned
  };

  int Show(HWND owner, const std::string& text, const char* caption, unsigned type) override;

  // Answers a later box with id.
  void QueueAnswer(int id);
  // The boxes shown so far, in order.
  std::vector<Box> boxes() const;
  void clear();

 private:
  mutable std::mutex mu_;
  std::deque<int> answers_;
  std::vector<Box> boxes_;
};

}  // namespace tarvelle::platform

#endif  // TARVELLE_PLATFORM_MESSAGE_BOX_H_
