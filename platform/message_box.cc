#include "platform/message_box.h"

#include <utility>

namespace tarvelle::platform {

int FirstButton(unsigned type) {
  switch (type & 0x0F) {
    case kMbAbortRetryIgnore:
      return kIdAbort;
    case kMbYesNoCancel:
    case kMbYesNo:
      return kIdYes;
    case kMbRetryCancel:
      return kIdRetry;
    default:
      return kIdOk;
  }
}

int StreamMessageBoxes::Show(HWND /*owner*/, const std::string& text, const char* caption,
                             unsigned type) {
  std::string line = caption ? caption : kDefaultCaption;
  line += ": ";
  for (char c : text) line += (c == '\r' || c == '\n') ? ' ' : c;
  line += '\n';
  std::lock_guard<std::mutex> lock(mu_);
  std::fwrite(line.data(), 1, line.size(), out_);
  std::fflush(out_);
  return FirstButton(type);
}

int RecordingMessageBoxes::Show(HWND owner, const std::string& text, const char* caption,
                                unsigned type) {
  std::lock_guard<std::mutex> lock(mu_);
  int answer = FirstButton(type);
  if (!answers_.empty()) {
    answer = answers_.front();
    answers_.pop_front();
  }
  boxes_.push_back({owner, text, caption ? caption : kDefaultCaption, type, answer});
  return answer;
}

void RecordingMessageBoxes::QueueAnswer(int id) {
  std::lock_guard<std::mutex> lock(mu_);
  answers_.push_back(id);
}

std::vector<RecordingMessageBoxes::Box> RecordingMessageBoxes::boxes() const {
  std::lock_guard<std::mutex> lock(mu_);
  return boxes_;
}

void RecordingMessageBoxes::clear() {
  std::lock_guard<std::mutex> lock(mu_);
  boxes_.clear();
  answers_.clear();
}

}  // namespace tarvelle::platform
