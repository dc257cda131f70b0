#include <sched.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/flush.h"
#include "staging/copy_pipeline.h"
#include "tests/temp_folder.h"

namespace burnstage {
namespace {

namespace fs = std::filesystem;

// Holds the calling thread to one processor for its scope, as taskset
// holds a process, and gives it back the processors it had.
class OnOneProcessor {
 public:
  OnOneProcessor() {
    CPU_ZERO(&before_);
    held_ = sched_getaffinity(0, sizeof before_, &before_) == 0;
    if (!held_) return;
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
      if (CPU_ISSET(cpu, &before_)) {
        CPU_SET(cpu, &one);
        break;
      }
    }
    held_ = sched_setaffinity(0, sizeof one, &one) == 0;
  }
  OnOneProcessor(const OnOneProcessor&) = delete;
  OnOneProcessor& operator=(const OnOneProcessor&) = delete;
  ~OnOneProcessor() {
    if (held_) sched_setaffinity(0, sizeof before_, &before_);
  }

  bool held() const { return held_; }

 private:
  cpu_set_t before_;
  bool held_ = false;
};

// On one processor, which eight workers share with the naming thread, so
// that any of them may be held up between any two of its calls, the copies
// of a folder of many files, named in order, are those one at a time makes,
// the large ones among them too.
TEST(CopyPipelineOnFewProcessorsTest, CopiesOfAFolderOfManyFilesAreWhole) {
  TempFolder temp;
  fs::create_directory(temp / "src");
  fs::create_directory(temp / "out");
  std::vector<Text> names;
  std::vector<std::string> contents;
  for (int i = 0; i < 1200; ++i) {
    names.push_back("f" + std::to_string(i));
    const size_t size = i % 100 == 7 ? 200 << 10 : 100 + i * 7;
    contents.push_back(std::string(size, static_cast<char>('a' + i % 26)) + std::to_string(i));
    WriteFile(temp / ("src/" + names.back()), contents.back());
  }
  const OnOneProcessor pinned;
  ASSERT_TRUE(pinned.held()) << "the thread could not be held to one processor";
  {
    CopyPipeline pipeline(8, nullptr);
    pipeline.BeginFolder(temp / "src", temp / "out", names);
    for (size_t i = 0; i < names.size(); ++i) {
      ASSERT_TRUE(pipeline.NameNext()) << names[i] << ": " << GetLastError();
      if (i + 1 < names.size()) {
        ASSERT_FALSE(fs::exists(temp / ("out/" + names[i + 1]))) << names[i + 1];
      }
    }
  }
  EXPECT_TRUE(FlushStagedFiles()) << GetLastError();
  for (size_t i = 0; i < names.size(); ++i) {
    ASSERT_EQ(ReadFile(temp / ("out/" + names[i])), contents[i]) << names[i];
  }
}

}  // namespace
}  // namespace burnstage
