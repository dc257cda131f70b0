#include "platform/linux/data_writes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/durable_file.h"
#include "platform/linux/unnamed_copy.h"
#include "platform/unique_fd.h"
#include "tests/temp_folder.h"

namespace burnstage {
namespace detail {
namespace {

// The page cache's count of a file's dirty pages (cachestat, Linux 6.5), by
// its number where the C library and the kernel's headers here have no
// declaration of it, or -1 with errno set where the system cannot tell.
long DirtyPages(int fd) {
  constexpr long kCachestat = 451;
  const uint64_t whole_file[2] = {0, 0};  // offset and length
  uint64_t counts[5] = {};  // cached, dirty, writeback, evicted, recently evicted pages
  if (syscall(kCachestat, fd, whole_file, counts, 0) != 0) return -1;
  return static_cast<long>(counts[1]);
}

// Unnamed files filled in a test folder from one source, as the copies
// fill them, with their dirty pages read through the page cache's counts.
class DataWritesTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.Open(TargetFolder::Making::kUnnamed)) << errno;
    const UniqueFd probe = MakeUnnamedFile(folder_.fd(), ".", 0644);
    ASSERT_TRUE(probe) << errno;
    ASSERT_EQ(write(probe.get(), "x", 1), 1);
    if (DirtyPages(probe.get()) != 1) {
      GTEST_SKIP() << "the page cache's counts are not available, or " << temp_.path()
                   << " writes no data to a device";
    }
  }

  // Fills a new unnamed file with `size` bytes, its data written together
  // with others' when `together`, and sets `waiting` to its place.
  UniqueFd Fill(size_t size, bool together, WaitingWrite* waiting) {
    const std::string source = temp_ / "source";
    WriteFile(source, std::string(size, 's'));
    const UniqueFd in(open(source.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat status {};
    EXPECT_EQ(fstat(in.get(), &status), 0);
    UniqueFd out = MakeUnnamedFile(folder_.fd(), ".", 0644);
    EXPECT_TRUE(out) << errno;
    EXPECT_TRUE(FillUnnamedFile(in.get(), status, out.get(), folder_, together, waiting)) << errno;
    return out;
  }

  // Fills a file of `size` bytes, written together with others', for each
  // of `waiting`, setting it to the file's place.
  std::vector<UniqueFd> FillEach(size_t size, std::vector<WaitingWrite>* waiting) {
    std::vector<UniqueFd> files;
    files.reserve(waiting->size());
    for (WaitingWrite& place : *waiting) files.push_back(Fill(size, true, &place));
    return files;
  }

  TempFolder temp_;
  TargetFolder folder_{temp_.path()};
};

TEST_F(DataWritesTest, ManyWaitingFilesAreWrittenByOneFlush) {
  std::vector<WaitingWrite> waiting(40);
  const std::vector<UniqueFd> files = FillEach(8192, &waiting);
  for (size_t i = 0; i < files.size(); ++i) {
    ASSERT_NE(waiting[i], 0u) << "file " << i;
    if (i > 0) {
      EXPECT_GT(waiting[i], waiting[i - 1]);
    }
    EXPECT_EQ(DirtyPages(files[i].get()), 2) << "file " << i << " was written on its own";
  }
  WriteWaitingData(waiting[0], folder_);
  for (size_t i = 0; i < files.size(); ++i) {
    EXPECT_EQ(DirtyPages(files[i].get()), 0) << "file " << i;
  }
  // Written already: the next file's turn costs nothing more.
  WriteWaitingData(waiting[1], folder_);
}

TEST_F(DataWritesTest, FewWaitingFilesAreLeftToTheirOwnWrites) {
  // Files noted earlier in the process are written by now.
  std::vector<WaitingWrite> earlier(20);
  const std::vector<UniqueFd> written = FillEach(100, &earlier);
  WriteWaitingData(earlier.back(), folder_);
  for (const UniqueFd& file : written) ASSERT_EQ(DirtyPages(file.get()), 0);

  std::vector<WaitingWrite> waiting(3);
  const std::vector<UniqueFd> files = FillEach(100, &waiting);
  WriteWaitingData(waiting[0], folder_);
  for (const UniqueFd& file : files) EXPECT_EQ(DirtyPages(file.get()), 1);
  for (const UniqueFd& file : files) {
    ASSERT_TRUE(WriteDataToDevice(file.get())) << errno;
    EXPECT_EQ(DirtyPages(file.get()), 0);
  }
}

TEST_F(DataWritesTest, LargeFilesAndFilesNotTogetherStartOnTheirOwn) {
  const struct {
    size_t size;
    bool together;
  } cases[] = {{100, false},
               {kMostBytesWrittenTogether - 1, false},
               {kMostBytesWrittenTogether, true},
               {kMostBytesWrittenTogether * 3, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + (c.together ? " bytes, together" : " bytes"));
    WaitingWrite waiting = 1;
    const UniqueFd file = Fill(c.size, c.together, &waiting);
    EXPECT_EQ(waiting, 0u);
    EXPECT_EQ(DirtyPages(file.get()), 0) << "its write was not started";
  }
}

}  // namespace
}  // namespace detail
}  // namespace burnstage
