#include "platform/read_ahead.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace tarvelle::platform {

int DefaultReaderThreads() {
  const char* value = std::getenv("TARVELLE_READ_AHEAD");
  if (value == nullptr || *value == '\0') return 2;
  char* end = nullptr;
  const long n = std::strtol(value, &end, 10);
  if (*end != '\0' || n < 0) return 2;
  return static_cast<int>(std::min(n, 8L));
}

ReadAhead::ReadAhead(std::vector<std::string> paths, int threads, Reader read, size_t window)
    : paths_(std::move(paths)),
      read_(std::move(read)),
      window_(std::max<size_t>(window, 1)),
      entries_(paths_.size()) {
  for (size_t i = 0; i < paths_.size(); ++i) {
    if (paths_[i].empty()) entries_[i].state = State::kGone;
  }
  const int n = std::max(threads, 1);
  threads_.reserve(static_cast<size_t>(n));
  for (int t = 0; t < n; ++t) threads_.emplace_back([this] { Work(); });
}

ReadAhead::~ReadAhead() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stop_ = true;
  }
  work_.notify_all();
  for (std::thread& t : threads_) t.join();
}

size_t ReadAhead::NextPending() const {
  const size_t end = std::min(entries_.size(), base_ + window_);
  for (size_t i = base_; i < end; ++i) {
    if (entries_[i].state == State::kPending) return i;
  }
  return entries_.size();
}

size_t ReadAhead::PendingInWindow() const {
  const size_t end = std::min(entries_.size(), base_ + window_);
  size_t n = 0;
  for (size_t i = base_; i < end; ++i) n += entries_[i].state == State::kPending ? 1 : 0;
  return n;
}

void ReadAhead::Work() {
  std::unique_lock<std::mutex> lock(mu_);
  for (;;) {
    size_t i = entries_.size();
    ++idle_;
    work_.wait(lock, [&] { return stop_ || (i = NextPending()) < entries_.size(); });
    --idle_;
    if (stop_) return;
    Entry& e = entries_[i];
    e.state = State::kReading;
    const unsigned generation = e.generation;
    lock.unlock();
    std::string bytes;
    Status s = read_(paths_[i], &bytes);
    lock.lock();
    // Restarted meanwhile: the entry is pending again and read anew.
    if (e.generation != generation || e.state != State::kReading) continue;
    if (i < base_) {  // the consumer went past it
      e.state = State::kGone;
      continue;
    }
    e.state = State::kDone;
    e.status = std::move(s);
    e.bytes = std::move(bytes);
    if (i == base_ && consumer_waits_) done_.notify_one();
  }
}

Status ReadAhead::Take(size_t i, std::string* bytes) {
  bytes->clear();
  std::unique_lock<std::mutex> lock(mu_);
  if (i >= entries_.size() || i < base_ || entries_[i].state == State::kGone) {
    return Status::InvalidArgument("no read ahead of entry " + std::to_string(i));
  }
  for (size_t j = base_; j < i; ++j) {
    if (entries_[j].state != State::kReading) {
      entries_[j].state = State::kGone;
      std::string().swap(entries_[j].bytes);
    }
  }
  // Wakes are system calls: idle workers are woken when the consumer would
  // wait for them, or when half the window waits for them, to read it in
  // one go.
  base_ = i;
  Entry& e = entries_[i];
  if (idle_ > 0 && (e.state == State::kPending || PendingInWindow() >= window_ / 2)) {
    work_.notify_all();
  }
  Status s;
  if (e.state == State::kPending) {
    // No reader has begun it: the consumer reads it rather than wait for a
    // reader to wake; the readers go on with the entries after it.
    e.state = State::kReading;
    lock.unlock();
    s = read_(paths_[i], bytes);
    lock.lock();
  } else {
    consumer_waits_ = true;
    done_.wait(lock, [&] { return e.state == State::kDone; });
    consumer_waits_ = false;
    *bytes = std::move(e.bytes);
    s = std::move(e.status);
    std::string().swap(e.bytes);
  }
  e.state = State::kGone;
  base_ = i + 1;
  if (idle_ > 0 && PendingInWindow() >= window_ / 2) work_.notify_all();
  return s;
}

void ReadAhead::Restart(size_t i) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    for (size_t j = std::max(i, base_); j < entries_.size(); ++j) {
      Entry& e = entries_[j];
      if (e.state != State::kReading && e.state != State::kDone) continue;
      ++e.generation;
      e.state = State::kPending;
      e.status = Status::OK();
      std::string().swap(e.bytes);
    }
  }
  work_.notify_all();
}

}  // namespace tarvelle::platform
