// Files read ahead of a consumer that takes them one after another in a
// fixed order: a small bounded pool of reader threads runs a read function
// over the paths a little ahead of the consumer, each into a buffer of its
// own, and the consumer takes the buffers in order on its own thread. The
// workers touch nothing but the read function and their buffers.
//
//   ReadAhead ahead(paths, 2, [fs](const std::string& path, std::string* bytes) {
//     return ReadWhole(fs, path, bytes);
//   });
//   for (size_t i = 0; i < paths.size(); ++i) {
//     std::string bytes;
//     Status s = ahead.Take(i, &bytes);
//     ...
//   }
#ifndef TARVELLE_PLATFORM_READ_AHEAD_H_
#define TARVELLE_PLATFORM_READ_AHEAD_H_

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/status.h"

namespace tarvelle::platform {

// Reader threads for work that reads files ahead, from the environment
// variable TARVELLE_READ_AHEAD (0 to 8; 0 turns reading ahead off), else 2.
int DefaultReaderThreads();

class ReadAhead {
 public:
  using Reader = std::function<Status(const std::string& path, std::string* bytes)>;

  // Starts threads workers (at least 1) over paths; an empty path is never
  // read. At most window reads are done or under way beyond the consumer's
  // position. read must be callable from several threads at once.
  ReadAhead(std::vector<std::string> paths, int threads, Reader read, size_t window = 16);
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;
  // Stops the workers once their current reads end; what was not taken is
  // dropped.
  ~ReadAhead();

  size_t size() const { return paths_.size(); }
  const std::string& path(size_t i) const { return paths_[i]; }

  // The read of path(i): its bytes in *bytes and its status, read on the
  // calling thread when no reader has begun it, else waited for. The consumer moves to i + 1: every entry below it is
  // dropped, and taking one of them again is a failed precondition.
  Status Take(size_t i, std::string* bytes);
  // Every read from i on that has begun is done again from the start: a
  // file may have changed since.
  void Restart(size_t i);

 private:
  enum class State { kPending, kReading, kDone, kGone };
  struct Entry {
    State state = State::kPending;
    unsigned generation = 0;  // bumped by Restart; a read of an older one is dropped
    Status status;
    std::string bytes;
  };

  void Work();
  // With mu_ held: the first pending entry within the window, or size().
  size_t NextPending() const;
  // With mu_ held: the pending entries within the window.
  size_t PendingInWindow() const;

  const std::vector<std::string> paths_;
  const Reader read_;
  const size_t window_;
  std::mutex mu_;
  std::condition_variable work_;  // a pending entry came into the window, or stop
  std::condition_variable done_;  // a read finished
  std::vector<Entry> entries_;
  size_t base_ = 0;  // the consumer's position
  int idle_ = 0;     // workers waiting for work
  bool consumer_waits_ = false;
  bool stop_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace tarvelle::platform

#endif  // TARVELLE_PLATFORM_READ_AHEAD_H_
