// The flat table of a run's product strings: every string added is found
// with what was kept for it, through many growths of the table and strings
// that differ in one byte only; a string not added is not found, and Clear
// forgets everything.
#include "collection/record_paths.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarvelle::metering {
namespace {

std::string Raw(int i) { return "c:\\apps\\app" + std::to_string(i) + ".exe"; }
std::string Work(int i) { return "C:\\APPS\\APP" + std::to_string(i) + ".EXE"; }
std::vector<uint32_t> Places(int i) {
  std::vector<uint32_t> p;
  for (int k = 0; k < i % 4; ++k) p.push_back(static_cast<uint32_t>(i + k));
  return p;
}

TEST(RecordPathsTest, FindsWhatWasAddedThroughGrowthAndForgetsOnClear) {
  RecordPaths paths;
  constexpr int kStrings = 5000;
  for (int i = 0; i < kStrings; ++i) {
    RecordPaths::Found f;
    ASSERT_FALSE(paths.Find(Raw(i), &f)) << i;
    const RecordPaths::Found added = paths.Add(Raw(i), Work(i), Places(i));
    EXPECT_EQ(Work(i), added.work);
  }
  EXPECT_EQ(static_cast<size_t>(kStrings), paths.size());
  for (int i = 0; i < kStrings; ++i) {
    RecordPaths::Found f;
    ASSERT_TRUE(paths.Find(Raw(i), &f)) << i;
    EXPECT_EQ(Work(i), f.work) << i;
    EXPECT_EQ(Places(i), std::vector<uint32_t>(f.candidates, f.candidates + f.count)) << i;
  }
  RecordPaths::Found f;
  EXPECT_FALSE(paths.Find(Raw(kStrings), &f));
  EXPECT_FALSE(paths.Find("", &f));
  EXPECT_FALSE(paths.Find(Work(1), &f));  // the raw string is the key, case and all
  paths.Clear();
  EXPECT_EQ(0u, paths.size());
  EXPECT_FALSE(paths.Find(Raw(1), &f));
  paths.Add(Raw(1), Work(2), {});
  ASSERT_TRUE(paths.Find(Raw(1), &f));
  EXPECT_EQ(Work(2), f.work);
  EXPECT_EQ(0u, f.count);
}

}  // namespace
}  // namespace tarvelle::metering
