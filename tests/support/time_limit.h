// A time limit for a test whose fault would be a hang (a server that does not
// stop, a process that does not end): past it the test program aborts with a
// message instead of waiting for ever.
//
//   TimeLimit limit(std::chrono::seconds(60), "the console's bounds");
#ifndef TARVELLE_TESTS_SUPPORT_TIME_LIMIT_H_
#define TARVELLE_TESTS_SUPPORT_TIME_LIMIT_H_

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace tarvelle::testing {

class TimeLimit {
 public:
  TimeLimit(std::chrono::seconds most, std::string what)
      : watch_([this, most, what = std::move(what)] {
          std::unique_lock<std::mutex> lock(mu_);
          if (!cv_.wait_for(lock, most, [this] { return done_; })) {
            std::fprintf(stderr, "%s: over its time limit of %lld s\n", what.c_str(),
                         static_cast<long long>(most.count()));
            std::abort();
          }
        }) {}
  TimeLimit(const TimeLimit&) = delete;
  TimeLimit& operator=(const TimeLimit&) = delete;
  ~TimeLimit() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      done_ = true;
    }
    cv_.notify_all();
    watch_.join();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool done_ = false;
  std::thread watch_;
};

}  // namespace tarvelle::testing

#endif  // TARVELLE_TESTS_SUPPORT_TIME_LIMIT_H_
