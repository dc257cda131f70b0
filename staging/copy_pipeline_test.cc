#include "staging/copy_pipeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/errors.h"
#include "platform/flush.h"
#include "platform/folders.h"
#include "platform/paths.h"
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
  const std::vector<Text> names = MakeNames(1500);
  ASSERT_TRUE(FlushStagedFiles()) << GetLastError();  // lets go of the folders it holds
  const size_t before = OpenFiles();
  CopyPipeline pipeline(GetParam(), nullptr);
  pipeline.BeginFolder(temp_ / "src", temp_ / "out", names);
  size_t most = 0;
  for (size_t i = 0; i < names.size(); ++i) {
    ASSERT_TRUE(pipeline.NameNext()) << GetLastError();
    most = std::max(most, OpenFiles());
  }
  // The two folders, the one that the sources are opened by, one held for
  // the flush, 512 copies held with one file each, one more per worker
  // while in work, and the named copies that wait for a worker to close
  // them.
  const size_t held = GetParam() == 0 ? 0 : 512 + GetParam();
  EXPECT_LE(most, before + 4 + held + 9);
}

// Tells the folders "src/d<i>" with their one file "f", to be copied into
// "out/d<i>", from `first` up to `count`; where `wrong` holds a folder's
// number, it tells a name that folder does not hold.
class NumberedFolders : public FolderForecast {
 public:
  NumberedFolders(const TempFolder& root, int count, std::vector<int> wrong)
      : root_(root), count_(count), wrong_(std::move(wrong)) {}

  bool Next(PlannedFolder* folder) override {
    if (next_ == count_) return false;
    const int number = next_++;
    const bool wrong = std::find(wrong_.begin(), wrong_.end(), number) != wrong_.end();
    folder->source = Folder("src", number);
    folder->target = Folder("out", number);
    folder->names = wrong ? NameList{"f", "g"} : NameList{"f"};
    return true;
  }

  Text Folder(const char* side, int number) const {
    return root_ / (std::string(side) + "/d" + std::to_string(number));
  }

 private:
  const TempFolder& root_;
  const int count_;
  const std::vector<int> wrong_;
  int next_ = 0;
};

TEST_P(CopyPipelineTest, FoldersForecastOrNotAreCopiedAsTheyAreNamed) {
  const std::vector<Text> names = MakeNames(3);
  constexpr int kFolders = 200;
  for (int i = 0; i < kFolders; ++i) {
    fs::create_directories(temp_.path() / "src" / ("d" + std::to_string(i)));
    WriteFile(temp_.path() / "src" / ("d" + std::to_string(i)) / "f", "f of " + std::to_string(i));
  }
  // Folder 50 is told wrong; the forecast ends before the last 20 folders.
  auto forecast = std::make_unique<NumberedFolders>(temp_, kFolders - 20, std::vector<int>{50});
  const NumberedFolders& told = *forecast;
  {
    CopyPipeline pipeline(GetParam(), std::move(forecast));
    pipeline.BeginFolder(temp_ / "src", temp_ / "out", names);
    for (size_t i = 0; i < names.size(); ++i) ASSERT_TRUE(pipeline.NameNext()) << GetLastError();
    for (int i = 0; i < kFolders; ++i) {
      ASSERT_TRUE(CreateDirectoryA(told.Folder("out", i))) << GetLastError();
      pipeline.BeginFolder(told.Folder("src", i), told.Folder("out", i), {"f"});
      ASSERT_TRUE(pipeline.NameNext()) << i << ": " << GetLastError();
    }
  }
  for (int i = 0; i < kFolders; ++i) {
    EXPECT_EQ(ReadFile(temp_.path() / "out" / ("d" + std::to_string(i)) / "f"),
              "f of " + std::to_string(i));
  }
  // Nothing prepared ahead shows in the first folder, where it was made.
  size_t entries = 0;
  for (const auto& entry : fs::directory_iterator(temp_ / "out")) {
    static_cast<void>(entry);
    ++entries;
  }
  EXPECT_EQ(entries, names.size() + kFolders);
}

INSTANTIATE_TEST_SUITE_P(Workers, CopyPipelineTest, testing::Values(0, 1, 8, 16),
                         [](const testing::TestParamInfo<size_t>& param) {
                           return "Workers" + std::to_string(param.param);
                         });

}  // namespace
}  // namespace burnstage
