#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <string>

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
class UnnamedCopyTest : public testing::Test {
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

  // Fills a new unnamed file with `size` bytes.
  UniqueFd Fill(size_t size) {
    const std::string source = temp_ / "source";
    WriteFile(source, std::string(size, 's'));
    const UniqueFd in(open(source.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat status {};
    EXPECT_EQ(fstat(in.get(), &status), 0);
    UniqueFd out = MakeUnnamedFile(folder_.fd(), ".", 0644);
    EXPECT_TRUE(out) << errno;
    EXPECT_TRUE(FillUnnamedFile(in.get(), status, out.get(), folder_)) << errno;
    return out;
  }

  TempFolder temp_;
  TargetFolder folder_{temp_.path()};
};

// The write of a copy's data is started as it is filled, so that by the
// time its name is given, that waits for it only where it is still on its
// way; and the name finds all of it on the device.
TEST_F(UnnamedCopyTest, FilledFilesHaveTheirDataOnItsWayAndNamedOnTheDevice) {
  const size_t sizes[] = {100, 8192, (size_t{128} << 10) - 1, size_t{3} << 20};
  for (const size_t size : sizes) {
    SCOPED_TRACE(std::to_string(size) + " bytes");
    const UniqueFd file = Fill(size);
    EXPECT_EQ(DirtyPages(file.get()), 0) << "its write was not started";
    const std::string name = "copy" + std::to_string(size);
    ASSERT_TRUE(NameUnnamedFile(file.get(), folder_, name)) << errno;
    EXPECT_EQ(DirtyPages(file.get()), 0);
    struct stat named {};
    ASSERT_EQ(stat((temp_ / name).c_str(), &named), 0) << errno;
    EXPECT_EQ(named.st_size, static_cast<off_t>(size));
  }
}

}  // namespace
}  // namespace detail
}  // namespace burnstage
