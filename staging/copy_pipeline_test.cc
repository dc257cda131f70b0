#include "staging/copy_pipeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "staging/platform.h"
#include "tests/temp_folder.h"

namespace burnstage {
namespace {

namespace fs = std::filesystem;

// A source folder of numbered files, some of them missing, copied through
// a pipeline into "out".
class CopyPipelineTest : public testing::TestWithParam<size_t> {
 protected:
  // Makes `count` names "f<i>", each a file in "src" unless `missing` holds
  // its number.
  std::vector<Text> MakeNames(int count, const std::vector<int>& missing = {}) const {
    fs::create_directory(temp_ / "src");
    fs::create_directory(temp_ / "out");
    std::vector<Text> names;
    for (int i = 0; i < count; ++i) {
      names.push_back("f" + std::to_string(i));
      if (std::find(missing.begin(), missing.end(), i) == missing.end()) {
        WriteFile(temp_ / ("src/" + names.back()), "content " + std::to_string(i));
      }
    }
    return names;
  }

  // The number of files the process has open.
  static size_t OpenFiles() {
    size_t count = 0;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
      static_cast<void>(entry);
      ++count;
    }
    return count;
  }

  TempFolder temp_;
};

TEST_P(CopyPipelineTest, NamesEveryCopyInOrderWithItsContent) {
  const std::vector<Text> names = MakeNames(300);
  {
    CopyPipeline pipeline(GetParam(), nullptr);
    pipeline.BeginFolder(temp_ / "src", temp_ / "out", names);
    for (size_t i = 0; i < names.size(); ++i) {
      ASSERT_TRUE(pipeline.NameNext()) << names[i] << ": " << GetLastError();
      // Named in order: this one is there, the next one not yet.
      EXPECT_TRUE(fs::exists(temp_ / ("out/" + names[i]))) << names[i];
      if (i + 1 < names.size()) {
        EXPECT_FALSE(fs::exists(temp_ / ("out/" + names[i + 1])));
      }
    }
  }
  for (size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(ReadFile(temp_ / ("out/" + names[i])), "content " + std::to_string(i));
  }
  EXPECT_TRUE(FlushStagedFiles()) << GetLastError();
}

TEST_P(CopyPipelineTest, FailureAtOneNameLeavesTheLaterOnesUnnamed) {
  const std::vector<Text> names = MakeNames(120, {40});
  {
    CopyPipeline pipeline(GetParam(), nullptr);
    pipeline.BeginFolder(temp_ / "src", temp_ / "out", names);
    for (int i = 0; i < 40; ++i) ASSERT_TRUE(pipeline.NameNext()) << i << ": " << GetLastError();
    EXPECT_FALSE(pipeline.NameNext());
    EXPECT_EQ(GetLastError(), kErrorFileNotFound);
  }
  // The copies prepared for the names after the failed one went with the
  // pipeline.
  size_t staged = 0;
  for (const auto& entry : fs::directory_iterator(temp_ / "out")) {
    static_cast<void>(entry);
    ++staged;
  }
  EXPECT_EQ(staged, 40u);
}

TEST_P(CopyPipelineTest, HoldsABoundedNumberOfFilesOpen) {
  // Windows handles are not files of /proc, also where Wine shows one.
  if (kPathSeparator != '/' || !fs::exists("/proc/self/fd")) {
    GTEST_SKIP() << "no /proc/self/fd to count open files by";
  }
  const std::vector<Text> names = MakeNames(400);
  ASSERT_TRUE(FlushStagedFiles()) << GetLastError();  // lets go of the folders it holds
  const size_t before = OpenFiles();
  CopyPipeline pipeline(GetParam(), nullptr);
  pipeline.BeginFolder(temp_ / "src", temp_ / "out", names);
  size_t most = 0;
  for (size_t i = 0; i < names.size(); ++i) {
    ASSERT_TRUE(pipeline.NameNext()) << GetLastError();
    most = std::max(most, OpenFiles());
  }
  // The two folders, one held for the flush, per worker a few copies held
  // with one file each, one more while in work, and the named copies that
  // wait for a worker to close them.
  EXPECT_LE(most, before + 3 + GetParam() * 5 + 9);
}

INSTANTIATE_TEST_SUITE_P(Workers, CopyPipelineTest, testing::Values(0, 1, 8, 16),
                         [](const testing::TestParamInfo<size_t>& param) {
                           return "Workers" + std::to_string(param.param);
                         });

}  // namespace
}  // namespace burnstage
