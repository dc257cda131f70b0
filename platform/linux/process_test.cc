/*
 * Checks ReserveOpenFiles from outside, through what /proc/self tells of the process: the size of
 * its descriptor table and the number of its open descriptors. Both tests compare readings taken
 * before and after the call.
 */
#include <dirent.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <fstream>
#include <string>

#include "platform/process.h"

namespace burnstage {
namespace {

// The size of the process's table of open files, as the kernel tells it.
size_t OpenFileTableSize() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    // The number follows a tab, as in "FDSize:\t256"; substr(7) starts at the tab, which stoul
    // skips.
    if (line.rfind("FDSize:", 0) == 0) return std::stoul(line.substr(7));
  }
  return 0;
}

// The files the process has open.
size_t OpenFileCount() {
  // The count includes "." and ".." and the descriptor opendir itself holds. They add the same to
  // each call, so only differences between two counts mean anything.
  size_t count = 0;
  DIR* entries = opendir("/proc/self/fd");
  if (entries == nullptr) return 0;
  while (readdir(entries) != nullptr) ++count;
  closedir(entries);
  return count;
}

TEST(ReserveOpenFilesTest, GrowsTheTableAndLeavesNoFileOpen) {
  const size_t before = OpenFileTableSize();
  ASSERT_GT(before, 0u) << "no FDSize in /proc/self/status";
  const size_t wanted = before * 4;
  if (wanted > OpenFileLimit()) GTEST_SKIP() << "the limit of open files is below " << wanted;
  const size_t open_before = OpenFileCount();
  ReserveOpenFiles(wanted);
  EXPECT_GE(OpenFileTableSize(), wanted);
  EXPECT_EQ(OpenFileCount(), open_before);
}

TEST(ReserveOpenFilesTest, AskingForMoreThanTheLimitChangesNothing) {
  const size_t limit = OpenFileLimit();
  // Also keeps limit + 1 from wrapping to 0 when OpenFileLimit reports no limit as the largest
  // size_t.
  if (limit > (size_t{1} << 24)) GTEST_SKIP() << "no limit of open files to pass";
  const size_t before = OpenFileTableSize();
  // This asks for a descriptor numbered `limit`, one past the highest allowed, so the duplication
  // fails and the table stays as it is.
  ReserveOpenFiles(limit + 1);
  EXPECT_EQ(OpenFileTableSize(), before);
}

}  // namespace
}  // namespace burnstage
