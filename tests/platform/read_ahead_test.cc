// Reading ahead: results in the consumer's order whatever order the readers
// finish in, a bounded window, entries passed over and empty paths never
// waited for, an entry no reader began read by the consumer, a restart that
// reads again what changed, and the setting from the environment.
#include "platform/read_ahead.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tarvelle::platform {
namespace {

// Files in memory that the readers read under a lock, slower for the first
// ones so that later reads finish first; counts what was read.
struct Files {
  std::mutex mu;
  std::map<std::string, std::string> content;
  std::vector<std::string> reads;

  Status Read(const std::string& path, std::string* bytes) {
    if (path == "P0" || path == "P1") std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::lock_guard<std::mutex> lock(mu);
    reads.push_back(path);
    auto it = content.find(path);
    if (it == content.end()) return Status::NotFound("no " + path);
    *bytes = it->second;
    return Status::OK();
  }
  void Set(const std::string& path, const std::string& bytes) {
    std::lock_guard<std::mutex> lock(mu);
    content[path] = bytes;
  }
  size_t Reads() {
    std::lock_guard<std::mutex> lock(mu);
    return reads.size();
  }
};

std::vector<std::string> Paths(int n) {
  std::vector<std::string> paths;
  for (int i = 0; i < n; ++i) paths.push_back("P" + std::to_string(i));
  return paths;
}

TEST(ReadAheadTest, TakesComeInOrderWithEachReadsStatus) {
  Files files;
  for (int i = 0; i < 20; ++i) {
    if (i != 5) files.Set("P" + std::to_string(i), "bytes " + std::to_string(i));
  }
  std::vector<std::string> paths = Paths(20);
  paths[9].clear();  // never read
  ReadAhead ahead(paths, 3, [&](const std::string& p, std::string* b) { return files.Read(p, b); });
  for (size_t i = 0; i < 20; ++i) {
    if (i == 9) continue;
    std::string bytes;
    Status s = ahead.Take(i, &bytes);
    if (i == 5) {
      EXPECT_TRUE(s.IsNotFound());
      EXPECT_EQ("no P5", s.message());
      continue;
    }
    ASSERT_TRUE(s.ok()) << i;
    EXPECT_EQ("bytes " + std::to_string(i), bytes);
  }
  std::string bytes;
  EXPECT_FALSE(ahead.Take(9, &bytes).ok()) << "an empty path has nothing to take";
  EXPECT_FALSE(ahead.Take(3, &bytes).ok()) << "behind the consumer";
  for (const std::string& p : files.reads) EXPECT_NE("P9", p);
}

TEST(ReadAheadTest, ReadsStayWithinTheWindowAndPassedEntriesAreNotAwaited) {
  Files files;
  for (int i = 0; i < 40; ++i) files.Set("P" + std::to_string(i), "x");
  ReadAhead ahead(
      Paths(40), 2, [&](const std::string& p, std::string* b) { return files.Read(p, b); }, 4);
  std::string bytes;
  ASSERT_TRUE(ahead.Take(0, &bytes).ok());
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_LE(files.Reads(), 1u + 4u) << "one taken, at most a window beyond";
  // Entries 1 to 29 passed over: the take of 30 does not wait for them.
  ASSERT_TRUE(ahead.Take(30, &bytes).ok());
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_LE(files.Reads(), 1u + 4u + 1u + 4u);
}

TEST(ReadAheadTest, AnEntryNoReaderBeganIsReadByTheConsumer) {
  std::mutex mu;
  std::condition_variable cv;
  int blocked = 0;
  bool open = false;
  std::thread::id reader_of_p2;
  ReadAhead ahead(Paths(3), 2, [&](const std::string& p, std::string* b) {
    std::unique_lock<std::mutex> lock(mu);
    if (p == "P2") {
      reader_of_p2 = std::this_thread::get_id();
    } else {
      ++blocked;  // both readers held in P0 and P1
      cv.notify_all();
      // Held until the consumer's take returned, or long past the time it needs.
      cv.wait_for(lock, std::chrono::seconds(10), [&] { return open; });
    }
    *b = p;
    return Status::OK();
  });
  {
    std::unique_lock<std::mutex> lock(mu);
    cv.wait(lock, [&] { return blocked == 2; });
  }
  std::string bytes;
  ASSERT_TRUE(ahead.Take(2, &bytes).ok());
  EXPECT_EQ("P2", bytes);
  EXPECT_EQ(std::this_thread::get_id(), reader_of_p2);
  {
    std::lock_guard<std::mutex> lock(mu);
    open = true;
  }
  cv.notify_all();
}

TEST(ReadAheadTest, RestartReadsAgainWhatChanged) {
  Files files;
  for (int i = 0; i < 6; ++i) files.Set("P" + std::to_string(i), "old");
  ReadAhead ahead(Paths(6), 2,
                  [&](const std::string& p, std::string* b) { return files.Read(p, b); });
  std::string bytes;
  ASSERT_TRUE(ahead.Take(0, &bytes).ok());
  std::this_thread::sleep_for(std::chrono::milliseconds(60));  // 1 to 5 read as "old"
  files.Set("P2", "new");
  files.Set("P4", "new");
  ahead.Restart(2);
  ASSERT_TRUE(ahead.Take(1, &bytes).ok());
  EXPECT_EQ("old", bytes) << "before the restart's first entry";
  for (size_t i = 2; i < 6; ++i) {
    ASSERT_TRUE(ahead.Take(i, &bytes).ok());
    EXPECT_EQ(i == 2 || i == 4 ? "new" : "old", bytes) << i;
  }
}

TEST(ReadAheadTest, StopsWithReadsNotTaken) {
  Files files;
  for (int i = 0; i < 100; ++i) files.Set("P" + std::to_string(i), "x");
  {
    ReadAhead ahead(Paths(100), 4,
                    [&](const std::string& p, std::string* b) { return files.Read(p, b); });
    std::string bytes;
    ASSERT_TRUE(ahead.Take(2, &bytes).ok());
  }
  EXPECT_LT(files.Reads(), 100u);
}

TEST(ReadAheadTest, ReaderThreadsFromTheEnvironment) {
  const struct {
    const char* value;  // null: unset
    int threads;
  } cases[] = {{nullptr, 2}, {"0", 0}, {"1", 1}, {"8", 8}, {"50", 8}, {"-1", 2}, {"two", 2}};
  const char* old = getenv("TARVELLE_READ_AHEAD");
  const std::string saved = old != nullptr ? old : "";
  for (const auto& c : cases) {
    if (c.value == nullptr) {
      unsetenv("TARVELLE_READ_AHEAD");
    } else {
      setenv("TARVELLE_READ_AHEAD", c.value, 1);
    }
    EXPECT_EQ(c.threads, DefaultReaderThreads()) << (c.value ? c.value : "unset");
  }
  if (old != nullptr) {
    setenv("TARVELLE_READ_AHEAD", saved.c_str(), 1);
  } else {
    unsetenv("TARVELLE_READ_AHEAD");
  }
}

}  // namespace
}  // namespace tarvelle::platform
